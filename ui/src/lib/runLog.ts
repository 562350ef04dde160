// The live log of a CI run watch, kept bounded: the newest lines stay, older ones
// are dropped and counted, so a long run never grows the window's memory or makes
// each repaint slower. The text is plain: terminal colour codes are removed and the
// view shows it as text, never as markup.

export const RUN_LOG_MAX_LINES = 5000;
export const RUN_LOG_MAX_CHARS = 1_000_000;

// Control sequences of terminals (colours, cursor moves) that gh may print.
// eslint-disable-next-line no-control-regex
const ANSI = /\x1b(?:\[[0-9;?]*[ -/]*[@-~]|\][^\x07\x1b]*(?:\x07|\x1b\\)|[@-Z\\-_])/g;

export function stripTerminalCodes(text: string): string {
  return text.replace(ANSI, "");
}

export function droppedLinesNote(count: number): string {
  return `… ${count} earlier ${count === 1 ? "line" : "lines"} dropped\n`;
}

export class RunLog {
  private lines: string[] = [];
  private start = 0; // index of the oldest kept line
  private partial = ""; // text after the last line feed
  private chars = 0;
  dropped = 0;

  constructor(
    private readonly maxLines = RUN_LOG_MAX_LINES,
    private readonly maxChars = RUN_LOG_MAX_CHARS,
  ) {}

  append(text: string): void {
    const pieces = (this.partial + stripTerminalCodes(text)).split("\n");
    this.partial = pieces.pop() ?? "";
    for (const line of pieces) {
      this.lines.push(line);
      this.chars += line.length + 1;
    }
    this.trim();
  }

  clear(): void {
    this.lines = [];
    this.start = 0;
    this.partial = "";
    this.chars = 0;
    this.dropped = 0;
  }

  get lineCount(): number {
    return this.lines.length - this.start;
  }

  text(): string {
    const kept = this.start === 0 ? this.lines : this.lines.slice(this.start);
    const body = kept.length ? kept.join("\n") + "\n" : "";
    return (this.dropped ? droppedLinesNote(this.dropped) : "") + body + this.partial;
  }

  private trim(): void {
    while (this.lineCount > this.maxLines || (this.chars > this.maxChars && this.lineCount > 1)) {
      this.chars -= this.lines[this.start].length + 1;
      this.start += 1;
      this.dropped += 1;
    }
    // Compact now and then, so dropping stays cheap.
    if (this.start > 1024 && this.start * 2 > this.lines.length) {
      this.lines = this.lines.slice(this.start);
      this.start = 0;
    }
  }
}

export interface LogChunk {
  key: number;
  text: string;
}

const DROPPED_NOTE = /^… (\d+) earlier lines? dropped\n/;

/**
 * Cuts the log text into pieces of `size` lines, numbered from the run's first
 * line, so a new line changes only the last piece and dropping old lines only the
 * first: the view redraws those two and leaves the rest of a long log alone.
 */
export function chunkRunLog(log: string, size = 100): LogChunk[] {
  const chunks: LogChunk[] = [];
  let rest = log;
  let first = 0;
  const note = DROPPED_NOTE.exec(log);
  if (note) {
    chunks.push({ key: -1, text: note[0] });
    rest = log.slice(note[0].length);
    first = Number(note[1]);
  }
  let start = 0;
  let line = first;
  while (start < rest.length) {
    const key = Math.floor(line / size);
    let end = start;
    let count = 0;
    const wanted = (key + 1) * size - line;
    while (count < wanted) {
      const nl = rest.indexOf("\n", end);
      if (nl < 0) {
        end = rest.length;
        break;
      }
      end = nl + 1;
      count += 1;
    }
    chunks.push({ key, text: rest.slice(start, end) });
    line += count;
    start = end;
  }
  return chunks;
}
