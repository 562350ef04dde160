// What the Markdown renderer is given of a document written by others. The
// parser's time grows with the square of the nesting or faster (a thousand nested
// quotes take as long as a hundred kilobytes of prose; a hundred thousand hold the
// window for minutes, and then fail to draw), so the text is scanned before it is
// parsed, block by block (a block runs to the next blank line outside fenced
// code), and a block nested deeper than the renderer takes, or holding more
// elements than it draws at once, is shown as the plain text it is. The scan is linear and only estimates: it counts quote and list
// markers and indentation at the start of a line, open "[" brackets and
// alternating emphasis marks, each of which a parser has to keep open.

/** The nesting depth the renderer is given. */
export const MAX_MARKDOWN_DEPTH = 32;
/** The Markdown marks one block may hold. */
export const MAX_MARKDOWN_ELEMENTS = 8000;

export type PlainReason = "nesting" | "elements";

export interface MarkdownPiece {
  text: string;
  /** Set when the text is shown as plain text, and why. */
  plain?: PlainReason;
}

const MARKS = new Set(["*", "_", "~", "[", "]", "`", "|", "<", "&", "!"]);
const EMPHASIS = new Set(["*", "_", "~"]);

interface Prefix {
  /** Quote and list markers before the line's text. */
  markers: number;
  /** Quote markers alone. */
  quotes: number;
  /** Columns of white space among them (a tab runs to the next multiple of 4). */
  columns: number;
  /** Where the line's text starts. */
  end: number;
}

function linePrefix(line: string): Prefix {
  let markers = 0;
  let quotes = 0;
  let columns = 0;
  let i = 0;
  for (;;) {
    const c = line[i];
    if (c === " ") {
      columns++;
      i++;
    } else if (c === "\t") {
      columns += 4 - (columns % 4);
      i++;
    } else if (c === ">") {
      markers++;
      quotes++;
      i++;
    } else if ((c === "-" || c === "+" || c === "*") && (i + 1 === line.length || line[i + 1] === " " || line[i + 1] === "\t")) {
      markers++;
      i++;
    } else {
      let j = i;
      while (j < line.length && j - i < 9 && line[j] >= "0" && line[j] <= "9") j++;
      if (j === i || (line[j] !== "." && line[j] !== ")") || !(j + 1 === line.length || line[j + 1] === " " || line[j + 1] === "\t")) break;
      markers++;
      i = j + 1;
    }
  }
  return { markers, quotes, columns, end: i };
}

const isBlank = (line: string) => /^[ \t]*$/.test(line);

/**
 * The run of "`" or "~" that opens or closes fenced code at `end`, where the line's
 * text starts, or null. A fence is indented at most three columns inside its
 * container (four or more make the line indented code), and the text after a run
 * of backticks holds no backtick (the line is then a paragraph with a code span).
 * Taking a line for a fence that Markdown does not would leave the rest of the
 * document unscanned, as code, so the scan takes one only where Markdown would.
 */
function fenceMarker(line: string, end: number): string | null {
  const marker = /^(`{3,}|~{3,})/.exec(line.slice(end));
  if (!marker) return null;
  let indent = 0;
  for (let k = end - 1; k >= 0 && (line[k] === " " || line[k] === "\t"); k--) indent += line[k] === "\t" ? 4 : 1;
  // A quote's marker takes one space of its own.
  if (end > indent && line[end - indent - 1] === ">" && indent > 0) indent--;
  if (indent > 3) return null;
  if (marker[1][0] === "`" && line.includes("`", end + marker[1].length)) return null;
  return marker[1];
}

/**
 * Cuts the document into pieces of Markdown and of plain text: a block nested
 * deeper than `maxDepth` or holding more than `maxElements` marks becomes a plain
 * piece; neighbouring blocks of one kind stay one piece, with the text between them
 * as written.
 */
export function boundMarkdown(text: string, maxDepth = MAX_MARKDOWN_DEPTH, maxElements = MAX_MARKDOWN_ELEMENTS): MarkdownPiece[] {
  const lines = text.split("\n");
  const pieces: MarkdownPiece[] = [];
  let pieceStart = 0;
  let pieceKind: PlainReason | undefined;
  const close = (end: number) => {
    if (end > pieceStart) pieces.push({ text: lines.slice(pieceStart, end).join("\n"), ...(pieceKind ? { plain: pieceKind } : {}) });
    pieceStart = end;
  };

  let i = 0;
  while (i < lines.length) {
    // One block: the lines up to a blank line outside fenced code (blank lines
    // before it stay with the piece before).
    let start = i;
    let fence: { char: string; length: number; quotes: number; column: number } | null = null;
    let depth = 0;
    let elements = 0;
    // Brackets still open: a link's text may run over lines.
    let open = 0;
    let seenText = false;
    for (; i < lines.length; i++) {
      const line = lines[i];
      if (!fence && isBlank(line)) {
        if (seenText) break;
        continue;
      }
      if (!seenText) start = i;
      seenText = true;
      const prefix = linePrefix(line);
      const marker = fenceMarker(line, prefix.end);
      if (fence) {
        // Code is text, however it is indented or marked, while the line stays in
        // the container of its fence: one with fewer quotes or starting left of
        // the fence ends both, and counts as any other line.
        const text = /^[ \t>]*/.exec(line)![0].length;
        if (prefix.quotes >= fence.quotes && text >= fence.column) {
          if (marker && marker[0] === fence.char && marker.length >= fence.length && line.slice(prefix.end + marker.length).trim() === "")
            fence = null;
          continue;
        }
        fence = null;
      }
      depth = Math.max(depth, prefix.markers + Math.floor(prefix.columns / 2));
      elements += 1 + prefix.markers;
      if (marker) {
        fence = { char: marker[0], length: marker.length, quotes: prefix.quotes, column: prefix.end };
        continue;
      }
      let alternations = 0;
      for (let k = prefix.end; k < line.length; k++) {
        const c = line[k];
        if (c === "\\") {
          k++;
          alternations = 0;
          continue;
        }
        if (!EMPHASIS.has(c)) alternations = 0;
        else if (k > prefix.end && EMPHASIS.has(line[k - 1]) && line[k - 1] !== c) depth = Math.max(depth, ++alternations);
        if (!MARKS.has(c)) continue;
        elements++;
        if (c === "[") depth = Math.max(depth, ++open);
        else if (c === "]") open = Math.max(0, open - 1);
      }
    }
    const kind: PlainReason | undefined = depth > maxDepth ? "nesting" : elements > maxElements ? "elements" : undefined;
    if (kind !== pieceKind) {
      close(start);
      pieceKind = kind;
    }
  }
  close(lines.length);
  return pieces;
}
