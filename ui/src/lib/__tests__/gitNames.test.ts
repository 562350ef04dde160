// @vitest-environment node
// File names in patches as Git really writes them: quoted with C escapes when they hold
// a tab, a line break, a double quote or a backslash, a tab after a name with a blank.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { splitPatchByFile, unquoteGitName } from "../hunks";
import { splitPatchByFile as splitCommitPatch } from "../../views/history/historyModel";

describe("unquoteGitName", () => {
  it.each([
    ["plain.txt", "plain.txt"],
    ['"b/tab\\there.txt"', "b/tab\there.txt"],
    ['"new\\nline \\"q\\" back\\\\slash"', 'new\nline "q" back\\slash'],
    ['"bell\\a \\001 ctl"', "bell\x07 \x01 ctl"],
    // An octal byte that is not ASCII comes as the host carries such bytes.
    ['"caf\\351"', "caf\uf7e9"],
    ['"', '"'],
  ])("%s is %j", (written, name) => {
    expect(unquoteGitName(written)).toBe(name);
  });
});

describe("names of a real commit's patch", () => {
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
  const git = (args: string[]) => execFileSync("git", args, { cwd: dir, env, encoding: "utf8", stdio: ["pipe", "pipe", "pipe"] });
  // Changed files, an empty one (no "---" or "+++" lines) and a binary one.
  const files: Array<[string, string]> = [
    ["tab\there.txt", "a\n"],
    ["new\nline.txt", "b\n"],
    ['quote".txt', "c\n"],
    ["two  spaces.txt", "d\n"],
    [" lead and trail ", "e\n"],
    ["back\\slash.txt", "f\n"],
    ["bell\x07.txt", "g\n"],
    ["é.txt", "h\n"],
    ["empty\t.txt", ""],
    ["bin\t.dat", "\0\x01\x02"],
  ];

  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), "dravelo-names-"));
    git(["init", "-q"]);
    for (const [name, content] of files) writeFileSync(join(dir, name), content);
    git(["add", "-A"]);
    git(["commit", "-q", "-m", "names"]);
  });
  afterAll(() => {
    if (dir) rmSync(dir, { recursive: true, force: true });
  });

  it("are the names the user made, in the History view and in a folder's patch", () => {
    // As the host asks for a commit's patch.
    const patch = git(["-c", "core.quotePath=false", "show", "--no-ext-diff", "--format=", "HEAD"]);
    const made = files.map(([name]) => name).sort();
    expect(
      splitCommitPatch(patch)
        .map((f) => f.file)
        .sort(),
    ).toEqual(made);
    expect(
      splitPatchByFile(patch)
        .map((f) => f.path)
        .sort(),
    ).toEqual(made);
  });
});
