// Watching, viewing and re-running a CI run through the GitHub CLI, and syncing a
// fork. The CI run dialog shows what these write into the store.
//
// The dialog follows one run: the run it was opened or picked with, or, when it was
// opened for the latest run, the run the first view answer named. Refreshing and
// the reload after the watch ends ask for that same run, so the jobs never jump to
// another run while the log belongs to the first one.

import { failureText, invokeCommand, listenEvent } from "../bridge/bridge";
import { dispatcherState, getState, setDispatcherState } from "../store/store";
import type { DirEntry, FileRead } from "../store/types";
import { refreshStatus } from "./refresh";

export const GH_DOWNLOAD_URL = "https://cli.github.com/";
export const GH_NOT_FOUND_LINE = `GitHub CLI (gh) not found. Install from ${GH_DOWNLOAD_URL}\n`;
export const GH_SIGNED_OUT_TEXT =
  "The GitHub CLI (gh) is not signed in, so it cannot read this run. Sign it in by running `gh auth login` in a terminal, then open the run again.";
/** How the host's auth status begins when `gh auth status` gave no answer in time: nothing is known then. */
const AUTH_STATUS_TIMED_OUT = "Timed out";

export interface RunStep {
  number: number;
  name: string;
  status: string;
  conclusion: string | null;
  startedAt: string | null;
  completedAt: string | null;
}

export interface RunJob {
  name: string;
  status: string;
  conclusion: string | null;
  startedAt: string | null;
  completedAt: string | null;
  steps: RunStep[];
}

export interface RunView {
  id: string | null;
  displayTitle: string | null;
  workflow: string | null;
  status: string | null;
  conclusion: string | null;
  url?: string | null;
  jobs: RunJob[];
}

/** The dialog's bounded log, before it is written into the store's text. */
const log = () => dispatcherState().runLog;
const generation = () => dispatcherState().runWatchGeneration;
const nextGeneration = () => setDispatcherState({ runWatchGeneration: generation() + 1 });

/** The run the dialog follows, when it is known. */
export function followedRun(): string | null {
  return dispatcherState().followedRunId;
}

function flushRunLogNow(): void {
  setDispatcherState({ runLogFlushScheduled: false });
  getState().setGhRunWatchLog(log().text());
}

/** Writes the buffered lines into the store (at most once per frame otherwise). */
export function flushRunLog(): void {
  if (dispatcherState().runLogFlushScheduled) flushRunLogNow();
}

/** Appends output of the watch; repaints are batched to one per frame. */
export function appendRunOutput(text: string): void {
  log().append(text);
  if (dispatcherState().runLogFlushScheduled) return;
  setDispatcherState({ runLogFlushScheduled: true });
  const schedule = typeof requestAnimationFrame === "function" ? requestAnimationFrame : (fn: () => void) => setTimeout(fn, 16);
  schedule(() => {
    if (dispatcherState().runLogFlushScheduled) flushRunLogNow();
  });
}

/** Appends a line of the dialog's own (status, failures) at once. */
export function appendRunNote(text: string): void {
  log().append(text);
  flushRunLogNow();
}

function clearRunLog(): void {
  log().clear();
  setDispatcherState({ runLogFlushScheduled: false });
  getState().clearGhRunWatchLog();
}

export async function loadCiRunView(path?: string | null, runId?: string | null): Promise<void> {
  const started = generation();
  const s = getState();
  s.setGhRunViewLoading(true);
  try {
    const view = await invokeCommand("dev:gh-run-view", {
      path: path || undefined,
      runId: runId || undefined,
    });
    if (started !== generation()) return;
    if (!dispatcherState().followedRunId && view?.id) setDispatcherState({ followedRunId: view.id });
    getState().setGhRunView(view);
    if (view) getState().setGhCliSignedOut(false);
  } catch (e) {
    if (started !== generation()) return;
    getState().setGhRunView(null);
    if (getState().showGhRunWatch) appendRunNote(`\n[jobs] ${failureText(e, "Failed to load run details")}\n`);
  } finally {
    if (started === generation()) getState().setGhRunViewLoading(false);
  }
}

