// Cutting one file's unified diff into single-hunk patches that Git can apply alone.

const HEADER_PREFIXES = ["diff --git", "---", "+++", "index ", "new file mode", "deleted file mode"];
const FILE_START = /^diff (--git|--cc|--combined) /;

/**
 * Splits a one-file patch into hunk patches: the file header lines followed by one
 * hunk, every line ended by "\n". Once the first "@@" line of a file part has been
 * seen, every line that does not start a new hunk or a new file part is content of the
 * current hunk, so a removed line whose text starts with "--" stays in its hunk. A file
 * whose type changed (a symbolic link became a file) comes as two parts, a deletion
 * and a creation: each hunk takes the header of its own part. A patch without any
 * hunk comes back whole as one block; an empty patch gives none.
 */
export function splitPatchIntoHunks(patch: string): string[] {
  if (patch === "") return [];
  const lines = patch.split("\n");
  if (patch.endsWith("\n")) lines.pop();

  let header: string[] = [];
  const hunks: string[][] = [];
  let current: string[] | null = null;
  for (const line of lines) {
    if (line.startsWith("diff --git ")) {
      header = [line];
      current = null;
    } else if (line.startsWith("@@")) {
      current = [...header, line];
      hunks.push(current);
    } else if (current) {
      current.push(line);
    } else if (HEADER_PREFIXES.some((p) => line.startsWith(p))) {
      header.push(line);
    }
  }
  if (hunks.length === 0) return [patch];
  return hunks.map((hunk) => hunk.map((l) => l + "\n").join(""));
}

/** The "@@ -a,b +c,d @@" line of a hunk patch, or null for a hunkless block. */
export function hunkHeaderLine(hunkPatch: string): string | null {
  const m = /^@@[^\n]*$/m.exec(hunkPatch);
  return m ? m[0] : null;
}

/**
 * Cuts one hunk patch into display pieces at the body lines `cuts` gives (each the
 * index of a piece's first line), each piece a valid hunk with its own line numbers.
 * A "\\ No newline" mark stays with the line before it.
 */
function cutHunk(hunkPatch: string, cuts: (body: readonly string[]) => number[]): string[] {
  const lines = hunkPatch.split("\n");
  if (hunkPatch.endsWith("\n")) lines.pop();
  const at = lines.findIndex((l) => l.startsWith("@@"));
  if (at < 0) return [hunkPatch];
  const m = /^@@ -(\d+)(?:,\d+)? \+(\d+)(?:,\d+)? @@(.*)$/.exec(lines[at]);
  if (!m) return [hunkPatch];
  const header = lines.slice(0, at);
  const body = lines.slice(at + 1);
  const starts = cuts(body).filter((i) => i > 0 && i < body.length && !body[i].startsWith("\\"));
  if (starts.length === 0) return [hunkPatch];
  let oldLine = Number(m[1]);
  let newLine = Number(m[2]);
  const chunks: string[] = [];
  [0, ...starts].forEach((from, k) => {
    const part = body.slice(from, k < starts.length ? starts[k] : body.length);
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
    const head = `@@ -${oldLine},${oldCount} +${newLine},${newCount} @@${k === 0 ? m[3] : ""}`;
    chunks.push([...header, head, ...part].map((l) => l + "\n").join(""));
    oldLine += oldCount;
    newLine += newCount;
  });
  return chunks;
}

/**
 * Cuts one hunk patch into display pieces of at most `maxLines` body lines, each a
 * valid hunk with its own line numbers, so a very long hunk can be drawn piece by
 * piece. Staging always uses the whole hunk patch, never these pieces.
 */
export function displayChunks(hunkPatch: string, maxLines = 400): string[] {
  return cutHunk(hunkPatch, (body) => {
    const starts: number[] = [];
    for (let i = maxLines; i < body.length; i += maxLines) {
      while (i < body.length && body[i].startsWith("\\")) i++;
      starts.push(i);
    }
    return starts;
  });
}

