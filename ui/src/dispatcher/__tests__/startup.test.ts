import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { flush, installFakeHost, type FakeHost } from "../../test/fakeHost";
import { latestChangelogSection } from "../../lib/changelog";
import { getState } from "../../store/store";
import {
  BROWSER_ONLY_MESSAGE,
  FIRST_RENDER_WAIT_MS,
  initialize,
  refreshAllRepos,
  refreshRepo,
  startBackgroundFetch,
  startNotificationPolling,
  stateLoadedOrLate,
} from "../startup";

function hostWithState(overrides: { repos?: unknown[]; settings?: Record<string, unknown>; username?: string | null } = {}): FakeHost {
  return installFakeHost()
    .on("app_get_repos", { repos: overrides.repos ?? [{ path: "/r/one" }] })
    .on("app_get_settings", {
      theme: "dark",
      onboardingCompleted: true,
      lastSeenWhatsNewVersion: latestChangelogSection()?.version,
      ...overrides.settings,
    })
    .on("auth_get_token", { username: overrides.username ?? null })
    .on("app_get_explorer_menu", { enabled: false })
    .on("app_set_theme", null)
    .on("app_take_pending_action", null)
    .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] });
}

describe("initialize", () => {
  it("outside the desktop shell shows the browser-only message and calls nothing", async () => {
    await initialize();
    expect(getState().error).toBe(BROWSER_ONLY_MESSAGE);
  });

  it("loads the four records, applies them and takes the pending action once", async () => {
    const host = hostWithState({ username: "octo" }).on("app_take_pending_action", { type: "oauth", code: "c", state: "s" });
    host.on("github_list_notifications", { unreadCount: 0, notifications: [] });
    await initialize();
    expect(host.names().slice(0, 4).sort()).toEqual(["app_get_explorer_menu", "app_get_repos", "app_get_settings", "auth_get_token"]);
    expect(getState().repos.map((r) => r.path)).toEqual(["/r/one"]);
    expect(getState().username).toBe("octo");
    expect(document.documentElement.dataset.theme).toBe("github-dark");
    expect(host.callsOf("app_set_theme")).toEqual([{ theme: "dark" }]);
    expect([...host.listeners.keys()]).toEqual(["repo-changed", "url-action", "cli-action", "tray-action"]);
    expect(getState().toast).toBe("OAuth callback received");
    await initialize();
    expect(host.callsOf("app_take_pending_action")).toHaveLength(1);
  });

  it("a failed load shows the host's text and starts nothing", async () => {
    const host = hostWithState().fail("app_get_settings", "settings.json: permission denied");
    await initialize();
    expect(getState().error).toBe("settings.json: permission denied");
    expect(host.callsOf("app_take_pending_action")).toHaveLength(0);
    expect([...host.listeners.values()].every((set) => set.size === 0)).toBe(true);
  });

  it.each([
    [
      "first start with no repositories opens onboarding only",
      { repos: [], settings: { onboardingCompleted: false, lastSeenWhatsNewVersion: "" } },
      true,
      false,
    ],
    ["a changed changelog heading opens What's New", { settings: { lastSeenWhatsNewVersion: "old" } }, false, true],
    ["an acknowledged heading opens neither", {}, false, false],
  ])("%s", async (_label, state, onboarding, whatsNew) => {
    hostWithState(state as never);
    await initialize();
    expect([getState().showOnboarding, getState().showWhatsNew]).toEqual([onboarding, whatsNew]);
  });

  it("holds an event that arrives while the state loads and handles it afterwards", async () => {
    const host = hostWithState();
    let releaseRepos!: () => void;
    host.on("app_get_repos", () => new Promise((resolve) => (releaseRepos = () => resolve({ repos: [] }))));
    const started = initialize();
    await flush();
    host.emit("tray-action", "settings");
    expect(getState().showSettings).toBe(false);
    releaseRepos();
    await started;
    expect(getState().showSettings).toBe(true);
  });

  it("a link that started the program asks before its branch switch, even for a listed repository", async () => {
    const host = hostWithState()
      .on("app_take_pending_action", { type: "openLocalRepo", path: "/r/one", branch: "dev" })
      .on("shell.dialog_ask", false)
      .on("git_branch_checkout", { name: "dev" });
    await initialize();
    await flush();
    expect(host.callsOf("shell.dialog_ask")).toEqual([
      { title: "Open repository", message: "Open /r/one and switch to branch 'dev'?", kind: "warning" },
    ]);
    expect(host.callsOf("git_branch_checkout")).toEqual([]);
    expect(host.names().filter((n) => n.startsWith("git_"))).toEqual([]);
  });

  it("a stored show-app key without a modifier is named at start", async () => {
    hostWithState({ settings: { hotkeyShowApp: " A " } });
    await initialize();
    expect(getState().toast).toBe("Show-app hot key ignored. A hot key needs Ctrl, Alt, Shift or Super: A");
  });

  it("a command-line action is handled once: its kept copy is taken, and not replayed at start", async () => {
    const action = { type: "oauth", code: "c", state: "s" };
    const host = hostWithState();
    let kept: unknown = action;
    host.on("app_take_pending_action", () => {
      const value = kept;
      kept = null;
      return value;
    });
    let releaseRepos!: () => void;
    host.on("app_get_repos", () => new Promise((resolve) => (releaseRepos = () => resolve({ repos: [] }))));
    const started = initialize();
    await flush();
    host.emit("cli-action", action);
    releaseRepos();
    await started;
    await flush();
    expect(getState().toast).toBe("OAuth callback received");
    // One take drains the slot after the event; the start-up take finds it empty
    // or recognises the same action, so the action ran once.
    expect(getState().toastSeq).toBe(1);
  });
});

