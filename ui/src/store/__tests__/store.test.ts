import { describe, expect, it, vi } from "vitest";
import { flush, installFakeHost } from "../../test/fakeHost";
import { defaultExternalTools } from "../defaults";
import { dispatcher } from "../../dispatcher";
import { saveRepoList } from "../../dispatcher/repoListSave";
import { applyLoadedState } from "../repoList";
import { keepUnchanged } from "../keepUnchanged";
import { dispatcherState, getState, recencyOrder, repoDisplayName, resetStore, useStore } from "../store";
import type { RepoEntry } from "../types";

describe("panel size setters", () => {
  it.each<[string, (n: number) => void, () => number, number, number]>([
    ["sidebar above its maximum", (n) => getState().setSidebarWidth(n), () => getState().sidebarWidth, 500, 420],
    ["sidebar below its minimum", (n) => getState().setSidebarWidth(n), () => getState().sidebarWidth, 10, 180],
    ["terminal below its minimum", (n) => getState().setTerminalHeight(n), () => getState().terminalHeight, 90, 120],
    ["right rail one below", (n) => getState().setRightRailWidth(n), () => getState().rightRailWidth, 159, 160],
    ["file list above", (n) => getState().setFileListWidth(n), () => getState().fileListWidth, 481, 480],
    ["fractional drag lands on a whole pixel", (n) => getState().setSidebarWidth(n), () => getState().sidebarWidth, 300.6, 301],
  ])("%s", (_label, set, read, value, expected) => {
    set(value);
    expect(read()).toBe(expected);
  });
});

describe("repository list setters", () => {
  it("adding a known path only refreshes its time and makes it active", () => {
    getState().addRepo("/work/a");
    getState().addRepo("/work/b");
    const before = getState().repos.map((r) => r.path);
    getState().addRepo("/work/a");
    expect(getState().repos.map((r) => r.path)).toEqual(before);
    expect(getState().activeRepoPath).toBe("/work/a");
    getState().addRepo("/work/A");
    expect(getState().repos).toHaveLength(3);
  });

  it("removing the active repository leaves none active; removing another keeps it", () => {
    getState().addRepo("/a");
    getState().addRepo("/b");
    getState().removeRepo("/a");
    expect(getState().activeRepoPath).toBe("/b");
    getState().removeRepo("/b");
    expect(getState().activeRepoPath).toBeNull();
  });

  it("recency order puts pinned first, newest first, ties in stored order", () => {
    const entry = (path: string, pinned: boolean, at: string | null): RepoEntry => ({ path, name: path, pinned, lastOpenedAt: at }) as RepoEntry;
    const order = recencyOrder([
      entry("old-pinned", true, "2026-01-01T00:00:00Z"),
      entry("new", false, "2026-12-01T00:00:00Z"),
      entry("never-a", false, null),
      entry("new-pinned", true, "2026-06-01T00:00:00Z"),
      entry("never-b", false, null),
    ]).map((r) => r.path);
    expect(order).toEqual(["new-pinned", "old-pinned", "new", "never-a", "never-b"]);
  });

  it("names a repository by its last path component, also with a trailing slash", () => {
    getState().addRepo("C:\\work\\demo");
    getState().addRepo("/home/u/proj/");
    const [a, b] = getState().repos;
    expect(a.name).toBe("demo");
    expect(repoDisplayName(b)).toBe("proj");
  });

  it("a pull number of null forces owner and repository to null", () => {
    getState().setActivePull(null, "o", "r");
    expect([getState().activePullOwner, getState().activePullRepo]).toEqual([null, null]);
    getState().setAuthDialogStatus("x");
    expect(getState().authDialog).toBeNull();
    getState().setShowCloneDialog(false, "https://example.invalid/x");
    expect(getState().cloneDialogUrl).toBe("");
  });
});

