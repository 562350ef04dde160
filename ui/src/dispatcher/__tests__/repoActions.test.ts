import { describe, expect, it } from "vitest";
import { flush, installFakeHost, type FakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import * as actions from "../repoActions";

const REPO = "/work/repo";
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
    args: { path: REPO, message: "Fix it", files: [] },
    after: ["git_status", "git_log"],
    toast: "Commit created",
    fallback: "Commit failed",
  },
  pull: { run: () => actions.pull(), command: "git_pull", args: { path: REPO }, after: ["git_status"], toast: "Pull completed", fallback: "Pull failed" },
  push: { run: () => actions.push(), command: "git_push", args: { path: REPO }, after: [], toast: "Push completed", fallback: "Push failed" },
  stageFiles: { run: () => actions.stageFiles(["a"]), command: "git_add", args: { path: REPO, files: ["a"] }, after: ["git_status"], toast: "Staged", fallback: "Stage failed" },
  stageAll: { run: () => actions.stageAll(), command: "git_add", args: { path: REPO }, after: ["git_status"], toast: "All changes staged", fallback: "Stage all failed" },
  unstageFiles: { run: () => actions.unstageFiles(["a"]), command: "git_reset", args: { path: REPO, files: ["a"] }, after: ["git_status"], toast: "Unstaged", fallback: "Unstage failed" },
  discardAllUnstaged: { run: () => actions.discardAllUnstaged(), command: "git_restore_all", args: { path: REPO }, after: ["git_status"], toast: "Unstaged changes discarded", fallback: "Discard failed" },
  discardAllUntracked: { run: () => actions.discardAllUntracked(), command: "git_clean", args: { path: REPO }, after: ["git_status"], toast: "Untracked files removed", fallback: "Clean failed" },
  stashPush: { run: () => actions.stashPush(), command: "git_stash_push", args: { path: REPO }, after: ["git_status", "git_stash_list"], toast: "Changes stashed", fallback: "Stash failed" },
  stashPop: { run: () => actions.stashPop(1), command: "git_stash_pop", args: { path: REPO, index: 1 }, after: ["git_status", "git_stash_list"], toast: "Stash applied", fallback: "Stash pop failed" },
  stashApply: { run: () => actions.stashApply(0), command: "git_stash_apply", args: { path: REPO, index: 0 }, after: ["git_status"], toast: "Stash applied (kept in list)", fallback: "Stash apply failed" },
  stashDrop: { run: () => actions.stashDrop(2), command: "git_stash_drop", args: { path: REPO, index: 2 }, after: ["git_stash_list"], toast: "Stash dropped", fallback: "Stash drop failed" },
  createTag: { run: () => actions.createTag(" v1 ", "msg"), command: "git_tag_create", args: { path: REPO, name: "v1", message: "msg" }, after: ["git_tag_list"], toast: "Tag  v1  created", fallback: "Tag creation failed" },
  deleteTag: { run: () => actions.deleteTag("v1"), command: "git_tag_delete", args: { path: REPO, name: "v1" }, after: ["git_tag_list"], toast: "Tag v1 deleted", fallback: "Tag deletion failed" },
  deleteBranch: { run: () => actions.deleteBranch(" old ", { force: true }), command: "git_branch_delete", args: { path: REPO, name: "old", force: true }, after: ["git_branch_list"], toast: "Deleted branch old", fallback: "Delete branch failed" },
  amendCommit: { run: () => actions.amendCommit("New"), command: "git_commit_amend", args: { path: REPO, message: "New" }, after: ["git_status", "git_log"], toast: "Last commit amended", fallback: "Amend failed" },
  fixupCommit: { run: () => actions.fixupCommit("abcdef1234"), command: "git_commit_fixup", args: { path: REPO, sha: "abcdef1234" }, after: ["git_status", "git_log"], toast: "Fixup created for abcdef1", fallback: "Fixup commit failed" },
  cherryPick: { run: () => actions.cherryPick("abcdef1234"), command: "git_cherry_pick", args: { path: REPO, sha: "abcdef1234" }, after: ["git_status", "git_log"], toast: "Cherry-picked abcdef1", fallback: "Cherry-pick failed (conflicts may need manual resolution)" },
  revertCommit: { run: () => actions.revertCommit("abcdef1234"), command: "git_revert", args: { path: REPO, sha: "abcdef1234" }, after: ["git_status", "git_log"], toast: "Reverted abcdef1", fallback: "Revert failed (conflicts may need manual resolution)" },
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
  it("commits only the index and refuses when nothing is staged", async () => {
    const host = activeHost().on("git_commit", { hash: "1" });
    getState().setCommitMessage("msg");
    getState().setStatus({ ...CLEAN, unstaged: ["a"], untracked: ["secret.env"] });
    await actions.commit();
    expect(host.callsOf("git_commit")).toHaveLength(0);
    expect(getState().error).toBe(actions.NOTHING_STAGED_MESSAGE);
    getState().setCommitMessage("   ");
    getState().setStatus({ ...CLEAN, staged: ["b"] });
    await actions.commit();
    expect(host.callsOf("git_commit")).toHaveLength(0);
  });
});

