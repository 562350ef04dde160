// @vitest-environment node
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { displayChunks, editChunks, isRenamePatch, isTypeChangePatch, rebaseHunk, splitPatchByFile, splitPatchIntoHunks } from "../hunks";

describe("splitPatchIntoHunks", () => {
  it("keeps the file header on every hunk and ends every line with a line break", () => {
    const patch = [
      "diff --git a/f.txt b/f.txt",
      "old mode 100644",
      "new mode 100755",
      "index 111..222 100644",
      "--- a/f.txt",
      "+++ b/f.txt",
      "@@ -1,2 +1,2 @@",
      "--- sql comment removed",
      "+++ added text that looks like a header",
      "@@ -10 +10 @@",
      "-x",
      "+y",
      "\\ No newline at end of file",
    ].join("\n");
    const header = "diff --git a/f.txt b/f.txt\nindex 111..222 100644\n--- a/f.txt\n+++ b/f.txt\n";
    expect(splitPatchIntoHunks(patch)).toEqual([
      header + "@@ -1,2 +1,2 @@\n--- sql comment removed\n+++ added text that looks like a header\n",
      header + "@@ -10 +10 @@\n-x\n+y\n\\ No newline at end of file\n",
    ]);
  });

  it("gives one block for a patch without hunks and nothing for an empty patch", () => {
    const modeOnly = "diff --git a/s.sh b/s.sh\nold mode 100644\nnew mode 100755\n";
    expect(splitPatchIntoHunks(modeOnly)).toEqual([modeOnly]);
    expect(splitPatchIntoHunks("")).toEqual([]);
  });
});

describe("displayChunks", () => {
  it("cuts a long hunk into pieces with continuing line numbers and keeps a no-newline marker", () => {
    const body = [" a", "-b", "+B", " c", "-d", "\\ No newline at end of file", "+D", "\\ No newline at end of file"];
    const hunk = "--- a/f\n+++ b/f\n@@ -10,4 +20,4 @@ fn\n" + body.join("\n") + "\n";
    const pieces = displayChunks(hunk, 3);
    expect(pieces).toEqual([
      "--- a/f\n+++ b/f\n@@ -10,2 +20,2 @@ fn\n a\n-b\n+B\n",
      "--- a/f\n+++ b/f\n@@ -12,2 +22,1 @@\n c\n-d\n\\ No newline at end of file\n",
      "--- a/f\n+++ b/f\n@@ -14,0 +23,1 @@\n+D\n\\ No newline at end of file\n",
    ]);
    expect(displayChunks(hunk, 400)).toEqual([hunk]);
  });
});

describe("editChunks", () => {
  // A hunk of 120 changed lines between context, with its numbers.
  const hunkOf = (body: string[], oldStart = 100, newStart = 100) => {
    const oldCount = body.filter((l) => !l.startsWith("+")).length;
    const newCount = body.filter((l) => !l.startsWith("-")).length;
    return `--- a/f\n+++ b/f\n@@ -${oldStart},${oldCount} +${newStart},${newCount} @@\n` + body.map((l) => l + "\n").join("");
  };
  const rows = Array.from({ length: 120 }, (_, i) => `-row ${i}`).concat(Array.from({ length: 120 }, (_, i) => `+Row ${i} (renamed)`));
  const body = [" before 1", " before 2", " before 3", ...rows, " after 1", " after 2", " after 3"];
  const bodyOf = (piece: string) => piece.slice(piece.indexOf("\n", piece.indexOf("@@")) + 1);

  it("cuts into pieces of 8 to 32 lines that together are the hunk, with continuing line numbers", () => {
    const pieces = editChunks(hunkOf(body));
    expect(pieces.length).toBeGreaterThan(3);
    expect(pieces.map(bodyOf).join("")).toBe(body.map((l) => l + "\n").join(""));
    let [oldAt, newAt] = [100, 100];
    pieces.forEach((piece, i) => {
      const lines = bodyOf(piece).split("\n").slice(0, -1);
      expect(lines.length).toBeLessThanOrEqual(32);
      if (i < pieces.length - 1) expect(lines.length).toBeGreaterThanOrEqual(8);
      const [, o, oc, n, nc] = /^@@ -(\d+),(\d+) \+(\d+),(\d+) @@/m.exec(piece)!.map(Number);
      expect([o, n]).toEqual([oldAt, newAt]);
      oldAt += oc;
      newAt += nc;
    });
  });

  it("changes only the piece a line is added to or changed in", () => {
    const pieces = editChunks(hunkOf(body)).map(bodyOf);
    const edits: Array<[string, string[]]> = [
      ["a line added at the top", [" before 0", ...body]],
      ["a line changed in the middle", body.map((l) => (l === "+Row 60 (renamed)" ? "+Row 60 (saved)" : l))],
      ["a line removed near the end", body.filter((l) => l !== "+Row 110 (renamed)")],
    ];
    for (const [name, edited] of edits) {
      const after = editChunks(hunkOf(edited)).map(bodyOf);
      const kept = after.filter((p) => pieces.includes(p));
      // The piece with the edit, and at most the one after it where a cut moved.
      expect(after.length - kept.length, name).toBeLessThanOrEqual(2);
      expect(kept.length, name).toBeGreaterThanOrEqual(pieces.length - 2);
    }
  });

  it("keeps a no-newline mark with its line and a short hunk whole", () => {
    const short = hunkOf([" a", "-b", "+B", " c"]);
    expect(editChunks(short)).toEqual([short]);
    const marked = [...body.slice(0, -3), "\\ No newline at end of file"];
    for (const piece of editChunks(hunkOf(marked))) expect(bodyOf(piece).startsWith("\\")).toBe(false);
  });
});

