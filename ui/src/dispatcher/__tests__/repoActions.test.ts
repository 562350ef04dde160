import { describe, expect, it, vi } from "vitest";
import { flush, installFakeHost, type FakeHost } from "../../test/fakeHost";
import { getState, useStore } from "../../store/store";
import * as refresh from "../refresh";
import * as actions from "../repoActions";
import { loadFileDiff, refreshCommitLog } from "../history";

const loadCommitLog = () => refreshCommitLog({ join: true });
import type { GitStatusSummary } from "../../store/types";

const REPO = "/work/repo";
/** A status read, and the other panels' reads that come with every one. */
const STATUS_READ = ["git_status", "git_branch_list", "git_stash_list", "git_tag_list", "git_remote_ahead"];
const CLEAN = { branch: "main", staged: [], unstaged: [], untracked: [] };

function activeHost(): FakeHost {
  const host = installFakeHost()
    .on("git_status", CLEAN)
    .on("git_branch_list", { branches: ["main"], current: "main" })
    .on("git_stash_list", { entries: [] })
    .on("git_tag_list", { entries: [] })
    .on("git_log", { entries: [] });
  getState().addRepo(REPO);
  return host;
}

interface Row {
  run: () => Promise<void>;
  command: string;
  args: Record<string, unknown>;
  after: string[];
  toast: string;
  fallback: string;
  setup?: () => void;
}

const rows: Record<string, Row> = {
  commit: {
    setup: () => {
      getState().setCommitMessage("  Fix it  ");
      getState().setStatus({ ...CLEAN, staged: ["a.txt"] });
    },
    run: () => actions.commit(),
    command: "git_commit",
    args: { path: REPO, message: "Fix it", files: [], branch: "main", staged: ["a.txt"] },
    after: [...STATUS_READ, "git_log"],
    toast: "Commit created",
    fallback: "Commit failed",
  },
  pull: {
    run: () => actions.pull(),
    command: "git_pull",
    args: { path: REPO },
    after: [...STATUS_READ, "git_log"],
    toast: "Pull completed",
    fallback: "Pull failed",
  },
  push: { run: () => actions.push(), command: "git_push", args: { path: REPO }, after: [], toast: "Push completed", fallback: "Push failed" },
  stageFiles: {
    run: () => actions.stageFiles(["a"]),
    command: "git_add",
    args: { path: REPO, files: ["a"] },
    after: STATUS_READ,
    toast: "Staged",
    fallback: "Stage failed",
  },
  stageAll: {
    run: () => actions.stageAll(),
    command: "git_add",
    args: { path: REPO },
    after: STATUS_READ,
    toast: "All changes staged",
    fallback: "Stage all failed",
  },
  unstageFiles: {
    run: () => actions.unstageFiles(["a"]),
    command: "git_reset",
    args: { path: REPO, files: ["a"] },
    after: STATUS_READ,
    toast: "Unstaged",
    fallback: "Unstage failed",
  },
  discardAllUnstaged: {
    run: () => actions.discardAllUnstaged(),
    command: "git_restore_all",
    args: { path: REPO },
    after: STATUS_READ,
    toast: "Unstaged changes discarded",
    fallback: "Discard failed",
  },
  discardAllUntracked: {
    run: () => actions.discardAllUntracked(),
    command: "git_clean",
    args: { path: REPO },
    after: STATUS_READ,
    toast: "Untracked files removed",
    fallback: "Clean failed",
  },
  stashPush: {
    run: async () => {
      await actions.stashPush();
    },
    command: "git_stash_push",
    args: { path: REPO },
    after: STATUS_READ,
    toast: "Changes stashed",
    fallback: "Stash failed",
  },
  stashPop: {
    run: () => actions.stashPop(1),
    command: "git_stash_pop",
    args: { path: REPO, index: 1 },
    after: STATUS_READ,
    toast: "Stash applied",
    fallback: "Stash pop failed",
  },
  stashApply: {
    run: () => actions.stashApply(0),
    command: "git_stash_apply",
    args: { path: REPO, index: 0 },
    after: STATUS_READ,
    toast: "Stash applied (kept in list)",
    fallback: "Stash apply failed",
  },
  stashDrop: {
    run: () => actions.stashDrop(2),
    command: "git_stash_drop",
    args: { path: REPO, index: 2 },
    after: ["git_stash_list"],
    toast: "Stash dropped",
    fallback: "Stash drop failed",
  },
  createTag: {
    run: () => actions.createTag(" v1 ", "msg"),
    command: "git_tag_create",
    args: { path: REPO, name: "v1", message: "msg" },
    after: ["git_tag_list"],
    toast: "Tag  v1  created",
    fallback: "Tag creation failed",
  },
  deleteTag: {
    run: () => actions.deleteTag("v1"),
    command: "git_tag_delete",
    args: { path: REPO, name: "v1" },
    after: ["git_tag_list"],
    toast: "Tag v1 deleted",
    fallback: "Tag deletion failed",
  },
  deleteBranch: {
    run: () => actions.deleteBranch(" old ", { force: true }),
    command: "git_branch_delete",
    args: { path: REPO, name: "old", force: true },
    after: ["git_branch_list"],
    toast: "Deleted branch old",
    fallback: "Delete branch failed",
  },
  amendCommit: {
    run: () => actions.amendCommit("New"),
    command: "git_commit_amend",
    args: { path: REPO, message: "New" },
    after: [...STATUS_READ, "git_log"],
    toast: "Last commit amended",
    fallback: "Amend failed",
  },
  fixupCommit: {
    run: () => actions.fixupCommit("abcdef1234"),
    command: "git_commit_fixup",
    args: { path: REPO, sha: "abcdef1234" },
    after: [...STATUS_READ, "git_log"],
    toast: "Fixup created for abcdef1",
    fallback: "Fixup commit failed",
  },
  cherryPick: {
    run: () => actions.cherryPick("abcdef1234"),
    command: "git_cherry_pick",
    args: { path: REPO, sha: "abcdef1234" },
    after: [...STATUS_READ, "git_log"],
    toast: "Cherry-picked abcdef1",
    fallback: "Cherry-pick failed (conflicts may need manual resolution)",
  },
  revertCommit: {
    run: () => actions.revertCommit("abcdef1234"),
    command: "git_revert",
    args: { path: REPO, sha: "abcdef1234" },
    after: [...STATUS_READ, "git_log"],
    toast: "Reverted abcdef1",
    fallback: "Revert failed (conflicts may need manual resolution)",
  },
};