describe("applyLoadedState", () => {
  it("fills the store from the host records with the load fallbacks", () => {
    applyLoadedState(
      [
        { path: "/r/one", notificationsEnabled: null },
        { path: "/r/two", pinned: true, notificationsEnabled: false },
      ],
      {
        theme: "dark",
        sidebarWidth: 1000,
        terminalShell: "",
        hotkeyShowApp: "",
        terminalShellPath: "",
        externalTools: [],
        backgroundFetchIntervalMin: 30,
      },
      true,
    );
    const s = getState();
    expect(s.repos.map((r) => [r.name, r.pinned, r.notificationsEnabled, r.isFetching])).toEqual([
      ["one", false, true, false],
      ["two", true, false, false],
    ]);
    expect(s.theme).toBe("dark");
    expect(s.sidebarWidth).toBe(420);
    expect(s.terminalShell).toBe("powershell");
    expect(s.hotkeyShowApp).toBe("Ctrl+Alt+G");
    expect(s.terminalShellPath).toBe("");
    expect(s.externalTools).toEqual(defaultExternalTools());
    expect(s.backgroundFetchIntervalMin).toBe(30);
    expect(s.themePreset).toBe("github-dark");
    expect(s.explorerMenuEnabled).toBe(true);
  });
});

describe("saveRepoList", () => {
  it("sends exactly the nine host keys of every entry", async () => {
    const host = installFakeHost().on("app_save_repos", null);
    getState().addRepo("/r/x");
    getState().updateRepoMetrics("/r/x", { dirty: true, currentBranch: "main" });
    await saveRepoList();
    const [entry] = host.callsOf("app_save_repos")[0].repos as Array<Record<string, unknown>>;
    expect(Object.keys(entry).sort()).toEqual([
      "aheadCount",
      "behindCount",
      "ciRuns",
      "githubFullName",
      "lastFetchedAt",
      "lastOpenedAt",
      "notificationsEnabled",
      "path",
      "pinned",
    ]);
  });

  it("never lets an older list land after a newer one", async () => {
    const host = installFakeHost();
    const pending: Array<() => void> = [];
    host.on("app_save_repos", () => new Promise<null>((resolve) => pending.push(() => resolve(null))));
    getState().addRepo("/a");
    const first = saveRepoList();
    getState().addRepo("/b");
    const second = saveRepoList();
    getState().addRepo("/c");
    const third = saveRepoList();
    expect(host.callsOf("app_save_repos")).toHaveLength(1);
    pending.shift()!();
    await first;
    await flush();
    expect(host.callsOf("app_save_repos")).toHaveLength(2);
    pending.shift()!();
    await Promise.all([second, third]);
    const saved = host.callsOf("app_save_repos").map((a) => (a.repos as Array<{ path: string }>).map((r) => r.path));
    expect(saved).toEqual([["/a"], ["/a", "/b", "/c"]]);
  });
});

describe("resetStore", () => {
  it("stops the dispatcher's timers and releases a caller waiting on a status refresh", async () => {
    vi.useFakeTimers();
    let answerStatus!: (status: unknown) => void;
    const host = installFakeHost()
      .on("git_status", () => new Promise((resolve) => (answerStatus = resolve)))
      .on("app_set_settings", null)
      .on("app_save_repos", null)
      .on("git_fetch", null)
      .on("github_list_notifications", { unreadCount: 0, notifications: [] });
    getState().addRepo("/work/repo");
    getState().setAuth("octo");
    dispatcher.startNotificationPolling();
    dispatcher.startBackgroundFetch();
    dispatcher.resizeSidebar(10);
    dispatcher.storeDefaultCloneDir("/work/clones/repo");
    void dispatcher.refreshStatus();
    let released = false;
    void dispatcher.refreshStatus().then(() => (released = true));
    await flush();
    const before = host.calls.length;

    resetStore();
    // The same repository and sign-in in the fresh state: only a timer of the old
    // state could still ask the host anything.
    getState().addRepo("/work/repo");
    getState().setAuth("octo");
    vi.advanceTimersByTime(60 * 60_000);
    await flush();

    expect(released).toBe(true);
    expect(host.calls.slice(before).map((c) => c.name)).toEqual([]);
    expect(dispatcherState().statusInFlight).toBe(0);
    answerStatus({ branch: "main", staged: [], unstaged: [], untracked: [] });
    await flush();
    // The old request's end neither counts against the fresh state nor starts another.
    expect(dispatcherState().statusInFlight).toBe(0);
    expect(host.names().filter((n) => n === "git_status")).toHaveLength(1);
  });
});