describe("the first frame's wait for the loaded state", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("ends once the loaded repositories and the user's theme are in place, before its limit", async () => {
    let answer!: (value: unknown) => void;
    // Not the store's default: a frame drawn before the settings would be dark.
    hostWithState({ settings: { theme: "light" } }).on("app_get_repos", () => new Promise((resolve) => (answer = resolve)));
    let seen: { repos: string[]; theme: string } | null = null;
    const waited = stateLoadedOrLate().then(() => {
      seen = { repos: getState().repos.map((r) => r.path), theme: getState().resolvedTheme };
    });
    void initialize();
    await flush();
    expect(seen).toBeNull();
    answer({ repos: [{ path: "/r/one" }] });
    await waited;
    expect(seen).toEqual({ repos: ["/r/one"], theme: "light" });
  });

  it.each([
    ["a host that does not answer", () => new Promise(() => undefined), false],
    ["a failed load", () => Promise.reject("repos.json: permission denied"), true],
  ])("ends for %s, at its limit at the latest", async (_label, repos, atOnce) => {
    hostWithState().on("app_get_repos", repos);
    let ended = false;
    void stateLoadedOrLate().then(() => (ended = true));
    void initialize();
    await vi.advanceTimersByTimeAsync(FIRST_RENDER_WAIT_MS - 1);
    expect(ended).toBe(atOnce);
    await vi.advanceTimersByTimeAsync(1);
    expect(ended).toBe(true);
  });
});

describe("the stored sign-in at start", () => {
  /** A host whose sign-in lookup answers only when released, opening /r/one from the command line. */
  function hostWithSlowSignIn() {
    let release!: (username: string | null) => void;
    const host = hostWithState({ repos: [{ path: "/r/one" }] })
      .on("auth_get_token", () => new Promise((resolve) => (release = (username) => resolve({ username }))))
      // Writing the theme back is slow too: the opening does not wait for it either.
      .on("app_set_theme", () => new Promise(() => undefined))
      .on("app_take_pending_action", { type: "openLocalRepo", path: "/r/one" })
      .on("git_is_repo", { isRepo: true })
      .on("app_save_repos", null)
      .on("app_watch_repo", null)
      .on("git_log", { entries: [] })
      .on("git_branch_list", { branches: [], current: "main" })
      .on("git_get_remote_origin", { url: "https://github.com/octo/one.git" })
      .on("github_list_prs", { pulls: [] })
      .on("git_stash_list", { stashes: [] })
      .on("git_tag_list", { tags: [] })
      .on("github_list_notifications", { unreadCount: 3, notifications: [] });
    return { host, release: (username: string | null) => release(username) };
  }

  it("the repository opens while the lookup is pending; the signed-in state follows when it answers", async () => {
    const { host, release } = hostWithSlowSignIn();
    await initialize();
    await flush();
    expect(getState().activeRepoPath).toBe("/r/one");
    expect(host.callsOf("git_log")).toHaveLength(1);
    expect(getState().username).toBeNull();
    expect(host.callsOf("github_list_notifications")).toHaveLength(0);
    const pullsBefore = host.callsOf("github_list_prs").length;

    release("octo");
    await flush();
    expect(getState().username).toBe("octo");
    expect(host.callsOf("github_list_notifications")).toHaveLength(1);
    expect(getState().unreadNotifications).toBe(3);
    // The pull requests are asked again now that the host holds the token.
    expect(host.callsOf("github_list_prs")).toHaveLength(pullsBefore + 1);
  });

  it.each([
    ["a stored sign-in that finds nobody leaves the state signed out", null, null, null],
    ["a sign-in the user completed meanwhile wins over a late lookup", "mona", null, "mona"],
  ])("%s", async (_label, signedInMeanwhile, stored, expected) => {
    const { host, release } = hostWithSlowSignIn();
    await initialize();
    if (signedInMeanwhile) getState().setAuth(signedInMeanwhile);
    release(stored);
    await flush();
    expect(getState().username).toBe(expected);
    if (!signedInMeanwhile) expect(host.callsOf("github_list_notifications")).toHaveLength(0);
  });
});