describe("repository operations", () => {
  it.each(Object.entries(rows))("%s: command, follow-up, toast and busy flag", async (_name, row) => {
    const host = activeHost().on(row.command, null);
    row.setup?.();
    await row.run();
    const names = host.names();
    const at = names.indexOf(row.command);
    expect(host.calls[at].args).toEqual(row.args);
    expect(names.slice(at + 1)).toEqual(row.after);
    expect(getState().toast).toBe(row.toast);
    expect(getState().error).toBeNull();
    expect(getState().loading).toBe(false);
  });

  it.each(Object.entries(rows))("%s: shows the host's text, else its fallback", async (_name, row) => {
    const host = activeHost().fail(row.command, "fatal: boom");
    row.setup?.();
    await row.run();
    expect(getState().error).toBe("fatal: boom");
    expect(getState().loading).toBe(false);
    host.fail(row.command, "");
    row.setup?.();
    await row.run();
    expect(getState().error).toBe(row.fallback);
  });

  it.each(Object.entries(rows))("%s: does nothing without an active repository", async (_name, row) => {
    const host = installFakeHost();
    row.setup?.();
    await row.run();
    expect(host.calls).toHaveLength(0);
  });
});

describe("commit", () => {
  // The staged rows shown go with every commit: the host refuses one whose index differs.
  it.each([
    ["something staged: exactly the index", { staged: ["b"], unstaged: ["a"], untracked: ["n"] }, []],
    ["nothing staged: every change", { unstaged: ["a"], untracked: ["n"] }, undefined],
    ["unmerged files: nothing is staged for the user", { staged: ["c"], unstaged: ["c"], conflicted: ["c"] }, []],
    ["unmerged files and nothing else", { conflicted: ["c"] }, []],
    ["a merge with nothing staged: its result, no untracked file", { untracked: ["notes.txt"], operation: "merge" }, []],
    ["a cherry-pick: its result", { unstaged: ["a"], operation: "cherry-pick" }, []],
    ["a revert: its result", { untracked: ["n"], operation: "revert" }, []],
  ])("%s", async (_name, lists, files) => {
    const host = activeHost().on("git_commit", { hash: "1" });
    getState().setCommitMessage("msg");
    const status = { ...CLEAN, ...lists };
    getState().setStatus(status);
    await actions.commit();
    const [call] = host.callsOf("git_commit");
    const sent = { path: REPO, message: "msg", branch: "main", staged: status.staged };
    // Committing every change names the unstaged and untracked rows it reaches.
    expect(call).toEqual(files === undefined ? { ...sent, shown: [...status.unstaged, ...status.untracked] } : { ...sent, files });
    expect(getState().error).toBeNull();
  });

  it("a refusal because the index changed outside reads the status again", async () => {
    const host = activeHost().fail("git_commit", "Not committed: the staged changes were changed outside the app since they were shown");
    getState().setCommitMessage("msg");
    getState().setStatus({ ...CLEAN, unstaged: ["README.md"] });
    const reads = host.callsOf("git_status").length;
    await actions.commit();
    expect(getState().error).toContain("changed outside the app");
    expect(host.callsOf("git_status").length).toBeGreaterThan(reads);
  });

  it("shows the host's refusal and keeps the message; a blank message sends nothing", async () => {
    const host = activeHost().fail("git_commit", "Cannot commit: unmerged files remain: c.txt");
    getState().setCommitMessage("msg");
    getState().setStatus({ ...CLEAN, staged: ["c.txt"], unstaged: ["c.txt"], conflicted: ["c.txt"] });
    await actions.commit();
    expect(getState().error).toBe("Cannot commit: unmerged files remain: c.txt");
    expect(getState().toast).toBeNull();
    expect(getState().commitMessage).toBe("msg");
    getState().setCommitMessage("   ");
    await actions.commit();
    expect(host.callsOf("git_commit")).toHaveLength(1);
  });
});

describe("actions on every row of a list", () => {
  // Each sends the rows on screen it reaches with the time Git read them; what the host
  // left alone is said after the success, and a refusal is shown, and the lists are
  // read again either way.
  const LISTED = { ...CLEAN, staged: ["s.txt"], unstaged: ["a.txt"], untracked: ["n.txt"], listedAt: "1766700000.000000001" };
  it.each([
    ["stage all", () => actions.stageAll(), "git_add", ["a.txt", "n.txt"], "All changes staged"],
    ["discard all unstaged", () => actions.discardAllUnstaged(), "git_restore_all", ["a.txt"], "Unstaged changes discarded"],
    ["discard all untracked", () => actions.discardAllUntracked(), "git_clean", ["n.txt"], "Untracked files removed"],
  ])("%s", async (_name, run, command, shown, toast) => {
    const leftAlone = "3 files that appeared since were left alone.";
    const host = activeHost().on(command, { leftAlone });
    getState().setStatus(LISTED);
    await run();
    expect(host.callsOf(command)).toEqual([{ path: REPO, shown, listedAt: LISTED.listedAt }]);
    expect(getState().toast).toBe(`${toast}. ${leftAlone}`);

    const refusal = "Nothing was discarded: a.txt has changed since the list was shown. Look at the changes again.";
    host.fail(command, refusal);
    const reads = host.callsOf("git_status").length;
    await run();
    expect(getState().error).toBe(refusal);
    expect(host.callsOf("git_status").length).toBeGreaterThan(reads);
  });

  it("a discard confirmed in its dialog acts on the rows the dialog listed", async () => {
    const host = activeHost().on("git_clean", null);
    getState().setStatus(LISTED);
    const listed = actions.rowsShown(getState().status!, "untracked");
    getState().setStatus({ ...LISTED, untracked: ["n.txt", "later.txt"], listedAt: "1766700001.000000000" });
    await actions.discardAllUntracked(listed);
    expect(host.callsOf("git_clean")).toEqual([{ path: REPO, shown: ["n.txt"], listedAt: LISTED.listedAt }]);
  });
});