describe("commit summaries by repository", () => {
  it("keeps the summary typed for each repository and gives it back, whatever opens the other", () => {
    const s = getState;
    s().addRepo("/a");
    s().setCommitMessage("Message for A");
    s().addRepo("/b");
    expect(s().commitMessage).toBe("");
    s().setCommitMessage("For B");
    s().setActiveRepo("/a");
    expect(s().commitMessage).toBe("Message for A");
    s().addRepo("/b");
    expect(s().commitMessage).toBe("For B");
    // Emptied in B: nothing is given back later.
    s().setCommitMessage("");
    s().setActiveRepo("/a");
    s().setActiveRepo("/b");
    expect(s().commitMessage).toBe("");
    // A repository removed from the list takes its summary with it, and no repository
    // on screen shows none.
    s().removeRepo("/a");
    s().addRepo("/a");
    expect(s().commitMessage).toBe("");
    s().setCommitMessage("typed");
    s().removeRepo("/a");
    expect(s().activeRepoPath).toBeNull();
    expect(s().commitMessage).toBe("");
    expect(s().commitDrafts).toEqual({});
  });
});

describe("answers read again", () => {
  const STATUS = { branch: "main", staged: ["a.txt"], unstaged: ["b.txt", "c.txt"], untracked: [], conflicted: [], operation: null };
  // A fresh copy, as every answer of the host is.
  const fresh = <T>(value: T): T => JSON.parse(JSON.stringify(value)) as T;

  it.each<[string, () => void]>([
    ["an equal status", () => getState().setStatus(fresh(STATUS))],
    [
      "an equal diff",
      () =>
        getState().setFileDiff({ patch: "@@ -1 +1 @@\n-a\n+b\n", isBinary: false, truncated: { shownLines: 1, totalLines: 9, partialHunk: false } }),
    ],
    ["equal branches", () => getState().setBranches(["main", "dev"], "main")],
    ["equal stashes and tags", () => (getState().setStashes([{ index: 0, message: "WIP" }]), getState().setTags([{ name: "v1" }]))],
    ["equal repository metrics", () => getState().updateRepoMetrics("/r", { aheadCount: 1, currentBranch: "main" })],
    ["the busy flag as it is", () => getState().setGitOpLoading(false)],
    ["the dispatcher's book-keeping as it is", () => getState().setDispatcherState({ statusInFlight: 0 })],
  ])("%s notifies no view", (_name, again) => {
    getState().addRepo("/r");
    again();
    const before = getState();
    const heard = vi.fn();
    const stop = useStore.subscribe(heard);
    again();
    stop();
    expect(heard).not.toHaveBeenCalled();
    expect(getState()).toBe(before);
  });

  it("a changed answer keeps every part that did not change", () => {
    getState().setStatus(STATUS);
    const before = getState().status!;
    getState().setStatus({ ...fresh(STATUS), untracked: ["new.txt"] });
    const after = getState().status!;
    expect(after).not.toBe(before);
    expect(after.untracked).toEqual(["new.txt"]);
    expect([after.staged, after.unstaged, after.conflicted]).toEqual([before.staged, before.unstaged, before.conflicted]);
    expect(after.staged).toBe(before.staged);
    expect(after.unstaged).toBe(before.unstaged);

    getState().setStashes([
      { index: 0, message: "new" },
      { index: 1, message: "old" },
    ]);
    const stashes = getState().stashes;
    getState().setStashes([
      { index: 0, message: "newer" },
      { index: 1, message: "old" },
    ]);
    expect(getState().stashes[0]).toEqual({ index: 0, message: "newer" });
    expect(getState().stashes[1]).toBe(stashes[1]);
  });

  it.each<[string, unknown, unknown]>([
    ["an item more", ["a"], ["a", "b"]],
    ["an item less", ["a", "b"], ["a"]],
    ["a key more", { a: 1 }, { a: 1, b: undefined }],
    ["a key less", { a: 1, b: undefined }, { a: 1 }],
    ["null for a list", ["a"], null],
    ["another order", ["a", "b"], ["b", "a"]],
  ])("%s is a change", (_name, prev, next) => {
    expect(keepUnchanged(prev, next)).toStrictEqual(next);
    expect(keepUnchanged(prev, next)).not.toBe(prev);
  });
});
