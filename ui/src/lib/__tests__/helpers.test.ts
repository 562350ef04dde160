import { describe, expect, it } from "vitest";
import { latestChangelogSection, parseChangelog } from "../changelog";
import { githubErrorWithHint, labelChipStyle, mergeMethodLabel, parseGitHubRemote, parsePullRequestUrl, pullRequestMergeability } from "../github";
import { joinRepoPath } from "../paths";

describe("parseGitHubRemote", () => {
  it.each<[string, { owner: string; repo: string } | null]>([
    ["https://github.com/some-owner/my.repo.git", { owner: "some-owner", repo: "my.repo" }],
    ["https://github.com/some-owner/my.repo", { owner: "some-owner", repo: "my.repo" }],
    ["git@github.com:some-owner/my.repo.git", { owner: "some-owner", repo: "my.repo" }],
    ["ssh://git@github.com/some-owner/my.repo.git", { owner: "some-owner", repo: "my.repo" }],
    ["https://user@github.com/o/r.git", { owner: "o", repo: "r" }],
    ["owner/repo", { owner: "owner", repo: "repo" }],
    ["a/b/c", null],
    ["", null],
    ["https://gitlab.com/o/r.git", null],
    ["https://github.com/o/r/", null],
    ["https://GITHUB.COM/o/r.git", null],
    // A path on another server that merely contains the host name is not GitHub.
    ["https://evil.example/github.com/o/r", null],
    ["notgithub.com/o/r", null],
    ["../repo", null],
    ["./r", null],
  ])("%s", (text, expected) => {
    expect(parseGitHubRemote(text)).toEqual(expected);
  });
});

describe("parsePullRequestUrl", () => {
  it.each<[string, { owner: string; repo: string; number: number } | null]>([
    ["https://github.com/o/r/pull/12", { owner: "o", repo: "r", number: 12 }],
    ["https://www.github.com/o/r/pull/12/files?x=1#y", { owner: "o", repo: "r", number: 12 }],
    ["https://GitHub.com/o/r/PULL/7", { owner: "o", repo: "r", number: 7 }],
    ["https://github.com/o/r/issues/12", null],
    ["https://github.com/o/r/pull/0", null],
    ["https://api.github.com/o/r/pull/3", null],
    ["not a url", null],
  ])("%s", (text, expected) => {
    expect(parsePullRequestUrl(text)).toEqual(expected);
  });
});

describe("pull request helpers", () => {
  it.each<[Parameters<typeof pullRequestMergeability>[0], string, boolean]>([
    [{ state: "closed", draft: true, mergeable: true, checksRunning: false }, "Closed", false],
    [{ state: "closed", merged: true, draft: false, mergeable: null, checksRunning: false }, "Merged", false],
    [{ state: "open", draft: true, mergeable: true, checksRunning: false }, "Draft", false],
    [{ state: "OPEN", draft: false, mergeable: null, checksRunning: false }, "Checking…", false],
    [{ state: "open", draft: false, mergeable: false, checksRunning: false }, "Not mergeable", false],
    [{ state: "open", draft: false, mergeable: true, checksRunning: true }, "Checks running", true],
    [{ state: "open", draft: false, mergeable: true, checksRunning: false }, "Mergeable", true],
  ])("mergeability %#", (pr, label, canMerge) => {
    expect(pullRequestMergeability(pr)).toMatchObject({ label, canMerge });
  });

  it("draws every label colour with lettering of enough contrast, whatever the theme", () => {
    const contrast = (a: string, b: string) => {
      const lum = (hex: string) => {
        const ch = (i: number) => {
          const c = parseInt(hex.slice(1 + i, 3 + i), 16) / 255;
          return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
        };
        return 0.2126 * ch(0) + 0.7152 * ch(2) + 0.0722 * ch(4);
      };
      const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
      return (hi + 0.05) / (lo + 0.05);
    };
    // Colours from real repositories, among them the ones that vanished on one theme.
    for (const colour of ["000000", "0b02e1", "5319e7", "ffffff", "ededed", "d73a4a", "a2eeef", "fbca04", "0E8A16", "808080"]) {
      const style = labelChipStyle(colour)!;
      expect(style.backgroundColor).toBe(`#${colour}`);
      expect(contrast(style.backgroundColor, style.color)).toBeGreaterThanOrEqual(4.5);
    }
    expect(labelChipStyle("000000")!.color).toBe("#ffffff");
    expect(labelChipStyle("ededed")!.color).toBe("#000000");
    for (const bad of ["", "fff", "zzzzzz", "#000000", null, undefined]) expect(labelChipStyle(bad)).toBeNull();
  });

  it("adds the sign-in hint to permission failures once", () => {
    expect(githubErrorWithHint("GitHub API error: 403 Forbidden", "x")).toBe(
      "GitHub API error: 403 Forbidden. If this persists, sign out and sign in again to refresh GitHub permissions.",
    );
    const already = "Merge failed. Sign out and sign in again (403)";
    expect(githubErrorWithHint(already, "x")).toBe(already);
    expect(githubErrorWithHint(null, "Failed to merge")).toBe("Failed to merge");
    expect(mergeMethodLabel("squash")).toBe("Squash and merge");
    expect(mergeMethodLabel("other")).toBe("Create a merge commit");
  });
});

describe("joinRepoPath", () => {
  it.each([
    ["C:/work/repo/", "src/main.ts", "C:/work/repo\\src\\main.ts"],
    ["D:\\repo", "", "D:\\repo"],
    ["/home/u/repo/", "/src/main.ts", "/home/u/repo/src/main.ts"],
    ["/home/u/repo", "a\\b.txt", "/home/u/repo/a/b.txt"],
  ])("%s + %s", (root, rel, expected) => {
    expect(joinRepoPath(root, rel)).toBe(expected);
  });
});

describe("parseChangelog", () => {
  it("reads headings, linked versions and bullets", () => {
    const text = [
      "# Changelog",
      "intro",
      "- stray bullet",
      "## [Unreleased]",
      "- first",
      "",
      "## [v1.2.3](https://example.invalid/v1.2.3) - 2026-01-02\r",
      "- second ",
      "###not a section",
    ].join("\n");
    expect(parseChangelog(text)).toEqual([
      { title: "[Unreleased]", version: "[Unreleased]", url: null, entries: ["first"] },
      {
        title: "[v1.2.3](https://example.invalid/v1.2.3) - 2026-01-02",
        version: "v1.2.3",
        url: "https://example.invalid/v1.2.3",
        entries: ["second"],
      },
    ]);
    expect(latestChangelogSection()?.entries.length).toBeGreaterThan(0);
  });
});