describe("refreshStatus", () => {
  it("ten requests during one refresh make exactly one more", async () => {
    const host = activeHost();
    const releases: Array<() => void> = [];
    host.on("git_status", () => new Promise((resolve) => releases.push(() => resolve(CLEAN))));
    const first = refresh.refreshStatus();
    for (let i = 0; i < 10; i++) void refresh.refreshStatus();
    releases.shift()!();
    await first;
    await flush();
    expect(host.callsOf("git_status")).toHaveLength(2);
    releases.shift()!();
    await flush();
    expect(host.callsOf("git_status")).toHaveLength(2);
    expect(getState().loading).toBe(false);
  });

  it("drops an answer that arrives after another repository became active", async () => {
    const host = activeHost();
    let release!: () => void;
    host.on("git_status", () => new Promise((resolve) => (release = () => resolve({ ...CLEAN, unstaged: ["from-a"] }))));
    const pending = refresh.refreshStatus();
    getState().addRepo("/work/other");
    release();
    await pending;
    expect(getState().status).toBeNull();
  });
});

describe("discardFile", () => {
  it.each([
    ["untracked", [["git_clean", { path: REPO, files: ["f"] }]]],
    // The staged change alone leaves the index and the file, in one command.
    ["staged", [["git_restore", { path: REPO, files: ["f"], staged: true, worktree: true }]]],
    ["unstaged", [["git_restore", { path: REPO, files: ["f"] }]]],
  ])("%s files are discarded in the right order", async (kind, expected) => {
    const host = activeHost().on("git_clean", null).on("git_restore", null);
    getState().setSelectedFile("f", kind as never);
    await actions.discardFile("f", kind);
    expect(host.calls.filter((c) => !STATUS_READ.includes(c.name)).map((c) => [c.name, c.args])).toEqual(expected);
    expect(getState().selectedFile).toBeNull();
    expect(getState().toast).toBe("Changes discarded");
  });

  it("a newly added staged file is unstaged and kept as untracked, as the status then shows", async () => {
    const host = activeHost().on("git_restore", null);
    host.on("git_status", { ...CLEAN, untracked: ["f"] });
    await actions.discardFile("f", "staged");
    expect(getState().error).toBeNull();
    expect(getState().toast).toBe("File unstaged (it is new and now untracked)");
    expect(host.callsOf("git_restore")).toEqual([{ path: REPO, files: ["f"], staged: true, worktree: true }]);
    // (A new file in a new folder is listed by its folder.)
    host.on("git_status", { ...CLEAN, untracked: ["new/"] });
    getState().clearToast();
    await actions.discardFile("new/g", "staged");
    expect(getState().toast).toBe("File unstaged (it is new and now untracked)");
  });

  it("a refusal of the host (unstaged edits over the staged change) changes nothing and reads the status again", async () => {
    const refusal = "Not discarded: the unstaged edits of f overlap its staged change, so that change cannot be taken out alone.";
    const host = activeHost().fail("git_restore", refusal);
    getState().setSelectedFile("f", "staged");
    await actions.discardFile("f", "staged");
    expect(getState().error).toBe(refusal);
    expect(getState().toast).toBeNull();
    expect(host.names().slice(-STATUS_READ.length)).toEqual(STATUS_READ);
  });
});

describe("deleteBranches", () => {
  it("deletes in order, skips blanks, and on a failure refreshes and reports", async () => {
    const host = activeHost().on("git_branch_delete", (a) => (a.name === "c" ? Promise.reject("refused") : null));
    await actions.deleteBranches(["a", "  ", "b"]);
    expect(getState().toast).toBe("Deleted 2 branches");
    await actions.deleteBranches(["x", "c", "d"]);
    expect(host.callsOf("git_branch_delete").map((a) => a.name)).toEqual(["a", "b", "x", "c"]);
    expect(getState().error).toBe("refused");
    expect(host.names().at(-1)).toBe("git_branch_list");
  });
});

