// The front end's life cycle: start-up, the two background timers (notification
// polling and background refresh), the settings writes that steer them, onboarding
// and What's New, and navigation to the Radazaru area.

import { failureText, invokeCommand, isDesktopShell, listenEvent } from "../bridge/bridge";
import { shellNotification } from "../bridge/shell";
import { latestChangelogSection } from "../lib/changelog";
import { hotkeyWithoutModifierText, lacksModifier } from "../lib/hotkeyGrammar";
import { parseGitHubRemote } from "../lib/github";
import { traceStart } from "../lib/startTrace";
import { applyLoadedState } from "../store/repoList";
import { dispatcherState, getState, repoNameFromPath, setDispatcherState } from "../store/store";
import type { HostRepoEntry, HostSettings, PendingAction, RadazaruTab, RepoCiRun } from "../store/types";
import { applyTheme } from "./appearance";
import { refreshCommitLog } from "./history";
import { refreshPullRequests, refreshStatus, syncRepoWatcher, upstreamName } from "./refresh";
import { handleUrlAction, pullActiveRepo } from "./repoActions";
import { saveRepoList } from "./repoListSave";

export const BROWSER_ONLY_MESSAGE = "Running in browser only — start the desktop shell with: scripts/run";

const NOTIFICATION_INTERVAL_MS = 60_000;
/** How long a burst of work-tree changes is let settle before the status is read. */
const REPO_CHANGE_DEBOUNCE_MS = 1_200;
/**
 * The same for a change of Git's own state (a commit, `git add`, a branch deleted in a
 * terminal) and for the window coming back: the host already spaces its reports, and
 * what the screen shows of Git must follow within about a second.
 */
export const GIT_CHANGE_DEBOUNCE_MS = 250;

/** What a repository change touched, as the watch reports it. */
export interface RepoChange {
  files: boolean;
  index: boolean;
  refs: boolean;
  operation: boolean;
}

const EVERYTHING: RepoChange = { files: true, index: true, refs: true, operation: true };
const NOTHING: RepoChange = { files: false, index: false, refs: false, operation: false };

/** The change a report names; a report that names nothing (an older host) may have touched anything. */
function changeOf(payload: unknown): RepoChange {
  if (!payload || typeof payload !== "object") return EVERYTHING;
  const p = payload as Partial<Record<keyof RepoChange, unknown>>;
  return { files: p.files === true, index: p.index === true, refs: p.refs === true, operation: p.operation === true };
}

const merged = (a: RepoChange, b: RepoChange): RepoChange => ({
  files: a.files || b.files,
  index: a.index || b.index,
  refs: a.refs || b.refs,
  operation: a.operation || b.operation,
});

/**
 * Reloads what a change touched: the status always (the Changes list, the operation
 * banner, and through it branches, stashes, tags and the dashboard card); the history
 * (and the fixup list drawn from it) when refs moved; the Overview's files when the work
 * tree changed.
 */
function applyRepoChange(change: RepoChange): void {
  if (!getState().activeRepoPath) return;
  void refreshStatus();
  if (change.refs) void refreshCommitLog({ sameKept: true });
  if (change.files) getState().noteFilesChangedOutside();
}

/** Gathers changes until the burst settles, then reloads what they touched once. */
function scheduleRepoChange(change: RepoChange): void {
  const gathered = merged(dispatcherState().repoChangePending ?? NOTHING, change);
  const pending = dispatcherState().repoChangeTimer;
  if (pending) clearTimeout(pending);
  const gitOnly = !gathered.files;
  const timer = setTimeout(
    () => {
      const change = dispatcherState().repoChangePending ?? EVERYTHING;
      setDispatcherState({ repoChangeTimer: null, repoChangePending: null });
      applyRepoChange(change);
    },
    gitOnly ? GIT_CHANGE_DEBOUNCE_MS : REPO_CHANGE_DEBOUNCE_MS,
  );
  setDispatcherState({ repoChangeTimer: timer, repoChangePending: gathered });
}

function onRepoChanged(payload: unknown): void {
  if (!getState().autoRefreshOnChange) return;
  scheduleRepoChange(changeOf(payload));
}