describe("repo-changed debounce", () => {
  it("collapses a burst into one status refresh 1,200 ms after the last event, and ignores events while off", async () => {
    vi.useFakeTimers();
    const host = hostWithState();
    await initialize();
    getState().setActiveRepo("/r/one");
    const before = host.callsOf("git_status").length;
    host.emit("repo-changed", null);
    await vi.advanceTimersByTimeAsync(1000);
    host.emit("repo-changed", null);
    await vi.advanceTimersByTimeAsync(1199);
    expect(host.callsOf("git_status").length).toBe(before);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf("git_status").length).toBe(before + 1);
    getState().setAutoRefreshOnChange(false);
    host.emit("repo-changed", null);
    await vi.advanceTimersByTimeAsync(5000);
    expect(host.callsOf("git_status").length).toBe(before + 1);
  });
});

describe("what a repository change reloads", () => {
  const change = (kinds: Partial<Record<"files" | "index" | "refs" | "operation", boolean>>) => ({
    files: false,
    index: false,
    refs: false,
    operation: false,
    ...kinds,
  });

  async function started() {
    vi.useFakeTimers();
    const host = hostWithState().on("git_log", { entries: [], walk: "w" });
    await initialize();
    getState().setActiveRepo("/r/one");
    await vi.advanceTimersByTimeAsync(0);
    const counts = () => ({
      status: host.callsOf("git_status").length,
      log: host.callsOf("git_log").length,
      files: getState().filesChangedOutside,
    });
    return { host, counts, before: counts() };
  }

  it.each([
    ["git add outside: the status only", change({ index: true }), 250, { status: 1, log: 0, files: 0 }],
    ["a commit or branch outside: the status and the history", change({ refs: true, index: true }), 250, { status: 1, log: 1, files: 0 }],
    ["a merge begun outside: the status", change({ operation: true }), 250, { status: 1, log: 0, files: 0 }],
    ["a file saved outside: the status and the files, once the burst settles", change({ files: true }), 1200, { status: 1, log: 0, files: 1 }],
    ["a report naming nothing: everything", null, 1200, { status: 1, log: 1, files: 1 }],
  ])("%s", async (_name, payload, wait, expected) => {
    const { host, counts, before } = await started();
    host.emit("repo-changed", payload);
    await vi.advanceTimersByTimeAsync(wait - 1);
    expect(counts()).toEqual(before);
    await vi.advanceTimersByTimeAsync(1);
    const after = counts();
    expect({ status: after.status - before.status, log: after.log - before.log, files: after.files - before.files }).toEqual(expected);
  });

  it("gathers the kinds of a burst into one reload", async () => {
    const { host, counts, before } = await started();
    host.emit("repo-changed", change({ refs: true }));
    await vi.advanceTimersByTimeAsync(100);
    host.emit("repo-changed", change({ files: true }));
    await vi.advanceTimersByTimeAsync(1200);
    const after = counts();
    expect([after.status - before.status, after.log - before.log, after.files - before.files]).toEqual([1, 1, 1]);
  });

  it("the window getting the focus back reads everything again", async () => {
    const { counts, before } = await started();
    window.dispatchEvent(new Event("focus"));
    window.dispatchEvent(new Event("focus"));
    await vi.advanceTimersByTimeAsync(250);
    const after = counts();
    expect([after.status - before.status, after.log - before.log, after.files - before.files]).toEqual([1, 1, 1]);
  });

  it("a history read again that finds the same commits keeps the list held", async () => {
    const { host } = await started();
    const entry = { sha: "a".repeat(40), subject: "s", author: "A", date: "d", parents: [] };
    // Each answer a new object, as the host's answers are.
    host.on("git_log", () => ({ entries: [{ ...entry }], walk: "w" }));
    host.emit("repo-changed", change({ refs: true }));
    await vi.advanceTimersByTimeAsync(250);
    const held = getState().commitLog;
    expect(held).toHaveLength(1);
    host.emit("repo-changed", change({ refs: true }));
    await vi.advanceTimersByTimeAsync(250);
    expect(host.callsOf("git_log").length).toBeGreaterThanOrEqual(2);
    expect(getState().commitLog).toBe(held);
  });
});

