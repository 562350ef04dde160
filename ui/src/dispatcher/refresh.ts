// Reloading what the views show of the active repository: its status (one request
// at a time), branches, stashes, tags and pull requests, and the watcher that reports
// its changes. Actions of every other dispatcher module end by calling these; this
// module calls nothing else of the dispatcher, so it sits below all of them.

import { failureText, invokeCommand } from "../bridge/bridge";
import { parseGitHubRemote, type GitHubRepoRef } from "../lib/github";
import { deferred } from "../store/dispatcherState";
import { dispatcherState, getState, setDispatcherState } from "../store/store";
import type { StashEntry, TagEntry } from "../store/types";

/** True while `path` is still the active repository (late answers for another are dropped). */
export function stillActive(path: string): boolean {
  return getState().activeRepoPath === path;
}

// ---------------------------------------------------------------------------
// Status, branches, stashes and tags

/** The action key of a failed status read's banner: the next read that succeeds ends it. */
export const STATUS_READ_KEY = "status";

/** While the window's own branch switch runs in `path`, status reads wait: Git is half-way through writing the files. */
function statusHeld(path: string): boolean {
  const switching = getState().switchingTo;
  return switching !== null && switching.repoPath === path;
}

/**
 * At most one status request at a time; any requests meanwhile make exactly one more.
 * A request made during a refresh settles when that one more refresh has ended, so a
 * caller that waits for it always sees a status read after its own change.
 * A read is no Git operation: it leaves the busy flag alone (an action that reads the
 * status at its end stays busy until it ends), and one that finds what the store holds
 * already changes nothing on screen. The store says when the read under way (or asked
 * for) began, so the window can say that Git is reading and how old the lists are.
 */
export async function refreshStatus(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  if (dispatcherState().statusInFlight > 0 || statusHeld(path)) {
    const followUp = dispatcherState().statusFollowUp ?? deferred();
    setDispatcherState({ statusRequestedAgain: true, statusFollowUp: followUp });
    if (getState().statusReadSince === null) getState().setStatusRead(Date.now());
    return followUp.promise;
  }
  setDispatcherState({ statusInFlight: dispatcherState().statusInFlight + 1 });
  const since = Date.now();
  getState().setStatusRead(since);
  try {
    const status = await invokeCommand("git:status", { path });
    if (stillActive(path)) {
      const returned = folderBack(path);
      getState().setStatus(status);
      // The lists are as old as the read that gave them.
      getState().setStatusListedAt(since);
      getState().clearErrorOf(path, STATUS_READ_KEY);
      await Promise.all([followSelection(), followRepoState(path, returned)]);
    }
  } catch (e) {
    if (stillActive(path)) {
      const text = failureText(e, "Failed to get status");
      if (!isFolderGone(text)) {
        getState().setError(text, { repo: path, key: STATUS_READ_KEY });
        // Git may still know the branch (a filter failing is no reason not to).
        await refreshBranches().catch(() => undefined);
      } else folderGone(path, text);
    }
  } finally {
    const inFlight = Math.max(0, dispatcherState().statusInFlight - 1);
    setDispatcherState({ statusInFlight: inFlight });
    if (stillActive(path) && !dispatcherState().statusRequestedAgain) getState().setStatusRead(null);
    releaseStatusFollowUp();
  }
}

/** Starts the one more read asked for while another ran (or while reads were held), if any. */
export function releaseStatusFollowUp(): void {
  if (!dispatcherState().statusRequestedAgain || dispatcherState().statusInFlight > 0) return;
  const waiting = dispatcherState().statusFollowUp;
  setDispatcherState({ statusRequestedAgain: false, statusFollowUp: null });
  void refreshStatus().finally(() => waiting?.resolve());
}

/**
 * Every status read ends here: the selected file shows its diff as it is now, or the
 * selection ends when the file has no change of that kind left, so no hunk button acts
 * on a diff that no longer matches the repository. An unchanged diff keeps its object
 * (the store keeps what did not change), so a refresh that found nothing new redraws nothing.
 */
export async function followSelection(): Promise<void> {
  const s = getState();
  const path = s.activeRepoPath;
  const file = s.selectedFile;
  const kind = s.diffKind;
  if (!path || !file || !kind || !s.status) return;
  const rows = kind === "staged" ? s.status.staged : kind === "unstaged" ? s.status.unstaged : s.status.untracked;
  if (!rows.includes(file)) {
    s.setSelectedFile(null, null);
    s.setFileDiff(null);
    return;
  }
  const current = () => {
    const now = getState();
    return stillActive(path) && now.selectedFile === file && now.diffKind === kind;
  };
  try {
    const diff = await invokeCommand("git:diff", { path, file, kind, ignoreWhitespace: s.diffIgnoreWhitespace });
    if (current()) getState().setFileDiff(diff);
  } catch (e) {
    // A diff that cannot be read again is not left on screen as if it were current.
    if (!current()) return;
    getState().setFileDiff(null);
    getState().setError(failureText(e, "Failed to load diff"));
  }
}

// A list read again is stored only when it differs from the one held, so the panels
// showing it redraw only when something changed.
const sameJson = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

export async function refreshBranches(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  const { branches, current } = await invokeCommand("git:branch-list", {
    path,
  });
  if (!stillActive(path)) return;
  const s = getState();
  if (s.currentBranch !== current || !sameJson(s.branches, branches)) s.setBranches(branches, current);
}