describe("refreshStatus", () => {
  it("ten requests during one refresh make exactly one more", async () => {
    const host = activeHost();
    const releases: Array<() => void> = [];
    host.on("git_status", () => new Promise((resolve) => releases.push(() => resolve(CLEAN))));
    const first = actions.refreshStatus();
    for (let i = 0; i < 10; i++) void actions.refreshStatus();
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
    const pending = actions.refreshStatus();
    getState().addRepo("/work/other");
    release();
    await pending;
    expect(getState().status).toBeNull();
  });
});

describe("discardFile", () => {
  it.each([
    ["untracked", [["git_clean", { path: REPO, files: ["f"] }]]],
    ["staged", [["git_restore", { path: REPO, files: ["f"], staged: true }], ["git_restore", { path: REPO, files: ["f"] }]]],
    ["unstaged", [["git_restore", { path: REPO, files: ["f"] }]]],
  ])("%s files are discarded in the right order", async (kind, expected) => {
    const host = activeHost().on("git_clean", null).on("git_restore", null);
    getState().setSelectedFile("f", kind as never);
    await actions.discardFile("f", kind);
    expect(host.calls.filter((c) => c.name !== "git_status").map((c) => [c.name, c.args])).toEqual(expected);
    expect(getState().selectedFile).toBeNull();
    expect(getState().toast).toBe("Changes discarded");
  });

  it("a newly added staged file is unstaged and kept as untracked", async () => {
    const host = activeHost();
    host.on("git_restore", (args) =>
      args.staged ? null : Promise.reject("error: pathspec 'f' did not match any file(s) known to git"),
    );
    await actions.discardFile("f", "staged");
    expect(getState().error).toBeNull();
    expect(getState().toast).toBe("File unstaged (it is new and now untracked)");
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
  it("opens a local repository and switches to its branch", async () => {
    const host = activeHost().on("git_is_repo", { isRepo: true }).on("app_save_repos", null).on("git_branch_checkout", { name: "dev" })
      .on("app_watch_repo", null).on("git_get_remote_origin", { url: null });
    await actions.handleUrlAction({ type: "openLocalRepo", path: "/work/new", branch: "dev" });
    expect(host.callsOf("git_branch_checkout")).toEqual([{ path: "/work/new", name: "dev" }]);
    expect(getState().activeRepoPath).toBe("/work/new");
    expect(getState().toast).toBe("Opened /work/new");
  });

  it("refuses an option-like branch and asks before a web page switches branches", async () => {
    const host = activeHost().on("git_is_repo", { isRepo: true }).on("shell.dialog_ask", false);
    await actions.handleUrlAction({ type: "openLocalRepo", path: "/work/new", branch: "-f" }, { fromWeb: true });
    expect(getState().error).toBe("Invalid branch name: '-f'");
    await actions.handleUrlAction({ type: "openLocalRepo", path: "/work/new", branch: "dev" }, { fromWeb: true });
    expect(host.callsOf("shell.dialog_ask")).toHaveLength(1);
    expect(host.callsOf("git_branch_checkout")).toHaveLength(0);
    expect(getState().repos.map((r) => r.path)).toEqual([REPO]);
  });

  it("reports a folder that is not a repository and adds nothing", async () => {
    activeHost().on("git_is_repo", { isRepo: false });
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
      .on("app_set_settings", null);
    getState().setAuth("me");
    await actions.forkAndClone(url, "/work/proj", {});
    expect(host.callsOf("dev_gh_repo_fork").length > 0).toBe(forked);
    expect(host.callsOf("git_clone")[0].url).toBe(cloned);
    expect(host.callsOf("git_remote_add")).toEqual([{ path: "/work/proj", name: "upstream", url }]);
    expect(getState().toast).toBe("Repository cloned successfully");
  });
});