/**
 * The window got the focus back: Git may have been used meanwhile where the watch does
 * not see (a repository on a network share, the watch limit reached), so everything shown
 * of the repository is read again, once the focus has settled.
 */
function onWindowFocus(): void {
  if (!getState().activeRepoPath) return;
  const pending = dispatcherState().repoChangeTimer;
  if (pending) clearTimeout(pending);
  const timer = setTimeout(() => {
    setDispatcherState({ repoChangeTimer: null, repoChangePending: null });
    applyRepoChange(EVERYTHING);
  }, GIT_CHANGE_DEBOUNCE_MS);
  setDispatcherState({ repoChangeTimer: timer, repoChangePending: EVERYTHING });
}

function actionKey(action: unknown): string {
  return JSON.stringify(action);
}

function wasHandled(action: unknown): boolean {
  return dispatcherState().handledActions.includes(actionKey(action));
}

function markHandled(action: unknown): void {
  const key = actionKey(action);
  const handled = dispatcherState().handledActions;
  if (!handled.includes(key)) setDispatcherState({ handledActions: [...handled, key] });
}

async function runAction(action: PendingAction): Promise<void> {
  try {
    await handleUrlAction(action);
  } catch (e) {
    getState().setError(failureText(e, "Failed to handle the requested action"));
  }
}

async function onCliAction(payload: unknown): Promise<void> {
  if (!payload || typeof payload !== "object") return;
  markHandled(payload);
  // The host also keeps a command-line action for a page that starts later; take it
  // out now that it has been handled, so a reload does not run it a second time.
  invokeCommand("app:take-pending-action", {}).catch(() => undefined);
  await runAction(payload as PendingAction);
}

function onTrayAction(payload: unknown): void {
  switch (payload) {
    case "pull":
      void pullActiveRepo();
      break;
    case "notifications":
      openNotifications();
      break;
    case "radazaru":
      openRadazaru();
      break;
    case "settings":
      getState().setShowSettings(true);
      break;
    default:
      break;
  }
}

/**
 * The stored sign-in, once the host has looked it up (the credential store, then
 * GitHub for the login: up to seconds). Start-up goes on without it; when it
 * arrives it is shown, notification polling starts with it, and the pull requests
 * of the open repository are asked again with the token now in place. A sign-in or
 * sign-out the user made meanwhile wins over it.
 */
function applyStoredSignIn(answer: Promise<{ username: string | null }>): void {
  const before = getState().username;
  const settle = (username: string | null) => {
    if (getState().username !== before) return;
    getState().setAuth(username);
    startNotificationPolling();
    if (username !== null) void refreshPullRequests();
  };
  answer.then(
    (auth) => settle(auth.username ?? null),
    // The lookup answers signed out rather than failing; a failed call reads the same.
    () => settle(null),
  );
}

/** How long the first frame waits for the loaded state at most. */
export const FIRST_RENDER_WAIT_MS = 100;
const markStateLoaded = () => dispatcherState().stateLoaded.resolve();

/**
 * Resolves once the start has applied the loaded state or failed to load it, and
 * after FIRST_RENDER_WAIT_MS at most. The host answers the loads within a few
 * milliseconds: a first frame drawn before them shows an empty window in the
 * default theme and is drawn again at once, while a host slow to answer still
 * gets a window.
 */
export function stateLoadedOrLate(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<void>((resolve) => (timer = setTimeout(resolve, FIRST_RENDER_WAIT_MS)));
  return Promise.race([dispatcherState().stateLoaded.promise, late]).finally(() => clearTimeout(timer));
}

/**
 * Runs once per page load: loads the state from the host, starts the timers, decides
 * between onboarding and What's New, and takes the action that waited for the page.
 * The events are subscribed first and held until the state is loaded, so an event
 * sent while the loads run is handled afterwards instead of being lost. The stored
 * sign-in is asked for at the same time but not waited for (see applyStoredSignIn).
 */