describe("rebaseHunk", () => {
  const hunk = (line: string) => `--- a/f\n+++ b/f\n${line} fn\n a\n-b\n+B\n`;
  const numbers = (patch: string) => /^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@/m.exec(patch)!.slice(1);

  it("gives the same text for the same lines anywhere with as many digits, and the shifts back to the real numbers", () => {
    const cases: Array<[string, number, number]> = [
      // [real "@@" line, old start, new start]
      ["@@ -12,3 +14,3 @@", 12, 14],
      ["@@ -13,3 +15,3 @@", 13, 15],
      ["@@ -40,3 +70,3 @@", 40, 70],
      ["@@ -998,3 +999,3 @@", 998, 999],
      ["@@ -4997,3 +5005,3 @@", 4997, 5005],
    ];
    const byDigits = new Map<number, string>();
    for (const [line, oldStart, newStart] of cases) {
      const { patch, oldShift, newShift } = rebaseHunk(hunk(line));
      const [o, , n] = numbers(patch).map(Number);
      expect([o + oldShift, n + newShift]).toEqual([oldStart, newStart]);
      // The longest number drawn has the digits of the real one: the gutter is as wide.
      const digits = String(Math.max(oldStart, newStart) + 2).length;
      expect(String(Math.max(o, n) + 2)).toHaveLength(digits);
      expect(patch.replace(/^@@[^\n]*\n/m, "")).toBe(hunk(line).replace(/^@@[^\n]*\n/m, ""));
      if (byDigits.has(digits)) expect(patch).toBe(byDigits.get(digits));
      byDigits.set(digits, patch);
    }
  });

  it("keeps an empty side at 0, a count left out, and a block without hunk as it is", () => {
    expect(numbers(rebaseHunk(hunk("@@ -0,0 +120,3 @@")).patch)).toEqual(["0", "0", "100", "3"]);
    expect(rebaseHunk(hunk("@@ -0,0 +120,3 @@")).oldShift).toBe(0);
    expect(numbers(rebaseHunk(hunk("@@ -57 +58 @@")).patch)).toEqual(["10", undefined, "10", undefined]);
    // A long hunk low in the file: the base leaves room for its last line.
    expect(numbers(rebaseHunk(hunk("@@ -5,95 +5,95 @@")).patch)).toEqual(["5", "95", "5", "95"]);
    const block = "diff --git a/s.sh b/s.sh\nold mode 100644\nnew mode 100755\n";
    expect(rebaseHunk(block)).toEqual({ patch: block, oldShift: 0, newShift: 0 });
  });
});

