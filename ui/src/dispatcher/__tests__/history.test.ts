import { describe, expect, it } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import type { LogEntry } from "../../store/types";
import * as history from "../history";

const REPO = "/work/repo";
/** What every status read also reads for the other panels. */
const PANEL_READS = ["git_branch_list", "git_stash_list", "git_tag_list", "git_remote_ahead"];
const entries = (n: number) =>
  Array.from({ length: n }, (_, i) => ({ sha: `${i}`, subject: "", author: "", date: "", graph: "*", graphExtra: [] }) as LogEntry);

describe("commit log paging", () => {
  it("pages by 80 up to 2,000 and reports more only below the ceiling", async () => {
    const host = installFakeHost();
    let answer = 80;
    host.on("git_log", () => ({ entries: entries(answer) }));
    getState().addRepo(REPO);
    await history.refreshCommitLog();
    expect(getState().commitLogHasMore).toBe(true);
    answer = 95;
    await history.loadOlderCommits();
    expect(host.callsOf("git_log").at(-1)!.limit).toBe(160);
    expect(getState().commitLogHasMore).toBe(false);
    getState().setCommitLogLimit(1960);
    getState().setCommitLogHasMore(true);
    answer = 2000;
    await history.loadOlderCommits();
    expect(host.callsOf("git_log").at(-1)!.limit).toBe(2000);
    expect(getState().commitLogHasMore).toBe(false);
  });

  it("a failing first page empties the log quietly; a later page reports", async () => {
    const host = installFakeHost().fail("git_log", "boom");
    getState().addRepo(REPO);
    getState().setCommitLog(entries(3));
    await history.refreshCommitLog();
    expect(getState().commitLog).toEqual([]);
    expect(getState().error).toBeNull();
    getState().setCommitLogLimit(160);
    await history.refreshCommitLog();
    expect(getState().error).toBe("Failed to refresh commit history");
    expect(host.calls.length).toBe(2);
  });

  it("a load that only shows the log shares one under way; a reload after a change asks again", async () => {
    const host = installFakeHost();
    const pending: Array<() => void> = [];
    host.on("git_log", (a) => new Promise((r) => pending.push(() => r({ entries: entries(a.limit as number) }))));
    getState().addRepo(REPO);
    const first = history.refreshCommitLog({ join: true });
    const shown = history.refreshCommitLog({ join: true });
    expect(host.callsOf("git_log")).toHaveLength(1);
    // Another limit or file is another log; a plain reload never shares.
    getState().setCommitLogLimit(160);
    const other = history.refreshCommitLog({ join: true });
    const reload = history.refreshCommitLog();
    expect(host.callsOf("git_log").map((a) => a.limit)).toEqual([80, 160, 160]);
    pending.forEach((release) => release());
    await Promise.all([first, shown, other, reload]);
    expect(getState().commitLog).toHaveLength(160);
    // Once it has ended, the next load asks Git again.
    const again = history.refreshCommitLog({ join: true });
    expect(host.callsOf("git_log")).toHaveLength(4);
    pending.at(-1)!();
    await again;
  });

  it.each([
    ["src\\a.ts", "src/a.ts", null],
    ["  ", null, "Invalid file path for history"],
    ["../x", null, "Invalid file path for history"],
  ])("openFileHistory(%j)", (input, stored, error) => {
    installFakeHost().on("git_log", { entries: [] });
    getState().addRepo(REPO);
    history.openFileHistory(input);
    expect(getState().commitLogFile).toBe(stored);
    expect(getState().error).toBe(error);
    expect(getState().workspaceTab).toBe(stored ? "history" : "overview");
  });
});