export async function initialize(): Promise<void> {
  const s = getState();
  if (!isDesktopShell()) {
    s.setError(BROWSER_ONLY_MESSAGE);
    markStateLoaded();
    return;
  }
  if (dispatcherState().initialized) return;
  setDispatcherState({ initialized: true });

  let ready = false;
  const held: Array<() => void> = [];
  const deliver = (handler: (payload: unknown) => unknown) => (payload: unknown) => {
    const run = () => void handler(payload);
    if (ready) run();
    else held.push(run);
  };
  const unsubscribers: Array<() => Promise<void>> = [];
  const dropSubscriptions = () => unsubscribers.forEach((u) => void u().catch(() => undefined));

  try {
    unsubscribers.push(await listenEvent("repo-changed", deliver(onRepoChanged)));
    unsubscribers.push(
      await listenEvent(
        "url-action",
        deliver((p) => runAction(p as PendingAction)),
      ),
    );
    unsubscribers.push(await listenEvent("cli-action", deliver(onCliAction)));
    unsubscribers.push(await listenEvent("tray-action", deliver(onTrayAction)));
    const focus = deliver(() => onWindowFocus());
    const onFocus = () => focus(null);
    window.addEventListener("focus", onFocus);
    unsubscribers.push(async () => window.removeEventListener("focus", onFocus));
  } catch (e) {
    dropSubscriptions();
    setDispatcherState({ initialized: false });
    s.setError(failureText(e, "Failed to subscribe to host events"));
    markStateLoaded();
    return;
  }

  traceStart("initialize: events subscribed");
  let repos: { repos: HostRepoEntry[] };
  let settings: HostSettings;
  let explorer: { enabled: boolean };
  const auth = invokeCommand("auth:get-token", {});
  auth.catch(() => undefined);
  try {
    [repos, settings, explorer] = await Promise.all([
      invokeCommand("app:get-repos", {}),
      invokeCommand("app:get-settings", {}),
      invokeCommand("app:get-explorer-menu", {}),
    ]);
  } catch (e) {
    dropSubscriptions();
    setDispatcherState({ initialized: false });
    s.setError(failureText(e, "Failed to load application state"));
    markStateLoaded();
    return;
  }

  traceStart("initialize: state loaded");
  applyLoadedState(repos.repos ?? [], settings, !!explorer.enabled);
  markStateLoaded();
  applyStoredSignIn(auth);
  // The theme shows at once; writing it back to the settings goes on beside the
  // rest of the start instead of holding up the repository that waits to open.
  applyTheme((settings.theme ?? "system") as never).catch((e) => getState().setError(failureText(e, "Failed to apply the theme")));

  startBackgroundFetch();

  // The host does not grab a stored show-app key without a modifier (it uses the
  // default); the user is told why their key does nothing.
  const showApp = settings.hotkeyShowApp ?? "";
  if (lacksModifier(showApp)) s.showToast(`Show-app hot key ignored. ${hotkeyWithoutModifierText(showApp.trim())}`);

  if (settings.onboardingCompleted !== true && (repos.repos ?? []).length === 0) {
    s.setShowOnboarding(true);
  } else {
    const latest = latestChangelogSection();
    if (latest && latest.version !== (settings.lastSeenWhatsNewVersion ?? "")) s.setShowWhatsNew(true);
  }

  ready = true;
  for (const run of held.splice(0)) run();

  traceStart("initialize: ready");
  try {
    const pending = await invokeCommand("app:take-pending-action", {});
    if (pending && !wasHandled(pending)) {
      markHandled(pending);
      await runAction(pending);
    }
  } catch (e) {
    s.setError(failureText(e, "Failed to take the pending action"));
  }
}

// ---------------------------------------------------------------------------
// Notifications

export function mutedRepoNames(): Set<string> {
  const out = new Set<string>();
  for (const r of getState().repos) {
    if (r.notificationsEnabled === false && r.githubFullName) out.add(r.githubFullName.toLowerCase());
  }
  return out;
}

export async function notifyDesktop(title: string, body: string): Promise<void> {
  try {
    if (!getState().desktopNotifications) return;
    let granted = await shellNotification.isPermissionGranted();
    if (!granted) granted = (await shellNotification.requestPermission()) === "granted";
    if (granted) await shellNotification.send(title, body);
  } catch {
    // A notification that cannot be shown is not worth an error banner.
  }
}

