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