export async function refreshStashes(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  let entries: StashEntry[] = [];
  try {
    entries = (await invokeCommand("git:stash-list", { path })).entries;
  } catch {
    entries = [];
  }
  if (stillActive(path) && !sameJson(getState().stashes, entries)) getState().setStashes(entries);
}

export async function refreshTags(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  let entries: TagEntry[] = [];
  try {
    entries = (await invokeCommand("git:tag-list", { path })).entries;
  } catch {
    entries = [];
  }
  if (stillActive(path) && !sameJson(getState().tags, entries)) getState().setTags(entries);
}

/** The upstream a repository's card names: origin's branch of the same name, when counts exist. */
export function upstreamName(ahead: number | null, behind: number | null, branch: string | null): string | null {
  return (ahead !== null || behind !== null) && branch ? `origin/${branch}` : null;
}

/**
 * The active repository's card (branch, upstream, ahead and behind, uncommitted work)
 * as the status just read shows it; the counts are against the upstream as last
 * fetched, so no network is used.
 */
async function refreshUpstreamState(path: string): Promise<void> {
  let counts: { ahead: number | null; behind: number | null };
  try {
    counts = await invokeCommand("git:remote-ahead", { path });
  } catch {
    return;
  }
  const s = getState();
  const entry = s.repos.find((r) => r.path === path);
  if (!stillActive(path) || !entry || !s.status) return;
  const branch = s.status.branch || s.currentBranch || null;
  const next = {
    aheadCount: counts.ahead,
    behindCount: counts.behind,
    currentBranch: branch,
    upstreamBranch: upstreamName(counts.ahead, counts.behind, branch),
    dirty: s.status.staged.length + s.status.unstaged.length + s.status.untracked.length > 0,
  };
  const changed = (Object.keys(next) as (keyof typeof next)[]).some((key) => (entry[key] ?? null) !== next[key]);
  if (changed) s.updateRepoMetrics(path, next);
}

/**
 * Every status read also brings the other panels that show the repository up to date
 * (branches and the commit button's branch, stashes, tags, the upstream state), since
 * Git may have been used outside meanwhile. Each keeps its objects when nothing
 * changed. `returned`: the repository folder came back, and its watch is made again.
 */
async function followRepoState(path: string, returned: boolean): Promise<void> {
  await Promise.all([refreshBranches().catch(() => undefined), refreshStashes(), refreshTags(), refreshUpstreamState(path)]);
  if (returned && stillActive(path)) await syncRepoWatcher(path).catch(() => undefined);
}

// ---------------------------------------------------------------------------
// The repository folder renamed or deleted outside

const FOLDER_GONE = "Repository folder not found";
/** How often a missing repository folder is looked for again. */
export const FOLDER_RETRY_MS = 2_000;

const isFolderGone = (text: string) => text.startsWith(FOLDER_GONE);

/**
 * The active repository's folder is gone: nothing read from it stays on screen or
 * within reach of an action, and it is looked for again until it is back (or another
 * repository is opened).
 */
function folderGone(path: string, text: string): void {
  const s = getState();
  if (s.repoFolderMissing !== path) {
    s.setError(text);
    s.setRepoFolderMissing(path);
    s.setStatus(null);
    s.setSelectedFile(null, null);
    s.setFileDiff(null);
    s.setPendingDiscard(null);
    s.setBranches([], "");
    s.setStashes([]);
    s.setTags([]);
    s.setCommitLog([]);
    s.setSelectedCommitSha(null);
    s.setCommitDiff(null);
  }
  const pending = dispatcherState().folderRetryTimer;
  if (pending) clearTimeout(pending);
  const timer = setTimeout(() => {
    setDispatcherState({ folderRetryTimer: null });
    if (getState().repoFolderMissing === path && stillActive(path)) void refreshStatus();
  }, FOLDER_RETRY_MS);
  setDispatcherState({ folderRetryTimer: timer });
}

/** Whether `path` was missing until this status read: its banner goes and its views load again. */
function folderBack(path: string): boolean {
  const s = getState();
  if (s.repoFolderMissing !== path) return false;
  s.setRepoFolderMissing(null);
  if (s.error !== null && isFolderGone(s.error)) s.setError(null);
  return true;
}

// ---------------------------------------------------------------------------
// Pull requests of the repository behind `origin`

export async function originRef(path: string): Promise<{ url: string | null; ref: GitHubRepoRef | null }> {
  const { url } = await invokeCommand("git:get-remote-origin", { path });
  return { url: url || null, ref: url ? parseGitHubRemote(url) : null };
}

export async function refreshPullRequests(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  let pulls: unknown[] = [];
  try {
    const { ref } = await originRef(path);
    if (ref) pulls = (await invokeCommand("github:list-prs", { ...ref })).pulls;
  } catch {
    pulls = [];
  }
  if (stillActive(path)) getState().setPulls(pulls);
}

// ---------------------------------------------------------------------------
// Repository watcher

export async function syncRepoWatcher(path: string | null): Promise<void> {
  if (!getState().autoRefreshOnChange) {
    await invokeCommand("app:watch-repo", { path: null });
  } else {
    await invokeCommand("app:watch-repo", { path });
  }
}