export function playNotificationSound(): void {
  try {
    const Ctx =
      (globalThis as { AudioContext?: typeof AudioContext }).AudioContext ??
      (globalThis as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctx) return;
    const ctx = new Ctx();
    const osc = ctx.createOscillator();
    const gain = ctx.createGain();
    osc.type = "sine";
    osc.connect(gain);
    gain.connect(ctx.destination);
    const t = ctx.currentTime;
    osc.frequency.setValueAtTime(880, t);
    osc.frequency.setValueAtTime(1174.7, t + 0.15);
    gain.gain.setValueAtTime(0.0001, t);
    gain.gain.exponentialRampToValueAtTime(0.18, t + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.45);
    osc.onended = () => void ctx.close().catch(() => undefined);
    osc.start(t);
    osc.stop(t + 0.5);
  } catch {
    // No sound on a web view without audio.
  }
}

async function notificationTick(): Promise<void> {
  const s = getState();
  if (s.username === null) {
    s.setUnreadNotifications(0);
    setDispatcherState({ lastAnnouncedUnread: 0 });
    return;
  }
  try {
    const res = await invokeCommand("github:list-notifications", { all: false });
    const previous = getState().unreadNotifications;
    getState().setUnreadNotifications(res.unreadCount);
    const muted = mutedRepoNames();
    const count = res.notifications.filter((n) => n.unread && (!n.repo || !muted.has(n.repo.toLowerCase()))).length;
    if (count > 0 && res.unreadCount > previous && res.unreadCount > dispatcherState().lastAnnouncedUnread) {
      setDispatcherState({ lastAnnouncedUnread: res.unreadCount });
      await notifyDesktop("Dravelo", `${count} unread GitHub notification${count === 1 ? "" : "s"}`);
      if (getState().notificationSoundEnabled) playNotificationSound();
    }
  } catch {
    // A failed poll keeps the last count; the next tick tries again.
  }
}

export function startNotificationPolling(): void {
  const running = dispatcherState().notificationTimer;
  if (running) clearInterval(running);
  void notificationTick();
  setDispatcherState({ notificationTimer: setInterval(() => void notificationTick(), NOTIFICATION_INTERVAL_MS) });
}

// ---------------------------------------------------------------------------
// Background refresh

export function startBackgroundFetch(): void {
  const running = dispatcherState().backgroundFetchTimer;
  if (running) clearInterval(running);
  const minutes = getState().backgroundFetchIntervalMin || 15;
  const timer = setInterval(() => {
    const s = getState();
    if (!s.backgroundFetchEnabled || s.repos.length === 0) return;
    refreshAllRepos({ notify: true }).catch(() => undefined);
  }, minutes * 60_000);
  setDispatcherState({ backgroundFetchTimer: timer });
}

export interface RefreshOptions {
  notify?: boolean;
  skipPersist?: boolean;
}

