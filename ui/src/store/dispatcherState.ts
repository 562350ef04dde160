// The dispatcher's own book-keeping, kept in the store beside what the views show:
// timers, requests in flight, sequence numbers that late answers are checked
// against, and what the page remembers having done. No view reads it. A fresh page
// (and every test) starts from `initialDispatcherState`; `stopDispatcherWork`
// cancels what a state left running before it is replaced.

import type { ShellUpdate } from "../bridge/shell";
import { RunLog } from "../lib/runLog";
import type { LogEntry } from "./types";

type Timeout = ReturnType<typeof setTimeout>;
type Interval = ReturnType<typeof setInterval>;

/** A promise settled from outside, for callers waiting on work that has not started yet. */
export interface Deferred {
  promise: Promise<void>;
  resolve: () => void;
}

export function deferred(): Deferred {
  let resolve!: () => void;
  const promise = new Promise<void>((r) => (resolve = r));
  return { promise, resolve };
}

/** The host's walk the shown history came from, so "Load older" can continue it. */
export interface ShownWalk {
  path: string;
  file: string | undefined;
  walk: string;
  log: LogEntry[];
}

export interface DispatcherState {
  // Status refresh: at most one request at a time, plus one follow-up.
  statusInFlight: number;
  statusRequestedAgain: boolean;
  statusFollowUp: Deferred | null;

  // Whole-list saves of repos.json: one in flight and at most one queued behind it.
  repoListSaveInFlight: Promise<void> | null;
  repoListSaveQueued: Promise<void> | null;

  // Debounced settings writes.
  cloneDirTimer: Timeout | null;
  panelSaveTimer: Timeout | null;

  // Start-up and the background timers.
  initialized: boolean;
  /** Settled once the start has applied the loaded state, or failed to load it. */
  stateLoaded: Deferred;
  /** Command-line actions already handled during this page's life, by their JSON form. */
  handledActions: readonly string[];
  notificationTimer: Interval | null;
  lastAnnouncedUnread: number;
  backgroundFetchTimer: Interval | null;
  repoChangeTimer: Timeout | null;
  /** The version of the .gitignore the editor read ("none": there was none); a save hands it back. */
  gitignoreVersion: string | null;
  /** The commit, amend or fixup refused for want of a Git identity, run again once it is saved. */
  identityRetry: { path: string; run: () => Promise<boolean> } | null;
  /** What the changes reported since the timer was set touched. */
  repoChangePending: { files: boolean; index: boolean; refs: boolean; operation: boolean } | null;
  /** The next look for a repository folder that went missing. */
  folderRetryTimer: Timeout | null;

  // History and the pull request detail.
  shownWalk: ShownWalk | null;
  /** The load of the log under way, which loads that only show the log share. */
  logLoad: { key: string; done: Promise<void> } | null;
  /** The last log load that completed: its key and the list it set. */
  logLoaded: { key: string; log: readonly LogEntry[] } | null;
  pullDetailLoadSeq: number;

  // GitHub sign-in.
  signInCancelled: boolean;

  // The CI run dialog: its bounded log, the watch it belongs to and the followed run.
  runLog: RunLog;
  runLogFlushScheduled: boolean;
  runWatchGeneration: number;
  followedRunId: string | null;

  /** The update found by the last check, installed by the next install. */
  queuedUpdate: ShellUpdate | null;
}

export function initialDispatcherState(): DispatcherState {
  return {
    statusInFlight: 0,
    statusRequestedAgain: false,
    statusFollowUp: null,
    repoListSaveInFlight: null,
    repoListSaveQueued: null,
    cloneDirTimer: null,
    panelSaveTimer: null,
    initialized: false,
    stateLoaded: deferred(),
    handledActions: [],
    notificationTimer: null,
    lastAnnouncedUnread: 0,
    backgroundFetchTimer: null,
    repoChangeTimer: null,
    gitignoreVersion: null,
    identityRetry: null,
    repoChangePending: null,
    folderRetryTimer: null,
    shownWalk: null,
    logLoad: null,
    logLoaded: null,
    pullDetailLoadSeq: 0,
    signInCancelled: false,
    runLog: new RunLog(),
    runLogFlushScheduled: false,
    runWatchGeneration: 0,
    followedRunId: null,
    queuedUpdate: null,
  };
}

/** Cancels the timers of `state` and releases whoever waits on its status follow-up. */
export function stopDispatcherWork(state: DispatcherState): void {
  for (const timer of [state.cloneDirTimer, state.panelSaveTimer, state.repoChangeTimer, state.folderRetryTimer]) {
    if (timer) clearTimeout(timer);
  }
  for (const timer of [state.notificationTimer, state.backgroundFetchTimer]) {
    if (timer) clearInterval(timer);
  }
  state.statusFollowUp?.resolve();
}