describe("handleUrlAction", () => {
  const NEW = "/work/new";
  const opening = () =>
    activeHost()
      .on("git_is_repo", { isRepo: true })
      .on("app_save_repos", null)
      .on("git_branch_checkout", { name: "dev" })
      .on("app_watch_repo", null)
      .on("git_get_remote_origin", { url: null });
  const gitCalls = (host: FakeHost) => host.names().filter((n) => n.startsWith("git_"));

  // Every action from outside that names a folder the list does not hold asks first,
  // naming it; until the answer nothing runs in it and nothing is added.
  it.each([
    ["a folder", { type: "openLocalRepo", path: NEW } as const, actions.openUnlistedQuestion(NEW)],
    ["a folder and a branch", { type: "openLocalRepo", path: NEW, branch: "dev" } as const, actions.openUnlistedQuestion(NEW, "dev")],
    ["a listed folder and a branch", { type: "openLocalRepo", path: REPO, branch: "dev" } as const, `Open ${REPO} and switch to branch 'dev'?`],
  ])("%s: cancelled, runs no Git and leaves the list", async (_name, action, question) => {
    const host = opening().on("shell.dialog_ask", false);
    await actions.handleUrlAction(action);
    expect(host.callsOf("shell.dialog_ask")).toEqual([{ title: "Open repository", message: question, kind: "warning" }]);
    expect(gitCalls(host)).toEqual([]);
    expect(host.callsOf("app_save_repos")).toEqual([]);
    expect(getState().repos.map((r) => r.path)).toEqual([REPO]);
    expect(getState().activeRepoPath).toBe(REPO);
  });

  it("opens an unlisted folder once the user agrees, then switches to the branch", async () => {
    const host = opening().on("shell.dialog_ask", true);
    await actions.handleUrlAction({ type: "openLocalRepo", path: NEW, branch: "dev" });
    const names = host.names();
    expect(names.indexOf("shell.dialog_ask")).toBeLessThan(names.indexOf("git_is_repo"));
    expect(host.callsOf("git_branch_checkout")).toEqual([{ path: NEW, name: "dev" }]);
    expect(getState().repos.map((r) => r.path)).toContain(NEW);
    expect(getState().activeRepoPath).toBe(NEW);
    expect(getState().toast).toBe(`Opened ${NEW}`);
  });

  it("opens a listed folder at once, asking for the history on screen first and saving the list once", async () => {
    const host = opening();
    getState().addRepo(NEW);
    getState().setWorkspaceTab("history");
    await actions.handleUrlAction({ type: "openLocalRepo", path: NEW });
    const names = host.names();
    expect(host.callsOf("shell.dialog_ask")).toEqual([]);
    expect(names.indexOf("git_log")).toBeLessThan(names.indexOf("app_save_repos"));
    const saves = host.callsOf("app_save_repos") as Array<{ repos: Array<{ path: string }> }>;
    expect(saves).toHaveLength(1);
    expect(saves[0].repos.map((r) => r.path)).toContain(NEW);
    expect(getState().activeRepoPath).toBe(NEW);
  });

  it.each([
    [{ type: "openLocalRepo", path: NEW, branch: "-f" } as const, "Invalid branch name: '-f'"],
    [{ type: "openLocalRepo", path: "." } as const, "Not an absolute folder: ."],
    [{ type: "openLocalRepo", path: "work/repo" } as const, "Not an absolute folder: work/repo"],
    [{ type: "openLocalRepo", path: "" } as const, "Not an absolute folder: (empty)"],
  ])("refuses %j before asking or running anything", async (action, error) => {
    const host = opening();
    await actions.handleUrlAction(action);
    expect(getState().error).toBe(error);
    expect(host.names()).toEqual([]);
    expect(getState().repos.map((r) => r.path)).toEqual([REPO]);
  });

  it("reports a folder that is not a repository and adds nothing", async () => {
    activeHost().on("shell.dialog_ask", true).on("git_is_repo", { isRepo: false });
    await actions.handleUrlAction({ type: "openLocalRepo", path: "/tmp/x" });
    expect(getState().error).toBe("Not a Git repository: /tmp/x");
    expect(getState().repos).toHaveLength(1);
  });
});

describe("forkAndClone", () => {
  it.each([
    ["https://github.com/someone/proj", "https://github.com/me/proj.git", true],
    ["git@github.com:someone/proj.git", "git@github.com:me/proj.git", true],
    ["https://github.com/Me/proj", "https://github.com/me/proj.git", false],
  ])("%s clones %s with the upstream remote", async (url, cloned, forked) => {
    const host = installFakeHost()
      .on("dev_gh_repo_fork", null)
      .on("git_clone", { path: "/work/proj" })
      .on("git_remote_add", null)
      .on("app_save_repos", null)
      .on("git_status", CLEAN)
      .on("git_branch_list", { branches: [], current: "" })
      .on("git_get_remote_origin", { url: null })
      .on("app_watch_repo", null)
      .on("git_stash_list", { entries: [] })
      .on("git_tag_list", { entries: [] })
      .on("git_log", { entries: [] })
      .on("app_set_settings", null);
    getState().setAuth("me");
    await actions.forkAndClone(url, "/work/proj", {});
    expect(host.callsOf("dev_gh_repo_fork").length > 0).toBe(forked);
    expect(host.callsOf("git_clone")[0].url).toBe(cloned);
    expect(host.callsOf("git_remote_add")).toEqual([{ path: "/work/proj", name: "upstream", url }]);
    expect(getState().toast).toBe("Repository cloned successfully");
  });
});