/** FNV-1a of a line, for cut points that depend only on the line's text. */
function lineHash(text: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return h >>> 0;
}

/**
 * Cuts one hunk patch into display pieces whose ends depend on the lines' own text
 * (a piece ends after a line whose hash says so, once it has `minLines`, and at
 * `maxLines` at the latest), so that a line added, removed or changed in a hunk
 * changes the piece it falls in and leaves the others as they were: only that piece
 * is drawn again.
 */
export function editChunks(hunkPatch: string, minLines = 8, maxLines = 32): string[] {
  return cutHunk(hunkPatch, (body) => {
    const starts: number[] = [];
    let from = 0;
    for (let i = 0; i < body.length; i++) {
      const length = i + 1 - from;
      const next = body[i + 1];
      if (next === undefined || next.startsWith("\\")) continue;
      if ((length >= minLines && lineHash(body[i]) % 8 === 0) || length >= maxLines) {
        starts.push(i + 1);
        from = i + 1;
      }
    }
    return starts;
  });
}

/** A hunk patch whose line numbers start at a base, and how far its real ones are from it. */
export interface RebasedHunk {
  patch: string;
  /** Added to each line number drawn on the old side gives the real one. */
  oldShift: number;
  /** The same for the new side. */
  newShift: number;
}

/**
 * The hunk with both sides of its "@@" line moved to start at one base that depends
 * only on how many digits its line numbers have and how long it is, so that the same
 * lines anywhere in the file (moved down by a line added above them, say) give the
 * same text, and numbers of as many digits (as wide a gutter) as the real ones. A
 * side starting at 0 (the empty side of a new or deleted file) stays at 0. A hunk
 * without such a line comes back as it is.
 */
export function rebaseHunk(hunkPatch: string): RebasedHunk {
  const m = /^@@ -(\d+)(,\d+)? \+(\d+)(,\d+)? @@/m.exec(hunkPatch);
  if (!m) return { patch: hunkPatch, oldShift: 0, newShift: 0 };
  const oldStart = Number(m[1]);
  const newStart = Number(m[3]);
  const oldCount = m[2] === undefined ? 1 : Number(m[2].slice(1));
  const newCount = m[4] === undefined ? 1 : Number(m[4].slice(1));
  const digits = String(Math.max(oldStart + oldCount - 1, newStart + newCount - 1, 1)).length;
  // The lowest number of that many digits, unless the longer side would then run
  // into one more digit.
  const base = Math.max(1, Math.min(10 ** (digits - 1), 10 ** digits - Math.max(oldCount, newCount)));
  const oldBase = oldStart === 0 ? 0 : base;
  const newBase = newStart === 0 ? 0 : base;
  const line = `@@ -${oldBase}${m[2] ?? ""} +${newBase}${m[4] ?? ""} @@`;
  return {
    patch: hunkPatch.slice(0, m.index) + line + hunkPatch.slice(m.index + m[0].length),
    oldShift: oldStart - oldBase,
    newShift: newStart - newBase,
  };
}

/** One file's part of a patch that covers several files. */
export interface FilePatchPart {
  /** Repository-relative path of the file (its new name for a rename). */
  path: string;
  /** The part as a patch of its own: header lines and hunks. */
  patch: string;
  /** Git reported the file as binary: there are no hunks to draw or stage. */
  binary: boolean;
}

const C_ESCAPES: Record<string, string> = { a: "\x07", b: "\b", t: "\t", n: "\n", v: "\v", f: "\f", r: "\r", '"': '"', "\\": "\\" };

/**
 * A name as Git writes it in a patch: as it is, or, when it holds a double quote, a
 * backslash or a control character (a tab, a line break), in double quotes with C-style
 * escapes ("b/tab\there.txt"). Gives the name as the user made it. A byte written in
 * octal that is not ASCII comes back as a carried byte (U+F700 + byte), as the host
 * carries such bytes.
 */