export async function refreshRepo(path: string, options: RefreshOptions = {}): Promise<void> {
  const snapshot = getState();
  const previous = snapshot.repos.find((r) => r.path === path);
  snapshot.updateRepoMetrics(path, { isFetching: true });
  try {
    await invokeCommand("git:fetch", { path }).catch(() => undefined);
    const { ahead, behind } = await invokeCommand("git:remote-ahead", { path });

    let branch: string | null = null;
    let dirty = false;
    try {
      const st = await invokeCommand("git:status", { path });
      branch = st.branch || null;
      dirty = st.staged.length + st.unstaged.length + st.untracked.length > 0;
    } catch {
      // keep the defaults
    }
    try {
      const bl = await invokeCommand("git:branch-list", { path });
      if (bl.current) branch = bl.current;
    } catch {
      // keep the branch from the status
    }
    const upstream = upstreamName(ahead, behind, branch);

    let ciRuns: RepoCiRun[] = previous?.ciRuns ?? [];
    let githubFullName = previous?.githubFullName ?? null;
    try {
      const { url } = await invokeCommand("git:get-remote-origin", { path });
      const ref = url ? parseGitHubRemote(url) : null;
      if (ref) {
        githubFullName = `${ref.owner}/${ref.repo}`;
        if (snapshot.username) {
          const { runs } = await invokeCommand("github:list-runs", {
            owner: ref.owner,
            repo: ref.repo,
            limit: 5,
          });
          ciRuns = runs.map((r) => ({
            id: r.id,
            status: r.status,
            conclusion: r.conclusion,
            workflow: r.workflow,
            title: r.title,
            createdAt: r.createdAt,
            url: r.url,
          }));
        }
      }
    } catch {
      // keep what was reached
    }

    getState().updateRepoMetrics(path, {
      aheadCount: ahead,
      behindCount: behind,
      lastFetchedAt: new Date().toISOString(),
      ciRuns,
      isFetching: false,
      currentBranch: branch,
      upstreamBranch: upstream,
      dirty,
      githubFullName,
    });
    if (!options.skipPersist) await saveRepoList();

    const entry = getState().repos.find((r) => r.path === path);
    if (options.notify && entry?.notificationsEnabled !== false) {
      const name = repoNameFromPath(path);
      const parts: string[] = [];
      if (behind !== null && behind > 0) parts.push(`${behind} commit(s) behind`);
      if (ahead !== null && ahead > 0) parts.push(`${ahead} unpushed commit(s)`);
      if (parts.length > 0) {
        const text = `${name}: ${parts.join(", ")}`;
        getState().showToast(text);
        await notifyDesktop("Dravelo", text);
      }
      const before = previous?.ciRuns ?? [];
      for (const run of ciRuns) {
        if (run.conclusion !== "failure" && run.conclusion !== "timed_out") continue;
        if (before.some((b) => b.id === run.id && b.conclusion === run.conclusion)) continue;
        let body = `${name}: ${run.workflow} failed`;
        if (run.title) body += ` (${run.title})`;
        if (run.url) body += ` — ${run.url}`;
        await notifyDesktop("Dravelo CI", body);
      }
    }
  } catch (e) {
    getState().updateRepoMetrics(path, { isFetching: false });
    throw e;
  }
}

export async function refreshAllRepos(options: RefreshOptions = {}): Promise<void> {
  const paths = getState().repos.map((r) => r.path);
  let next = 0;
  const worker = async () => {
    while (next < paths.length) {
      const path = paths[next++];
      await refreshRepo(path, { ...options, skipPersist: true }).catch(() => undefined);
    }
  };
  await Promise.all(Array.from({ length: Math.min(3, paths.length) }, worker));
  await saveRepoList();
}

// ---------------------------------------------------------------------------
// Settings that steer the timers

async function writeSetting(key: string, value: unknown): Promise<void> {
  await invokeCommand("app:set-settings", { [key]: value });
}

export async function setBackgroundFetchEnabled(flag: boolean): Promise<void> {
  getState().setBackgroundFetchEnabled(flag);
  await writeSetting("backgroundFetchEnabled", flag);
  startBackgroundFetch();
}

export async function setBackgroundFetchIntervalMin(minutes: number): Promise<void> {
  getState().setBackgroundFetchIntervalMin(minutes);
  await writeSetting("backgroundFetchIntervalMin", minutes);
  startBackgroundFetch();
}

export async function setDesktopNotifications(flag: boolean): Promise<void> {
  getState().setDesktopNotifications(flag);
  await writeSetting("desktopNotifications", flag);
}

export async function setNotificationSoundEnabled(flag: boolean): Promise<void> {
  getState().setNotificationSoundEnabled(flag);
  await writeSetting("notificationSoundEnabled", flag);
}

export async function setAutoRefreshOnChange(flag: boolean): Promise<void> {
  getState().setAutoRefreshOnChange(flag);
  await writeSetting("autoRefreshOnChange", flag);
  await syncRepoWatcher(getState().activeRepoPath);
}

// ---------------------------------------------------------------------------
// Onboarding, What's New, navigation

export async function completeOnboarding(): Promise<void> {
  getState().setOnboardingCompleted(true);
  getState().setShowOnboarding(false);
  await writeSetting("onboardingCompleted", true);
}

export function openWhatsNew(): void {
  getState().setShowWhatsNew(true);
}

export async function markWhatsNewSeen(version: string): Promise<void> {
  getState().setShowWhatsNew(false);
  await writeSetting("lastSeenWhatsNewVersion", version);
}

export function openRadazaru(tab: RadazaruTab = "feed"): void {
  getState().setRadazaruTab(tab);
  getState().setAppMode("radazaru");
}

export function openNotifications(): void {
  openRadazaru("notifications");
}