describe("opening and switching repositories", () => {
  const B = "/work/b";
  function withRepoAShown() {
    const host = activeHost()
      .on("app_save_repos", null)
      .on("app_watch_repo", null)
      .on("git_get_remote_origin", { url: null })
      .on("git_is_repo", { isRepo: true })
      .on("dialog_open_directory", B)
      .on("shell.dialog_ask", true);
    const s = getState();
    s.setStatus({ ...CLEAN, unstaged: ["a-only.txt"] });
    s.setBranches(["main", "a-branch"], "a-branch");
    s.setSelectedFile("a-only.txt", "unstaged");
    s.setFileDiff({ patch: "diff --git a/a-only.txt b/a-only.txt\n", isBinary: false });
    s.setPendingDiscard({ type: "discard-file", file: "a-only.txt", kind: "unstaged" });
    s.setTags([{ name: "a-tag" }]);
    s.setStashes([{ index: 0, message: "a stash" }]);
    s.setCommitLog([{ sha: "a".repeat(40), subject: "A", author: "x", date: "2024-01-01", graph: "*", graphExtra: [] }]);
    s.setCommitLogFile("a-only.txt");
    s.setSelectedCommitSha("a".repeat(40));
    s.setCommitTemplate("A template");
    return host;
  }

  it.each([
    ["the Open dialog", () => actions.openLocalRepo()],
    ["the sidebar", () => actions.selectRepo(B)],
    ["a URL action", () => actions.handleUrlAction({ type: "openLocalRepo", path: B })],
  ])("from %s: nothing of the previous repository stays and everything is loaded", async (_from, open) => {
    const host = withRepoAShown();
    let seen: unknown[] = [];
    // Whatever the views draw while the new repository loads must not be the old one's.
    host.on("git_status", (args) => {
      const s = getState();
      seen = [s.selectedFile, s.fileDiff, s.pendingDiscard, s.tags, s.stashes, s.commitLog, s.branches, s.commitTemplate];
      return args.path === B ? { ...CLEAN, untracked: ["b-only.txt"] } : CLEAN;
    });
    host.on("git_tag_list", (args) => ({ entries: args.path === B ? [{ name: "b-tag" }] : [] }));
    host.on("git_stash_list", (args) => ({ entries: args.path === B ? [{ index: 0, message: "b stash" }] : [] }));
    host.on("git_branch_list", (args) => (args.path === B ? { branches: ["trunk"], current: "trunk" } : { branches: ["main"], current: "main" }));
    await open();
    expect(seen).toEqual([null, null, null, [], [], [], [], null]);
    const s = getState();
    expect(s.activeRepoPath).toBe(B);
    expect(s.status?.untracked).toEqual(["b-only.txt"]);
    expect(s.tags).toEqual([{ name: "b-tag" }]);
    expect(s.stashes).toEqual([{ index: 0, message: "b stash" }]);
    expect([s.branches, s.currentBranch]).toEqual([["trunk"], "trunk"]);
    expect([s.commitLogFile, s.selectedCommitSha, s.commitDiff]).toEqual([null, null, null]);
    expect(host.callsOf("git_log").at(-1)).toMatchObject({ path: B });
    expect(host.callsOf("app_watch_repo").length).toBeGreaterThan(0);
  });

  it("with the History on screen the new repository's first page is asked for first, once", async () => {
    const host = withRepoAShown();
    getState().setCommitLogLimit(400);
    getState().setWorkspaceTab("history");
    const opening = actions.selectRepo(B);
    // The History view, drawn anew for the new repository, loads its first page too.
    void loadCommitLog();
    await opening;
    const gitCalls = host.names().filter((n) => n.startsWith("git_"));
    expect(gitCalls[0]).toBe("git_log");
    expect(host.callsOf("git_log")).toEqual([{ path: B, limit: 80, walk: "" }]);
    expect(gitCalls).toEqual(expect.arrayContaining(["git_status", "git_branch_list", "git_stash_list", "git_tag_list"]));
  });

  it("off screen, the history's first page is asked at once and is there when the History opens", async () => {
    const host = withRepoAShown();
    getState().setWorkspaceTab("changes");
    const entry = { sha: "b1", shortSha: "b1", subject: "on B", author: "Dev", date: "2023-11-26", parents: [], graph: "*" };
    host.on("git_log", (args) => ({ entries: args.path === B ? [entry] : [] }));
    let releaseStatus!: () => void;
    host.on("git_status", () => new Promise((r) => (releaseStatus = () => r(CLEAN))));
    const opening = actions.selectRepo(B);
    await flush();
    // Git's status is still running: the log was asked beside it, not after the rest.
    expect(host.callsOf("git_log")).toEqual([{ path: B, limit: 80, walk: "" }]);
    expect(getState().commitLog.map((e) => e.sha)).toEqual(["b1"]);
    releaseStatus();
    await opening;
    expect(host.callsOf("git_log")).toHaveLength(1);
  });

  it("a late answer for the previous repository does not reach the new one", async () => {
    const host = withRepoAShown();
    let releaseA!: () => void;
    host.on("git_diff", () => new Promise((r) => (releaseA = () => r({ patch: "old", isBinary: false }))));
    getState().setFileDiff(null);
    const loading = loadFileDiff("a-only.txt", "unstaged");
    await actions.selectRepo(B);
    releaseA();
    await loading;
    expect(getState().fileDiff).toBeNull();
    expect(getState().selectedFile).toBeNull();
  });

  it("selecting the repository already shown keeps the selected file while it has its change", async () => {
    withRepoAShown()
      .on("git_status", { ...CLEAN, unstaged: ["a-only.txt"] })
      .on("git_diff", { patch: "diff --git a/a-only.txt b/a-only.txt\n", isBinary: false });
    await actions.selectRepo(REPO);
    expect(getState().selectedFile).toBe("a-only.txt");
    expect(getState().commitLogFile).toBeNull();
  });
});

describe("conflicts", () => {
  const conflictText =
    "Auto-merging notes.txt\nCONFLICT (content): Merge conflict in notes.txt\nAutomatic merge failed; fix conflicts and then commit the result.\n";
  const conflicted = { ...CLEAN, staged: ["notes.txt"], unstaged: ["notes.txt"], conflicted: ["notes.txt"] };

  it.each([
    ["pull", () => actions.pull(), "git_pull"],
    ["cherry-pick", () => actions.cherryPick("abcdef1234"), "git_cherry_pick"],
    ["revert", () => actions.revertCommit("abcdef1234"), "git_revert"],
    ["stash pop", () => actions.stashPop(0), "git_stash_pop"],
    ["stash apply", () => actions.stashApply(0), "git_stash_apply"],
  ])("a %s that stops on conflicts shows Git's lines and the conflicted file at once", async (_name, run, command) => {
    const host = activeHost().fail(command, conflictText).on("git_status", conflicted);
    await run();
    expect(getState().error).toBe(conflictText);
    expect(getState().toast).toBeNull();
    expect(host.names().slice(host.names().indexOf(command) + 1)).toContain("git_status");
    expect(getState().status?.conflicted).toEqual(["notes.txt"]);
    expect(getState().loading).toBe(false);
  });
});