export function unquoteGitName(written: string): string {
  if (written.length < 2 || !written.startsWith('"') || !written.endsWith('"')) return written;
  const body = written.slice(1, -1);
  let out = "";
  for (let i = 0; i < body.length; i++) {
    const c = body[i];
    if (c !== "\\" || i + 1 >= body.length) {
      out += c;
      continue;
    }
    const next = body[i + 1];
    const octal = /^[0-3][0-7]{2}/.exec(body.slice(i + 1, i + 4));
    if (octal) {
      const byte = parseInt(octal[0], 8);
      out += String.fromCharCode(byte < 0x80 ? byte : 0xf700 + byte);
      i += 3;
    } else {
      out += C_ESCAPES[next] ?? next;
      i += 1;
    }
  }
  return out;
}

/** A name from a "---", "+++" or "Binary files" line: Git ends one holding a blank with a tab. */
function stripSidePrefix(path: string): string {
  return unquoteGitName(path.replace(/\t$/, "")).replace(/^[ab]\//, "");
}

function partPath(lines: string[]): string {
  const plus = lines.find((l) => l.startsWith("+++ "));
  if (plus && !plus.startsWith("+++ /dev/null")) return stripSidePrefix(plus.slice(4));
  const minus = lines.find((l) => l.startsWith("--- "));
  if (minus && !minus.startsWith("--- /dev/null")) return stripSidePrefix(minus.slice(4));
  const binary = lines.find((l) => l.startsWith("Binary files ") && l.endsWith(" differ"));
  if (binary) {
    const sides = binary.slice("Binary files ".length, -" differ".length);
    const and = sides.lastIndexOf(" and ");
    const after = and >= 0 ? sides.slice(and + 5) : sides;
    if (after !== "/dev/null") return stripSidePrefix(after);
    return stripSidePrefix(sides.slice(0, and));
  }
  const head = lines.find((l) => FILE_START.test(l)) ?? "";
  const rest = head.replace(FILE_START, "");
  // "a/x b/x": without a "+++" line the two names are the same, so the second half is it.
  const quoted = /"(?:[^"\\]|\\.)*"$/.exec(rest);
  if (quoted) return stripSidePrefix(quoted[0]);
  const cut = rest.indexOf(" b/");
  if (cut >= 0) return rest.slice(cut + 3);
  return stripSidePrefix(rest);
}

/**
 * Cuts a patch into one part per file, at each "diff --git" (or combined-diff) line,
 * in order. A patch of one file gives one part; text before the first file line stays
 * with the first part; an empty patch gives none.
 */
export function splitPatchByFile(patch: string): FilePatchPart[] {
  if (patch === "") return [];
  const lines = patch.split("\n");
  if (patch.endsWith("\n")) lines.pop();
  const parts: string[][] = [[]];
  let sawFile = false;
  for (const line of lines) {
    if (FILE_START.test(line)) {
      if (sawFile) parts.push([]);
      sawFile = true;
    }
    parts[parts.length - 1].push(line);
  }
  return parts.map((part) => ({
    path: partPath(part),
    patch: part.map((l) => l + "\n").join(""),
    binary: part.some((l) => (l.startsWith("Binary files ") && l.endsWith(" differ")) || l === "GIT binary patch"),
  }));
}

/**
 * True when the patch renames or copies its file. A hunk cut from such a patch
 * cannot be applied alone: without the rename lines Git would change the old path
 * instead, so its hunks are only shown, and the file moves as a whole.
 */
export function isRenamePatch(patch: string): boolean {
  const firstHunk = patch.search(/^@@/m);
  const header = firstHunk < 0 ? patch : patch.slice(0, firstHunk);
  return /^(rename|copy) from /m.test(header);
}

/**
 * True when the patch is of a file whose type changed (a symbolic link replaced by a
 * file, or the reverse): Git shows the old one deleted and the new one created, two
 * parts for one path. A hunk of either part alone would delete the file or fail, so
 * such a file moves as a whole.
 */
export function isTypeChangePatch(patch: string): boolean {
  return patch.split("\n").filter((l) => l.startsWith("diff --git ")).length > 1;
}