describe("notification polling", () => {
  function notifications(unread: number, repo = "o/r") {
    return {
      unreadCount: unread,
      notifications: Array.from({ length: unread }, () => ({ unread: true, repo })),
    };
  }

  it("ticks at once and every 60 s, announcing only counts above the last announced", async () => {
    vi.useFakeTimers();
    const host = installFakeHost().on("shell.notification_is_permission_granted", true).on("shell.notification_send", null);
    getState().setAuth("octo");
    getState().setNotificationSoundEnabled(false);
    const sequence = [0, 3, 2, 3, 4, 1];
    let i = 0;
    host.on("github_list_notifications", () => notifications(sequence[i++]));
    startNotificationPolling();
    for (let n = 1; n < sequence.length; n++) await vi.advanceTimersByTimeAsync(60_000);
    await flush();
    expect(host.callsOf("github_list_notifications")).toHaveLength(6);
    expect(host.callsOf("shell.notification_send").map((a) => a.body)).toEqual(["3 unread GitHub notifications", "4 unread GitHub notifications"]);
    expect(getState().unreadNotifications).toBe(1);
  });

  it("counts muted repositories in the badge but does not announce them; signed out sets 0", async () => {
    vi.useFakeTimers();
    const host = installFakeHost()
      .on("shell.notification_is_permission_granted", true)
      .on("shell.notification_send", null)
      .on("github_list_notifications", notifications(1, "Muted/Repo"));
    getState().setAuth("octo");
    getState().addRepo("/m");
    getState().updateRepoMetrics("/m", { notificationsEnabled: false, githubFullName: "muted/repo" });
    startNotificationPolling();
    await flush();
    expect(getState().unreadNotifications).toBe(1);
    expect(host.callsOf("shell.notification_send")).toHaveLength(0);
    getState().setAuth(null);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(getState().unreadNotifications).toBe(0);
    expect(host.callsOf("github_list_notifications")).toHaveLength(1);
  });
});

describe("background refresh", () => {
  it.each([
    [0, 15 * 60_000],
    [30, 1_800_000],
  ])("interval setting %i ticks after %i ms, not at once", async (minutes, ms) => {
    vi.useFakeTimers();
    const host = installFakeHost();
    getState().setBackgroundFetchIntervalMin(minutes);
    getState().addRepo("/r");
    host.on("git_fetch", null).on("git_remote_ahead", { ahead: null, behind: null }).on("app_save_repos", null);
    startBackgroundFetch();
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(host.callsOf("git_fetch")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf("git_fetch")).toHaveLength(1);
  });

  it("refreshRepo announces behind and ahead counts and a failed CI run once", async () => {
    const host = installFakeHost()
      .on("git_fetch", null)
      .on("git_remote_ahead", { ahead: 1, behind: 2 })
      .on("git_status", { branch: "main", staged: [], unstaged: ["a"], untracked: [] })
      .on("git_branch_list", { branches: ["main"], current: "main" })
      .on("git_get_remote_origin", { url: "git@github.com:o/r.git" })
      .on("github_list_runs", {
        runs: [
          {
            id: "9",
            status: "completed",
            conclusion: "failure",
            workflow: "CI",
            title: "Fix",
            createdAt: "",
            url: "https://github.com/o/r/actions/runs/9",
            headSha: "",
            headBranch: "",
          },
        ],
      })
      .on("app_save_repos", null)
      .on("shell.notification_is_permission_granted", true)
      .on("shell.notification_send", null);
    getState().setAuth("octo");
    getState().addRepo("/work/demo");
    await refreshRepo("/work/demo", { notify: true });
    await refreshRepo("/work/demo", { notify: true });
    const entry = getState().repos[0];
    expect(entry).toMatchObject({
      aheadCount: 1,
      behindCount: 2,
      dirty: true,
      currentBranch: "main",
      upstreamBranch: "origin/main",
      githubFullName: "o/r",
      isFetching: false,
    });
    expect(getState().toast).toBe("demo: 2 commit(s) behind, 1 unpushed commit(s)");
    const bodies = host.callsOf("shell.notification_send").map((a) => a.body);
    expect(bodies.filter((b) => String(b).startsWith("demo: CI failed"))).toEqual(["demo: CI failed (Fix) — https://github.com/o/r/actions/runs/9"]);
  });

  it("refreshes at most three repositories at a time and saves the list once", async () => {
    const host = installFakeHost().on("git_remote_ahead", { ahead: null, behind: null }).on("app_save_repos", null);
    const releases: Array<() => void> = [];
    let inFlight = 0;
    let most = 0;
    host.on("git_fetch", () => {
      inFlight++;
      most = Math.max(most, inFlight);
      return new Promise((resolve) =>
        releases.push(() => {
          inFlight--;
          resolve(null);
        }),
      );
    });
    for (const p of ["/a", "/b", "/c", "/d"]) getState().addRepo(p);
    const done = refreshAllRepos({});
    while (host.callsOf("git_fetch").length < 4 || releases.length > 0) {
      await flush();
      releases.shift()?.();
    }
    await done;
    expect(most).toBe(3);
    expect(host.callsOf("app_save_repos")).toHaveLength(1);
  });
});