describe("refreshStatus and the selection", () => {
  it("a refresh asked for during another settles only after the status that follows", async () => {
    const host = activeHost();
    const releases: Array<() => void> = [];
    let answer: GitStatusSummary = { ...CLEAN, unstaged: ["before"] };
    host.on("git_status", () => new Promise((resolve) => releases.push(() => resolve(answer))));
    const first = refresh.refreshStatus();
    let secondDone = false;
    const second = refresh.refreshStatus().then(() => (secondDone = true));
    answer = { ...CLEAN, staged: ["after"] };
    releases.shift()!();
    await first;
    await flush();
    expect(secondDone).toBe(false);
    releases.shift()!();
    await second;
    expect(getState().status?.staged).toEqual(["after"]);
  });

  it("staging the selected file ends the selection; staging a file inside a selected folder reloads its diff", async () => {
    const host = activeHost().on("git_add", null).on("git_diff", { patch: "", isBinary: false });
    host.on("git_status", { ...CLEAN, staged: ["new.txt"] });
    getState().setSelectedFile("new.txt", "untracked");
    getState().setFileDiff({ patch: "x", isBinary: false });
    await actions.stageFiles(["new.txt"]);
    expect([getState().selectedFile, getState().fileDiff]).toEqual([null, null]);
    expect(getState().toast).toBe("Staged");

    host.on("git_status", { ...CLEAN, staged: ["docs/a.md"], untracked: ["docs/"] });
    getState().setSelectedFile("docs/", "untracked");
    await actions.stageFiles(["docs/a.md"]);
    expect(host.callsOf("git_add").at(-1)).toEqual({ path: REPO, files: ["docs/a.md"] });
    expect(host.callsOf("git_diff").at(-1)).toEqual({ path: REPO, file: "docs/", kind: "untracked", ignoreWhitespace: false });
    expect(getState().selectedFile).toBe("docs/");
  });

  it("switching branches reloads the history and ends a selection that no longer exists", async () => {
    const host = activeHost().on("git_branch_checkout", { name: "dev" });
    getState().setSelectedFile("only-on-main.txt", "unstaged");
    getState().setFileDiff({ patch: "x", isBinary: false });
    await actions.checkoutBranch("dev");
    expect(host.names()).toEqual(["git_branch_checkout", ...STATUS_READ, "git_log"]);
    expect([getState().selectedFile, getState().fileDiff]).toEqual([null, null]);
    expect(getState().toast).toBe("Switched to dev");
  });

  it("a staged rename is unstaged by its row text and a refusal shows no toast", async () => {
    const host = activeHost().fail("git_reset", "Nothing to unstage for old.txt -> new.txt");
    getState().setStatus({ ...CLEAN, staged: ["old.txt -> new.txt"] });
    await actions.unstageFiles(["old.txt -> new.txt"]);
    expect(host.callsOf("git_reset")).toEqual([{ path: REPO, files: ["old.txt -> new.txt"] }]);
    expect(getState().error).toBe("Nothing to unstage for old.txt -> new.txt");
    expect(getState().toast).toBeNull();
  });
});

describe("the selected diff follows every status read", () => {
  const OLD = { patch: "diff --git a/a.txt b/a.txt\n@@ -3 +3 @@\n-line 3\n+line 3 CHANGED\n", isBinary: false };
  const select = () => {
    getState().setStatus({ ...CLEAN, unstaged: ["a.txt"] });
    getState().setSelectedFile("a.txt", "unstaged");
    getState().setFileDiff(OLD);
  };

  it.each([
    ["a commit", () => (getState().setCommitMessage("Change line 3"), actions.commit())],
    ["an amend", () => actions.amendCommit()],
    ["a stash", () => actions.stashPush()],
    ["a refresh", () => refresh.refreshStatus()],
  ])("after %s that leaves the file unchanged the pane lets go of it", async (_name, run) => {
    activeHost().on("git_commit", null).on("git_commit_amend", null).on("git_stash_push", null);
    select();
    await run();
    expect(getState().selectedFile).toBeNull();
    expect(getState().fileDiff).toBeNull();
  });

  it("a file still changed shows its diff as read now; an unchanged diff keeps its object", async () => {
    const NEW = { ...OLD, patch: OLD.patch.replace("CHANGED", "EDITED") };
    const host = activeHost()
      .on("git_status", { ...CLEAN, unstaged: ["a.txt"] })
      .on("git_diff", NEW);
    select();
    await refresh.refreshStatus();
    expect(host.callsOf("git_diff")).toEqual([{ path: REPO, file: "a.txt", kind: "unstaged", ignoreWhitespace: false }]);
    const shown = getState().fileDiff;
    expect(shown).toEqual(NEW);
    await refresh.refreshStatus();
    expect(getState().fileDiff).toBe(shown);
  });

  it("a diff that cannot be read again is not left on screen", async () => {
    activeHost()
      .on("git_status", { ...CLEAN, unstaged: ["a.txt"] })
      .fail("git_diff", "fatal: bad object");
    select();
    await refresh.refreshStatus();
    expect(getState().fileDiff).toBeNull();
    expect(getState().error).toBe("fatal: bad object");
  });
});

describe("the summary after a commit", () => {
  // The commit is answered after the user typed on in the box, or opened another repository.
  it.each([
    ["left as it was: emptied", (): void => undefined, ""],
    ["typed on: kept", () => getState().setCommitMessage("Next change"), "Next change"],
    ["a space added: kept", () => getState().setCommitMessage("Fix it "), "Fix it "],
  ])("%s", async (_name, meanwhile, after) => {
    const host = activeHost();
    let answer!: () => void;
    host.on("git_commit", () => new Promise((r) => (answer = () => r({ hash: "1" }))));
    getState().setCommitMessage("Fix it");
    const committing = actions.commit();
    await flush();
    meanwhile();
    answer();
    await committing;
    expect(getState().toast).toBe("Commit created");
    expect(getState().commitMessage).toBe(after);
  });

  it("another repository opened meanwhile keeps its summary; the committed one's draft goes", async () => {
    const host = activeHost();
    let answer!: () => void;
    host.on("git_commit", () => new Promise((r) => (answer = () => r({ hash: "1" }))));
    getState().setCommitMessage("Fix it");
    const committing = actions.commit();
    await flush();
    getState().addRepo("/work/other");
    getState().setCommitMessage("Other summary");
    answer();
    await committing;
    expect(getState().commitMessage).toBe("Other summary");
    expect(getState().commitDrafts[REPO]).toBeUndefined();
  });
});