export async function watchCiRun(path: string, runId?: string | null): Promise<void> {
  nextGeneration();
  const started = generation();
  setDispatcherState({ followedRunId: runId || null });
  const s = getState();
  s.setGhRunWatchPath(path);
  s.setGhRunView(null);
  s.setGhCliSignedOut(false);
  clearRunLog();
  s.setGhRunWatchRunning(true);
  s.setShowGhRunWatch(true);
  void loadCiRunView(path, runId);
  try {
    // A signed-out gh only prints its own login prompt; the dialog says what to do instead.
    const [{ installed }, auth] = await Promise.all([invokeCommand("dev:gh-version"), invokeCommand("dev:gh-auth-status").catch(() => null)]);
    if (started !== generation()) return;
    if (!installed) {
      getState().setGhRunWatchRunning(false);
      appendRunNote(GH_NOT_FOUND_LINE);
      return;
    }
    if (auth && !auth.loggedIn && !auth.summary.startsWith(AUTH_STATUS_TIMED_OUT)) {
      getState().setGhRunWatchRunning(false);
      getState().setGhCliSignedOut(true);
      appendRunNote(`${GH_SIGNED_OUT_TEXT}\n`);
      return;
    }
    await invokeCommand("dev:gh-run-watch", { path, runId: runId || undefined });
  } catch (e) {
    if (started !== generation()) return;
    getState().setGhRunWatchRunning(false);
    appendRunNote(`${failureText(e, "Failed to watch CI run")}\n`);
  }
}

/** One line of the watch's output ("dev:gh-run-output"). */
export function onRunOutput(data: string): void {
  appendRunOutput(data);
}

/** The end of the watch ("dev:gh-run-done"): the exit line, then the jobs again. */
export function onRunDone(exitCode: number): void {
  getState().setGhRunWatchRunning(false);
  flushRunLog();
  appendRunNote(`\n[done] exit code ${exitCode}\n`);
  const path = getState().ghRunWatchPath;
  void loadCiRunView(path, dispatcherState().followedRunId);
}

/**
 * Takes the watch's output and its end while the dialog is shown; answers the
 * function that stops taking them.
 */
export function listenRunWatchEvents(): () => void {
  let active = true;
  const stops: Array<() => Promise<void>> = [];
  const keep = (stop: () => Promise<void>) => (active ? stops.push(stop) : void stop());
  listenEvent("dev:gh-run-output", (p) => onRunOutput(String((p as { data?: unknown })?.data ?? ""))).then(keep, () => undefined);
  listenEvent("dev:gh-run-done", (p) => onRunDone(Number((p as { exitCode?: unknown })?.exitCode ?? -1))).then(keep, () => undefined);
  return () => {
    active = false;
    for (const stop of stops) void stop();
  };
}

export async function refreshCiRunView(): Promise<void> {
  await loadCiRunView(getState().ghRunWatchPath, dispatcherState().followedRunId);
}

export async function rerunCiRunFailed(path?: string | null): Promise<void> {
  const view = getState().ghRunView as RunView | null;
  const runId = view?.id;
  if (!runId) return;
  try {
    await invokeCommand("dev:gh-run-rerun", { runId, path: path || undefined });
    getState().showToast("Re-running failed jobs");
    await loadCiRunView(path || getState().ghRunWatchPath, runId);
  } catch (e) {
    getState().setError(failureText(e, "Re-run failed"));
  }
}

export async function stopWatchCiRun(): Promise<void> {
  try {
    await invokeCommand("dev:gh-run-watch-stop");
  } catch {
    // The watch may have ended already.
  }
  getState().setGhRunWatchRunning(false);
}

export async function closeWatchCiRun(): Promise<void> {
  nextGeneration();
  await stopWatchCiRun();
  getState().setGhRunViewLoading(false);
  getState().setShowGhRunWatch(false);
}

export async function syncFork(path?: string | null): Promise<void> {
  const target = path || getState().activeRepoPath;
  if (!target) return;
  getState().setGitOpLoading(true);
  try {
    await invokeCommand("dev:gh-repo-sync", { path: target });
    await refreshStatus();
    getState().showToast("Fork synced with upstream");
  } catch (e) {
    getState().setError(failureText(e, "Fork sync failed"));
  } finally {
    getState().setGitOpLoading(false);
  }
}

// ---------------------------------------------------------------------------
// The watched repository's files, for the workflow file lookup. A repository
// without workflows is a normal case, so these answer empty instead of raising
// the error banner.

export async function listWatchedRepoDir(relativePath?: string): Promise<DirEntry[]> {
  const repoPath = getState().ghRunWatchPath;
  if (!repoPath) return [];
  try {
    return (await invokeCommand("fs:list-dir", { repoPath, relativePath })).entries;
  } catch {
    return [];
  }
}

export async function readWatchedRepoFile(relativePath: string): Promise<FileRead | null> {
  const repoPath = getState().ghRunWatchPath;
  if (!repoPath) return null;
  try {
    return await invokeCommand("fs:read-file", { repoPath, relativePath });
  } catch {
    return null;
  }
}