// Each hunk patch must be something Git itself applies: the cases run against a
// real repository and compare the index with what staging that hunk alone means.
describe("hunk patches applied by git", () => {
  let dir = "";
  const env = {
    ...process.env,
    HOME: tmpdir(),
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_CONFIG_GLOBAL: "/dev/null",
    GIT_AUTHOR_NAME: "T",
    GIT_AUTHOR_EMAIL: "t@example.invalid",
    GIT_COMMITTER_NAME: "T",
    GIT_COMMITTER_EMAIL: "t@example.invalid",
  };
  const git = (args: string[], input?: string) =>
    execFileSync("git", args, { cwd: dir, env, input, encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
  const lines = (n: number, tag = "") => Array.from({ length: n }, (_, i) => `line ${i + 1}${tag}`);

  function repoWith(file: string, committed: string | null, working: string, options: { crlf?: boolean } = {}) {
    dir = mkdtempSync(join(tmpdir(), "dravelo-hunks-"));
    git(["init", "-q"]);
    git(["config", "core.autocrlf", "false"]);
    if (options.crlf) git(["config", "core.whitespace", "cr-at-eol"]);
    if (committed !== null) {
      writeFileSync(join(dir, file), committed);
      git(["add", file]);
      git(["commit", "-q", "-m", "base"]);
    } else {
      git(["commit", "-q", "--allow-empty", "-m", "base"]);
    }
    writeFileSync(join(dir, file), working);
  }

  afterEach(() => {
    if (dir) rmSync(dir, { recursive: true, force: true });
    dir = "";
  });

  const stageOnly = (patch: string) => git(["apply", "--cached", "-"], patch);
  const indexContent = (file: string) => git(["show", `:${file}`]);

  it.each([
    {
      label: "first of two hunks",
      committed: lines(30).join("\n") + "\n",
      working: ["line 1 changed", ...lines(30).slice(1, 29), "line 30 changed"].join("\n") + "\n",
      hunk: 0,
      expected: ["line 1 changed", ...lines(30).slice(1)].join("\n") + "\n",
    },
    {
      label: "second hunk, file without a final line break",
      committed: lines(30).join("\n"),
      working: ["line 1 changed", ...lines(30).slice(1, 29), "line 30 changed"].join("\n"),
      hunk: 1,
      expected: [...lines(29), "line 30 changed"].join("\n"),
    },
    {
      label: "CRLF line endings kept",
      committed: lines(30).join("\r\n") + "\r\n",
      working: ["line 1 changed", ...lines(30).slice(1, 29), "line 30 changed"].join("\r\n") + "\r\n",
      hunk: 1,
      expected: [...lines(29), "line 30 changed"].join("\r\n") + "\r\n",
      crlf: true,
    },
  ])("$label", ({ committed, working, hunk, expected, crlf }) => {
    repoWith("f.txt", committed, working, { crlf });
    const hunks = splitPatchIntoHunks(git(["diff", "--", "f.txt"]));
    expect(hunks).toHaveLength(2);
    expect(hunks[hunk].endsWith("\n")).toBe(true);
    stageOnly(hunks[hunk]);
    expect(indexContent("f.txt")).toBe(expected);
    expect(readFileSync(join(dir, "f.txt"), "utf8")).toBe(working);
  });

  it("a new file's single hunk stages the file under its relative path", () => {
    repoWith("new.txt", null, "hello\nworld\n");
    // The untracked diff as the host makes it: inside the repository, against the null device.
    let patch = "";
    try {
      git(["diff", "--no-index", "--", "/dev/null", "new.txt"]);
    } catch (e) {
      patch = (e as { stdout: string }).stdout;
    }
    const hunks = splitPatchIntoHunks(patch);
    expect(hunks).toHaveLength(1);
    expect(hunks[0]).toContain("new file mode");
    stageOnly(hunks[0]);
    expect(git(["status", "--porcelain"]).trim()).toBe("A  new.txt");
  });

  it("reversing a staged hunk from the index and discarding one from the working tree", () => {
    const committed = lines(30).join("\n") + "\n";
    const working = ["line 1 changed", ...lines(30).slice(1, 29), "line 30 changed"].join("\n") + "\n";
    repoWith("f.txt", committed, working);
    git(["add", "f.txt"]);
    const staged = splitPatchIntoHunks(git(["diff", "--cached", "--", "f.txt"]));
    git(["apply", "--cached", "--reverse", "-"], staged[0]);
    expect(indexContent("f.txt")).toBe([...lines(29), "line 30 changed"].join("\n") + "\n");
    const unstaged = splitPatchIntoHunks(git(["diff", "--", "f.txt"]));
    expect(unstaged).toHaveLength(1);
    git(["apply", "--reverse", "-"], unstaged[0]);
    expect(readFileSync(join(dir, "f.txt"), "utf8")).toBe([...lines(29), "line 30 changed"].join("\n") + "\n");
  });

  it("an untracked folder's patch parts stage one file each, under their own paths", () => {
    repoWith("keep.txt", "k\n", "k\n");
    mkdirSync(join(dir, "docs", "sub c"), { recursive: true });
    writeFileSync(join(dir, "docs", "a.md"), "# A\n\ntext\n");
    writeFileSync(join(dir, "docs", "sub c", "b.txt"), "--- not a header\n+++ nor this\n");
    writeFileSync(join(dir, "docs", "empty"), "");
    writeFileSync(join(dir, "docs", "img.png"), Buffer.from([0x89, 0x50, 0x4e, 0x47, 0, 1, 2, 0, 3]));
    // One new-file diff per file inside the folder, one after another.
    const files = ["docs/a.md", "docs/empty", "docs/img.png", "docs/sub c/b.txt"];
    let patch = "";
    for (const f of files) {
      try {
        git(["diff", "--no-index", "--", "/dev/null", f]);
      } catch (e) {
        patch += (e as { stdout: string }).stdout;
      }
    }
    const parts = splitPatchByFile(patch);
    expect(parts.map((p) => [p.path, p.binary])).toEqual([
      ["docs/a.md", false],
      ["docs/empty", false],
      ["docs/img.png", true],
      ["docs/sub c/b.txt", false],
    ]);
    expect(parts.map((p) => p.patch).join("")).toBe(patch);
    const [sub] = splitPatchIntoHunks(parts[3].patch);
    expect(sub).toContain("+--- not a header\n++++ nor this\n");
    stageOnly(sub);
    stageOnly(splitPatchIntoHunks(parts[0].patch)[0]);
    expect(git(["diff", "--cached", "--name-only", "-z"]).split("\0").filter(Boolean)).toEqual(["docs/a.md", "docs/sub c/b.txt"]);
    expect(indexContent("docs/sub c/b.txt")).toBe("--- not a header\n+++ nor this\n");
  });

  it("a one-file patch is one part; an empty patch has none", () => {
    expect(splitPatchByFile("")).toEqual([]);
    const one = "diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n@@ -1 +1 @@\n-a\n+b\n";
    expect(splitPatchByFile(one)).toEqual([{ path: "f", patch: one, binary: false }]);
    const deleted = "diff --git a/gone.txt b/gone.txt\ndeleted file mode 100644\n--- a/gone.txt\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n";
    expect(splitPatchByFile(deleted)[0].path).toBe("gone.txt");
  });

  it("a staged rename's diff is known as one, a plain change is not", () => {
    const text = lines(40).join("\n") + "\n";
    repoWith("old.txt", text, text);
    git(["mv", "old.txt", "new.txt"]);
    writeFileSync(join(dir, "new.txt"), text.replace("line 2\n", "line two\n").replace("line 38\n", "line thirty-eight\n"));
    git(["add", "new.txt"]);
    const renamed = git(["diff", "--cached", "-M", "--", "old.txt", "new.txt"]);
    expect(splitPatchIntoHunks(renamed)).toHaveLength(2);
    expect(isRenamePatch(renamed)).toBe(true);
    git(["commit", "-q", "-m", "rename"]);
    writeFileSync(join(dir, "new.txt"), "rename from old.txt\n" + text);
    expect(isRenamePatch(git(["diff", "--", "new.txt"]))).toBe(false);
  });

  it("a link replaced by a file: each hunk has its own part's header, and the patch is known as a type change", () => {
    repoWith("target.txt", "t\n", "t\n");
    symlinkSync("target.txt", join(dir, "cfg"));
    git(["add", "cfg"]);
    git(["commit", "-q", "-m", "link"]);
    rmSync(join(dir, "cfg"));
    writeFileSync(join(dir, "cfg"), "real one\nreal two\n");
    const patch = git(["diff", "--", "cfg"]);
    const [deletion, creation] = splitPatchIntoHunks(patch);
    expect(deletion).toMatch(/^diff --git a\/cfg b\/cfg\ndeleted file mode 120000\n/);
    expect(deletion).not.toContain("new file mode");
    expect(creation).toMatch(/^diff --git a\/cfg b\/cfg\nnew file mode 100644\n/);
    expect(creation).toContain("+real one\n+real two\n");
    expect(isTypeChangePatch(patch)).toBe(true);
    expect(isTypeChangePatch(deletion)).toBe(false);
  });

  it("a folder part keeps the blanks of its file's name", () => {
    repoWith("keep.txt", "k\n", "k\n");
    mkdirSync(join(dir, "d"));
    let patch = "";
    for (const name of ["d/ lead.txt", "d/trail.txt "]) {
      writeFileSync(join(dir, name), "x\n");
      try {
        git(["diff", "--no-index", "--", "/dev/null", name]);
      } catch (e) {
        patch += (e as { stdout: string }).stdout;
      }
    }
    expect(splitPatchByFile(patch).map((p) => p.path)).toEqual(["d/ lead.txt", "d/trail.txt "]);
  });
});