describe("what Git printed on a success", () => {
  it.each([
    ["commit", "git_commit", { hash: "1", output: "WARNING 2 files have lint warnings" }, () => (getState().setCommitMessage("m"), actions.commit())],
    ["pull", "git_pull", { summary: "Fast-forward", output: "post-merge ran\nFast-forward" }, () => actions.pull()],
    ["push", "git_push", { summary: "", output: "To origin\n   1..2  main -> main" }, () => actions.push()],
    ["checkout", "git_branch_checkout", { name: "topic", output: "Switched to branch 'topic'" }, () => actions.checkoutBranch("topic")],
  ])("%s: goes with the toast", async (_name, command, answer, run) => {
    activeHost().on(command, answer);
    await run();
    expect(getState().toastDetails).toBe(answer.output);
  });

  it("names whose bytes are not UTF-8 are drawn with their bytes written out, in the toast and in the banner", async () => {
    const name = `caf${String.fromCharCode(0xf7e9)}.txt`;
    const host = activeHost().on("git_push", { summary: "", output: `warning: in the working copy of '${name}'` });
    await actions.push();
    expect(getState().toastDetails).toBe("warning: in the working copy of 'caf⟨\\xE9⟩.txt'");
    host.fail("git_push", `error: unable to unlink old '${name}': Permission denied`);
    await actions.push();
    expect(getState().error).toBe("error: unable to unlink old 'caf⟨\\xE9⟩.txt': Permission denied");
  });

  it("an answer without it leaves nothing to unfold", async () => {
    activeHost().on("git_push", { summary: "" });
    getState().showToast("earlier", "earlier output");
    await actions.push();
    expect(getState().toast).toBe("Push completed");
    expect(getState().toastDetails).toBeNull();
  });
});

describe("status reads and the busy flag", () => {
  it("a read never sets the busy flag, and one that ends during an action leaves it busy", async () => {
    const host = activeHost();
    let answerStatus!: (s: GitStatusSummary) => void;
    let answerCommit!: () => void;
    host.on("git_status", () => new Promise((r) => (answerStatus = r)));
    host.on("git_commit", () => new Promise<null>((r) => (answerCommit = () => r(null))));
    const busy: boolean[] = [];
    const stop = useStore.subscribe((now, before) => {
      if (now.loading !== before.loading) busy.push(now.loading);
    });
    // An automatic refresh is reading the status when the user commits.
    const read = refresh.refreshStatus();
    await flush();
    getState().setCommitMessage("Fix it");
    const committing = actions.commit();
    await flush();
    expect(getState().loading).toBe(true);
    answerStatus(CLEAN);
    await read;
    expect(getState().loading).toBe(true);
    host.on("git_status", CLEAN);
    answerCommit();
    await committing;
    stop();
    expect(busy).toEqual([true, false]);
  });
});

describe("every status read brings the other panels up to date", () => {
  const BRANCHES = { branches: ["main", "other"], current: "other" };
  const STASHES = {
    entries: [
      { index: 0, message: "On main: new", sha: "b".repeat(40) },
      { index: 1, message: "On main: old", sha: "a".repeat(40) },
    ],
  };
  const TAGS = { entries: [{ name: "v-outside" }] };

  it("the branch, the stash list, the tags and the card follow Git used outside; unchanged answers keep their objects", async () => {
    activeHost()
      .on("git_status", { ...CLEAN, branch: "other", unstaged: ["a.txt"] })
      .on("git_branch_list", BRANCHES)
      .on("git_stash_list", STASHES)
      .on("git_tag_list", TAGS)
      .on("git_remote_ahead", { ahead: 2, behind: 1 });
    await refresh.refreshStatus();
    const s = getState();
    expect([s.currentBranch, s.branches, s.stashes, s.tags]).toEqual(["other", BRANCHES.branches, STASHES.entries, TAGS.entries]);
    expect(s.repos[0]).toMatchObject({ currentBranch: "other", aheadCount: 2, behindCount: 1, upstreamBranch: "origin/other", dirty: true });

    const before = { branches: s.branches, stashes: s.stashes, tags: s.tags, repos: s.repos };
    await refresh.refreshStatus();
    const now = getState();
    expect({ branches: now.branches, stashes: now.stashes, tags: now.tags, repos: now.repos }).toStrictEqual(before);
    expect(now.branches).toBe(before.branches);
    expect(now.stashes).toBe(before.stashes);
    expect(now.tags).toBe(before.tags);
    expect(now.repos).toBe(before.repos);
  });

  it("stash actions send the entry's id; a refusal reads the list again", async () => {
    const refusal =
      "The stash list changed since it was shown: the entry shown as stash@{0} is now stash@{1}. Nothing was dropped; look at the list again.";
    const host = activeHost().on("git_stash_list", STASHES).fail("git_stash_drop", refusal);
    await actions.stashDrop(0, "a".repeat(40));
    expect(host.callsOf("git_stash_drop")).toEqual([{ path: REPO, index: 0, sha: "a".repeat(40) }]);
    expect(getState().error).toBe(refusal);
    expect(getState().stashes).toEqual(STASHES.entries);
  });

  it("a refused commit reads the branch again, so the button names where HEAD is", async () => {
    const host = activeHost().fail("git_commit", "Not committed: HEAD is on 'other' now, not on 'main' as shown.");
    getState().setBranches(["main", "other"], "main");
    getState().setStatus({ ...CLEAN, unstaged: ["a.txt"] });
    getState().setCommitMessage("msg");
    host.on("git_status", { ...CLEAN, branch: "other", unstaged: ["a.txt"] }).on("git_branch_list", BRANCHES);
    await actions.commit();
    expect(host.callsOf("git_commit")[0].branch).toBe("main");
    expect(getState().currentBranch).toBe("other");
    expect(getState().commitMessage).toBe("msg");
  });
});

