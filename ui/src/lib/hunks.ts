// Cutting one file's unified diff into single-hunk patches that Git can apply alone.

const HEADER_PREFIXES = ["diff --git", "---", "+++", "index ", "new file mode", "deleted file mode"];

/**
 * Splits a one-file patch into hunk patches: the file header lines followed by one
 * hunk, every line ended by "\n". Once the first "@@" line has been seen, every line
 * that does not start a new hunk is content of the current one, so a removed line
 * whose text starts with "--" stays in its hunk. A patch without any hunk comes back
 * whole as one block; an empty patch gives none.
 */
export function splitPatchIntoHunks(patch: string): string[] {
  if (patch === "") return [];
  const lines = patch.split("\n");
  if (patch.endsWith("\n")) lines.pop();

  const header: string[] = [];
  const hunks: string[][] = [];
  let current: string[] | null = null;
  for (const line of lines) {
    if (line.startsWith("@@")) {
      current = [line];
      hunks.push(current);
    } else if (current) {
      current.push(line);
    } else if (HEADER_PREFIXES.some((p) => line.startsWith(p))) {
      header.push(line);
    }
  }
  if (hunks.length === 0) return [patch];
  return hunks.map((hunk) => [...header, ...hunk].map((l) => l + "\n").join(""));
}

/** The "@@ -a,b +c,d @@" line of a hunk patch, or null for a hunkless block. */
export function hunkHeaderLine(hunkPatch: string): string | null {
  const m = /^@@[^\n]*$/m.exec(hunkPatch);
  return m ? m[0] : null;
}

/**
 * Cuts one hunk patch into display pieces of at most `maxLines` body lines, each a
 * valid hunk with its own line numbers, so a very long hunk can be drawn piece by
 * piece. Staging always uses the whole hunk patch, never these pieces.
 */
export function displayChunks(hunkPatch: string, maxLines = 400): string[] {
  const lines = hunkPatch.split("\n");
  if (hunkPatch.endsWith("\n")) lines.pop();
  const at = lines.findIndex((l) => l.startsWith("@@"));
  if (at < 0 || lines.length - at - 1 <= maxLines) return [hunkPatch];
  const m = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@(.*)$/.exec(lines[at]);
  if (!m) return [hunkPatch];
  const header = lines.slice(0, at);
  const body = lines.slice(at + 1);
  let oldLine = Number(m[1]);
  let newLine = Number(m[2]);
  const chunks: string[] = [];
  let i = 0;
  while (i < body.length) {
    let end = Math.min(i + maxLines, body.length);
    while (end < body.length && body[end].startsWith("\\")) end++;
    const part = body.slice(i, end);
    let oldCount = 0;
    let newCount = 0;
    for (const l of part) {
      if (l.startsWith("-")) oldCount++;
      else if (l.startsWith("+")) newCount++;
      else if (!l.startsWith("\\")) {
        oldCount++;
        newCount++;
      }
    }
    const head = `@@ -${oldLine},${oldCount} +${newLine},${newCount} @@${chunks.length === 0 ? m[3] : ""}`;
    chunks.push([...header, head, ...part].map((l) => l + "\n").join(""));
    oldLine += oldCount;
    newLine += newCount;
    i = end;
  }
  return chunks;
}