describe("hunk patches", () => {
  it("applies, refreshes the status and the selected diff, and toasts", async () => {
    const host = installFakeHost()
      .on("git_apply_cached", null)
      .on("git_status", { branch: "main", staged: ["f"], unstaged: ["f"], untracked: [] })
      .on("git_diff", { patch: "p", isBinary: false });
    getState().addRepo(REPO);
    getState().setSelectedFile("f", "unstaged");
    await history.stageHunk("PATCH\n");
    expect(host.callsOf("git_apply_cached")).toEqual([{ path: REPO, patch: "PATCH\n", mode: "stage" }]);
    expect(host.names()).toEqual(["git_apply_cached", "git_status", "git_diff", ...PANEL_READS]);
    expect(getState().toast).toBe("Hunk staged");
  });

  it("staging a file's last unstaged hunk ends the selection instead of showing an empty diff", async () => {
    const host = installFakeHost()
      .on("git_apply_cached", null)
      .on("git_status", { branch: "main", staged: ["f"], unstaged: [], untracked: [] });
    getState().addRepo(REPO);
    getState().setSelectedFile("f", "unstaged");
    getState().setFileDiff({ patch: "p", isBinary: false });
    await history.stageHunk("PATCH\n");
    expect(host.names()).toEqual(["git_apply_cached", "git_status", ...PANEL_READS]);
    expect([getState().selectedFile, getState().fileDiff]).toEqual([null, null]);
    expect(getState().toast).toBe("Hunk staged");
  });

  it("a refused patch shows git's text or the mode's fallback, changes nothing else and reads the status again", async () => {
    const host = installFakeHost()
      .fail("git_apply_cached", "error: patch failed: f:1")
      .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] });
    getState().addRepo(REPO);
    await history.discardHunk("P");
    expect(getState().error).toBe("error: patch failed: f:1");
    host.fail("git_apply_cached", "");
    await history.unstageHunk("P");
    expect(getState().error).toBe("Hunk unstage failed");
    expect(host.names()).toEqual(["git_apply_cached", "git_status", ...PANEL_READS, "git_apply_cached", "git_status", ...PANEL_READS]);
    expect(getState().toast).toBeNull();
  });

  it("drops a diff answer for a file that is no longer selected", async () => {
    const host = installFakeHost();
    let release!: () => void;
    host.on("git_diff", (a) =>
      a.file === "slow" ? new Promise((r) => (release = () => r({ patch: "slow", isBinary: false }))) : { patch: "fast", isBinary: false },
    );
    getState().addRepo(REPO);
    const slow = history.loadFileDiff("slow", "unstaged");
    await history.loadFileDiff("fast", "unstaged");
    release();
    await slow;
    expect(getState().fileDiff?.patch).toBe("fast");
  });
});

describe("loadCommitTemplate", () => {
  it.each([
    ["/work/repo/.github/template.txt", ".github/template.txt", "Template body"],
    ["docs/tpl.txt", "docs/tpl.txt", "Template body"],
    ["/home/u/.gitmessage", null, null],
    ["", null, null],
  ])("%j", async (value, readPath, template) => {
    const host = installFakeHost()
      .on("dev_git_config_get", { value })
      .on("fs_read_file", { content: "Template body", truncated: false, binary: false });
    getState().addRepo(REPO);
    await history.loadCommitTemplate();
    expect(host.callsOf("fs_read_file").map((a) => a.relativePath)).toEqual(readPath ? [readPath] : []);
    expect(getState().commitTemplate).toBe(template);
    expect(getState().error).toBeNull();
  });
});

describe("generateCommitMessage", () => {
  it("an answer for a repository no longer open replaces nothing; one for the open repository lands", async () => {
    const host = installFakeHost();
    const pending: Array<() => void> = [];
    host.on("ai_generate_commit_message", (a) => new Promise((r) => pending.push(() => r({ message: `for ${a.path as string}` }))));
    getState().addRepo(REPO);
    getState().addRepo("/work/other");
    getState().setActiveRepo(REPO);
    const asked = history.generateCommitMessage("concise");
    getState().setActiveRepo("/work/other");
    getState().setCommitMessage("typed in other");
    pending.shift()!();
    await asked;
    expect(getState().commitMessage).toBe("typed in other");
    expect(getState().toast).toBe("The commit message for repo was not used: another repository is open");

    const own = history.generateCommitMessage("concise");
    pending.shift()!();
    await own;
    expect(getState().commitMessage).toBe("for /work/other");
  });

  it("text typed while the message is generated is kept, and the answer is offered beside it", async () => {
    const host = installFakeHost();
    const pending: Array<() => void> = [];
    host.on("ai_generate_commit_message", () => new Promise((r) => pending.push(() => r({ message: "feat: generated" }))));
    getState().addRepo(REPO);
    // Text that was there when the message was asked for is replaced: that is what was asked.
    getState().setCommitMessage("old draft");
    const replaced = history.generateCommitMessage("concise");
    pending.shift()!();
    await replaced;
    expect(getState().commitMessage).toBe("feat: generated");
    expect(getState().commitSuggestion).toBeNull();

    getState().setCommitMessage("");
    const typedOver = history.generateCommitMessage("concise");
    getState().setCommitMessage("fix: my own words");
    pending.shift()!();
    await typedOver;
    expect(getState().commitMessage).toBe("fix: my own words");
    expect(getState().commitSuggestion).toEqual({ repoPath: REPO, message: "feat: generated" });
    expect(getState().toast).toBe("Your summary was kept; the generated message is shown below it");

    // Asking again takes the offer away until the new answer comes.
    const again = history.generateCommitMessage("concise");
    expect(getState().commitSuggestion).toBeNull();
    pending.shift()!();
    await again;
    expect(getState().commitMessage).toBe("feat: generated");
  });
});