describe("the repository folder moved or deleted outside", () => {
  const GONE = "Repository folder not found: /work/repo";

  it("empties what was read from it and refuses actions until the folder is back, which is looked for again", async () => {
    vi.useFakeTimers();
    try {
      const host = activeHost().on("git_stash_list", { entries: [{ index: 0, message: "m", sha: "a".repeat(40) }] });
      await refresh.refreshStatus();
      getState().setStatus({ ...CLEAN, unstaged: ["a.txt"] });
      getState().setSelectedFile("a.txt", "unstaged");
      getState().setFileDiff({ patch: "x", isBinary: false });
      host.fail("git_status", GONE);
      await refresh.refreshStatus();
      const s = getState();
      expect([s.repoFolderMissing, s.error, s.status, s.selectedFile, s.fileDiff, s.stashes, s.branches]).toEqual([
        REPO,
        GONE,
        null,
        null,
        null,
        [],
        [],
      ]);

      const before = host.calls.length;
      await actions.stageAll();
      await actions.stashPop(0, "a".repeat(40));
      expect(host.calls.length).toBe(before);

      // Still gone at the next look: nothing changes, the banner is not set again.
      getState().setError(null);
      await vi.advanceTimersByTimeAsync(refresh.FOLDER_RETRY_MS);
      expect(host.callsOf("git_status").length).toBeGreaterThan(2);
      expect(getState().error).toBeNull();

      host.on("git_status", { ...CLEAN, unstaged: ["a.txt"] }).on("app_watch_repo", null);
      getState().setError(GONE);
      await vi.advanceTimersByTimeAsync(refresh.FOLDER_RETRY_MS);
      expect(getState().repoFolderMissing).toBeNull();
      expect(getState().error).toBeNull();
      expect(getState().status?.unstaged).toEqual(["a.txt"]);
      expect(getState().stashes).toHaveLength(1);
      expect(host.callsOf("app_watch_repo").at(-1)).toEqual({ path: REPO });
    } finally {
      vi.useRealTimers();
    }
  });

  it("opening another repository ends it", async () => {
    activeHost().fail("git_status", GONE);
    await refresh.refreshStatus();
    expect(getState().repoFolderMissing).toBe(REPO);
    getState().addRepo("/work/other");
    expect(getState().repoFolderMissing).toBeNull();
  });
});

describe("what was shown", () => {
  it("an amend names the last commit and branch; refused, the screen is read again", async () => {
    const host = activeHost()
      .on("git_log", { entries: [{ sha: "abcdef1234567", subject: "Last one" }] })
      .on("git_branch_list", { branches: ["main"], current: "main" });
    const target = await actions.amendTarget(REPO);
    expect(target).toEqual({ sha: "abcdef1234567", subject: "Last one", branch: "main" });
    host.fail("git_commit_amend", "Not amended: the last commit is now 1234567");
    await actions.amendCommit(undefined, target!);
    expect(host.callsOf("git_commit_amend")).toEqual([{ path: REPO, branch: "main", head: "abcdef1234567" }]);
    expect(getState().error).toBe("Not amended: the last commit is now 1234567");
    const after = host.names().slice(host.names().indexOf("git_commit_amend") + 1);
    expect(after).toEqual(expect.arrayContaining(["git_status", "git_log", "git_branch_list"]));
  });

  it("a listed tag or branch deleted outside is named, and its list read again", async () => {
    const host = activeHost().fail("git_tag_delete", "error: tag 'v1' not found.").on("git_tag_list", { entries: [] });
    getState().setTags([{ name: "v1" }]);
    await actions.deleteTag("v1");
    expect(getState().error).toBe("Tag 'v1' was deleted outside the program.");
    expect(getState().tags).toEqual([]);

    host.fail("git_branch_checkout", "Branch 'gone' was deleted outside the program.").on("git_branch_list", { branches: ["main"], current: "main" });
    await expect(actions.checkoutBranch("gone", { listed: true })).rejects.toThrow();
    expect(host.callsOf("git_branch_checkout")).toEqual([{ path: REPO, name: "gone", listed: true }]);
    // The branch list is read again, and the status with it (a switch can fail half-way).
    const after = host.names().slice(host.names().indexOf("git_branch_checkout"));
    expect(after.slice(1, 2)).toEqual(["git_branch_list"]);
    expect(after).toContain("git_status");
  });
});

describe("answers a newcomer can read", () => {
  it("Remove untracked says which repositories it kept and why, as a success", async () => {
    const summary = "Untracked files removed. Kept 'wt' (a working tree of this repository): Git never deletes a repository as untracked files.";
    activeHost().on("git_clean", { kept: ["wt"], summary });
    await actions.discardAllUntracked();
    expect(getState().toast).toBe(summary);
    expect(getState().error).toBeNull();
  });

  it("a failed stash pop shows its reason alone: the toast of an earlier success goes", async () => {
    const reason =
      "Nothing was changed and the stash entry is kept: your local changes to README.md would be overwritten by the stash. Commit or discard those changes first, then pop it again.";
    activeHost().on("git_stash_push", null).fail("git_stash_pop", reason);
    await actions.stashPush("wip");
    expect(getState().toast).toBe("Changes stashed");
    await actions.stashPop(0);
    expect(getState().error).toBe(reason);
    expect(getState().toast).toBeNull();
  });
});
