// Reloading what the views show of the active repository: its status (one request
// at a time), branches, stashes, tags and pull requests, and the watcher that reports
// its changes. Actions of every other dispatcher module end by calling these; this
// module calls nothing else of the dispatcher, so it sits below all of them.

import { failureText, invokeCommand } from "../bridge/bridge";
import { parseGitHubRemote, type GitHubRepoRef } from "../lib/github";
import { dispatcherState, getState, setDispatcherState } from "../store/store";
import type { StashEntry, TagEntry } from "../store/types";

/** True while `path` is still the active repository (late answers for another are dropped). */
export function stillActive(path: string): boolean {
  return getState().activeRepoPath === path;
}

// ---------------------------------------------------------------------------
// Status, branches, stashes and tags

/**
 * At most one status request at a time; any requests meanwhile make exactly one more.
 * A request made during a refresh settles when that one more refresh has ended, so a
 * caller that waits for it always sees a status read after its own change.
 * A read is no Git operation: it leaves the busy flag alone (an action that reads the
 * status at its end stays busy until it ends), and one that finds what the store holds
 * already changes nothing on screen.
 */
export async function refreshStatus(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  if (dispatcherState().statusInFlight > 0) {
    let followUp = dispatcherState().statusFollowUp;
    if (!followUp) {
      let resolve!: () => void;
      const promise = new Promise<void>((r) => (resolve = r));
      followUp = { promise, resolve };
    }
    setDispatcherState({ statusRequestedAgain: true, statusFollowUp: followUp });
    return followUp.promise;
  }
  setDispatcherState({ statusInFlight: dispatcherState().statusInFlight + 1 });
  try {
    const status = await invokeCommand("git:status", { path });
    if (stillActive(path)) {
      getState().setStatus(status);
      await followSelection();
    }
  } catch (e) {
    if (stillActive(path)) getState().setError(failureText(e, "Failed to get status"));
  } finally {
    const inFlight = Math.max(0, dispatcherState().statusInFlight - 1);
    setDispatcherState({ statusInFlight: inFlight });
    if (dispatcherState().statusRequestedAgain && inFlight === 0) {
      const waiting = dispatcherState().statusFollowUp;
      setDispatcherState({ statusRequestedAgain: false, statusFollowUp: null });
      void refreshStatus().finally(() => waiting?.resolve());
    }
  }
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

export async function refreshBranches(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  const { branches, current } = await invokeCommand("git:branch-list", {
    path,
  });
  if (stillActive(path)) getState().setBranches(branches, current);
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
  if (stillActive(path)) getState().setStashes(entries);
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
  if (stillActive(path)) getState().setTags(entries);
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
