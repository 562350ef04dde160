// The pure parts of the History view: the text filter, the window of rows that is
// drawn out of a long log, and cutting a commit's patch into one patch per file.

import { unquoteGitName } from "../../lib/hunks";
import type { LogEntry } from "../../store/types";

export const ROW_HEIGHT = 56;
/** Rows drawn above and below the visible ones. */
export const OVERSCAN = 12;
/**
 * The overscan of a list's first frame: a row above and below the visible ones
 * (both below at the top). The rows around them are only there for scrolling, and
 * follow once that frame is painted.
 */
export const FIRST_FRAME_OVERSCAN = 1;
export const DEFAULT_VISIBLE_HEIGHT = 480;

/** Entries whose subject, author, date or SHA contains the query, compared in lower case. */
export function filterCommits(entries: readonly LogEntry[], filterText: string): readonly LogEntry[] {
  const query = filterText.trim().toLowerCase();
  if (query === "") return entries;
  return entries.filter(
    (e) =>
      e.subject.toLowerCase().includes(query) ||
      e.author.toLowerCase().includes(query) ||
      e.date.toLowerCase().includes(query) ||
      e.sha.toLowerCase().includes(query),
  );
}

export interface DrawnWindow {
  /** First drawn row. */
  first: number;
  /** One past the last drawn row. */
  last: number;
  /** Empty space above the drawn rows, in pixels. */
  before: number;
  /** Empty space below the drawn rows, in pixels. */
  after: number;
}

/** The rows near the visible part of a list of `count` rows. */
export function drawnWindow(count: number, scrollTop: number, visibleHeight: number, overscan = OVERSCAN): DrawnWindow {
  const height = visibleHeight > 0 ? visibleHeight : DEFAULT_VISIBLE_HEIGHT;
  const first = Math.min(count, Math.max(0, Math.floor(scrollTop / ROW_HEIGHT) - overscan));
  const last = Math.min(count, first + Math.ceil(height / ROW_HEIGHT) + 2 * overscan);
  return { first, last, before: first * ROW_HEIGHT, after: Math.max(0, (count - last) * ROW_HEIGHT) };
}

/** The rows at least partly inside the visible part of the list, as [first, last). */
export function visibleRows(count: number, scrollTop: number, visibleHeight: number): { first: number; last: number } {
  const height = visibleHeight > 0 ? visibleHeight : DEFAULT_VISIBLE_HEIGHT;
  const top = Math.max(0, scrollTop);
  const first = Math.min(count, Math.floor(top / ROW_HEIGHT));
  const last = Math.min(count, Math.ceil((top + height) / ROW_HEIGHT));
  return { first, last };
}

export interface FilePatchBlock {
  /** The file the block changes (its new name; the old one for a deletion). */
  file: string;
  patch: string;
}

function nameFromHeader(line: string): string | null {
  // "+++ b/path" or "--- a/path", the name quoted when it holds a tab, a line break or a
  // double quote; Git ends a name holding a blank with a tab. "/dev/null" names no file.
  const rest = line.slice(4);
  const name = rest.startsWith('"') ? unquoteGitName(rest.replace(/\t$/, "")) : rest.replace(/\t$/, "");
  if (name === "/dev/null") return null;
  return name.replace(/^[ab]\//, "");
}

/**
 * Cuts a patch of several files (as "git:show" answers it) into one patch per file,
 * each starting at its "diff --git" line, since the diff viewer reads one file at a
 * time. Text before the first "diff --git" line is dropped.
 */
export function splitPatchByFile(patch: string): FilePatchBlock[] {
  const blocks: FilePatchBlock[] = [];
  const lines = patch.split("\n");
  let start = -1;
  const close = (end: number) => {
    if (start < 0) return;
    const body = lines.slice(start, end);
    let file: string | null = null;
    let hunkSeen = false;
    for (const line of body) {
      if (line.startsWith("@@")) hunkSeen = true;
      if (hunkSeen) break;
      if (line.startsWith("+++ ")) file = nameFromHeader(line) ?? file;
      else if (line.startsWith("--- ") && file === null) file = nameFromHeader(line);
    }
    if (file === null) {
      // No "---" or "+++" line (a mode change, an empty file): the second name of the
      // "diff --git" line, quoted like them.
      const quoted = /"(?:[^"\\]|\\.)*"$/.exec(body[0]);
      const m = /^diff --git a\/(.*) b\/(.*)$/.exec(body[0]);
      if (quoted) file = unquoteGitName(quoted[0]).replace(/^[ab]\//, "");
      else file = m ? m[2] : body[0].slice("diff --git ".length);
    }
    let text = body.join("\n");
    if (!text.endsWith("\n")) text += "\n";
    blocks.push({ file, patch: text });
  };
  for (let i = 0; i < lines.length; i++) {
    if (lines[i].startsWith("diff --git ")) {
      close(i);
      start = i;
    }
  }
  let end = lines.length;
  while (end > start + 1 && lines[end - 1] === "") end--;
  close(end);
  return blocks;
}
