// The pure parts of the History view: the text filter, and cutting a commit's patch
// into one patch per file.

import { unquoteGitName } from "../../lib/hunks";
import type { LogEntry } from "../../store/types";

export const ROW_HEIGHT = 56;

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
