// What the Changes and History views load: the commit log with paging and the history
// of one file, commit and file diffs (with the sides of a binary file), hunk
// patches, repository files, the commit template, the line-ending hint and the
// AI-written commit message.

import { failureText, invokeCommand } from "../bridge/bridge";
import { traceStart, traceStartAfterPaint } from "../lib/startTrace";
import { dispatcherState, getState, repoNameFromPath, setDispatcherState } from "../store/store";
import type { DiffKind, DirEntry, FileRead, LogEntry, PatchMode } from "../store/types";
import { refreshStatus, stillActive } from "./refresh";

export const LOG_PAGE = 80;
export const LOG_MAX = 2000;

const hasMore = (count: number, limit: number) => count >= limit && limit < LOG_MAX;

interface LogAnswer {
  entries: LogEntry[];
  /** The host's walk these entries come from. */
  walk?: string;
  /** The entries follow those the page already held from that walk. */
  continued?: boolean;
}

/**
 * Remembers the walk the shown history came from: "Load older" then asks only for
 * the commits after those already shown instead of the whole list again.
 */
function rememberWalk(path: string, file: string | undefined, answer: LogAnswer, log: LogEntry[]): void {
  setDispatcherState({ shownWalk: answer.walk ? { path, file, walk: answer.walk, log } : null });
}

export interface RefreshLogOptions {
  /**
   * Share a load of the same log that is already under way instead of starting
   * another: for loads that only show what is there, never for a reload after a
   * change, which must see the change.
   */
  join?: boolean;
  /**
   * A reload because refs may have moved outside: a list that comes back the same keeps
   * the one held, so the History view draws nothing again.
   */
  sameKept?: boolean;
}

function logKey(): string | null {
  const s = getState();
  return s.activeRepoPath ? JSON.stringify([s.activeRepoPath, s.commitLogLimit, s.commitLogFile]) : null;
}

export function refreshCommitLog({ join = false, sameKept = false }: RefreshLogOptions = {}): Promise<void> {
  const path = getState().activeRepoPath;
  const key = logKey();
  if (!path || !key) return Promise.resolve();
  // The loads made when a repository is opened (the History view's own and the
  // opening's) thus ask Git once.
  const under = dispatcherState().logLoad;
  if (join && under?.key === key) return under.done;
  const done = loadCommitLog(path, key, sameKept).finally(() => {
    if (dispatcherState().logLoad?.done === done) setDispatcherState({ logLoad: null });
  });
  setDispatcherState({ logLoad: { key, done } });
  return done;
}

const sameLog = (a: readonly LogEntry[], b: readonly LogEntry[]) => a.length === b.length && JSON.stringify(a) === JSON.stringify(b);

async function loadCommitLog(path: string, key: string, sameKept: boolean): Promise<void> {
  const s = getState();
  const limit = s.commitLogLimit;
  const file = s.commitLogFile ?? undefined;
  s.setCommitLogLoading(true);
  try {
    traceStart("git:log asked");
    const answer = await invokeCommand("git:log", { path, limit, file, walk: "" });
    traceStart("git:log answered");
    if (!stillActive(path)) return;
    const held = getState().commitLog;
    const entries = sameKept && sameLog(held, answer.entries) ? held : answer.entries;
    rememberWalk(path, file, answer, entries);
    getState().setCommitLog(entries);
    setDispatcherState({ logLoaded: { key, log: entries } });
    traceStart("history list set");
    traceStartAfterPaint("history list painted");
    getState().setCommitLogHasMore(hasMore(entries.length, limit));
  } catch {
    if (!stillActive(path)) return;
    if (limit <= LOG_PAGE) {
      getState().setCommitLog([]);
      getState().setCommitLogHasMore(false);
    } else {
      getState().setError("Failed to refresh commit history");
    }
  } finally {
    getState().setCommitLogLoading(false);
  }
}

/**
 * The History view's first page when it opens: the list held is kept when it is
 * the one the last load of that same page set (the repository's changes, the
 * program's own actions and the window's focus each load it again, so it is the
 * repository as it is); otherwise the page is loaded. Kept, nothing on screen is
 * drawn twice.
 */
export function showFirstLogPage(): Promise<void> {
  const s = getState();
  if (s.commitLogLimit === LOG_PAGE) {
    const key = logKey();
    const under = dispatcherState().logLoad;
    if (under?.key === key) return under.done;
    const loaded = dispatcherState().logLoaded;
    if (loaded?.key === key && loaded.log === s.commitLog) return Promise.resolve();
  }
  s.setCommitLogLimit(LOG_PAGE);
  s.setCommitLogHasMore(false);
  return refreshCommitLog({ join: true });
}

export async function loadOlderCommits(): Promise<void> {
  const s = getState();
  const path = s.activeRepoPath;
  if (!path || s.commitLogLoading || !s.commitLogHasMore) return;
  const limit = Math.min(s.commitLogLimit + LOG_PAGE, LOG_MAX);
  const file = s.commitLogFile ?? undefined;
  const held = s.commitLog;
  // Only a list that is exactly what the walk answered can be continued.
  const shownWalk = dispatcherState().shownWalk;
  const walk = shownWalk && shownWalk.path === path && shownWalk.file === file && shownWalk.log === held ? shownWalk.walk : "";
  s.setCommitLogLoading(true);
  try {
    let answer = await invokeCommand("git:log", walk ? { path, limit, file, walk, skip: held.length } : { path, limit, file, walk });
    if (answer.continued && getState().commitLog !== held) {
      // The list changed while the page was asked for: ask for it whole.
      answer = await invokeCommand("git:log", { path, limit, file, walk: "" });
    }
    if (!stillActive(path)) return;
    const entries = answer.continued ? [...held, ...answer.entries] : answer.entries;
    rememberWalk(path, file, answer, entries);
    getState().setCommitLog(entries);
    getState().setCommitLogLimit(limit);
    getState().setCommitLogHasMore(hasMore(entries.length, limit));
  } catch (e) {
    getState().setError(failureText(e, "Failed to load older commits"));
  } finally {
    getState().setCommitLogLoading(false);
  }
}

export function openFileHistory(file: string): void {
  const s = getState();
  const normalized = file.trim().replace(/\\/g, "/");
  if (normalized === "" || normalized.includes("..")) {
    s.setError("Invalid file path for history");
    return;
  }
  s.setCommitLogFile(normalized);
  s.setCommitLogLimit(LOG_PAGE);
  s.setCommitLogHasMore(false);
  s.setSelectedCommitSha(null);
  s.setCommitDiff(null);
  s.setWorkspaceTab("history");
  s.setAppMode("workspace");
  void refreshCommitLog();
}

export function clearFileHistory(): void {
  const s = getState();
  if (!s.commitLogFile) return;
  s.setCommitLogFile(null);
  s.setCommitLogLimit(LOG_PAGE);
  s.setCommitLogHasMore(false);
  s.setSelectedCommitSha(null);
  s.setCommitDiff(null);
  void refreshCommitLog();
}

export async function loadCommitDiff(sha: string): Promise<void> {
  const s = getState();
  const path = s.activeRepoPath;
  if (!path) return;
  s.setSelectedCommitSha(sha);
  s.setCommitDiffLoading(true);
  s.setCommitDiff(null);
  try {
    const diff = await invokeCommand("git:show", { path, sha, file: s.commitLogFile ?? undefined });
    if (stillActive(path) && getState().selectedCommitSha === sha) getState().setCommitDiff(diff);
  } catch (e) {
    if (stillActive(path)) getState().setError(failureText(e, "Failed to load commit"));
  } finally {
    getState().setCommitDiffLoading(false);
  }
}

export async function loadFileDiff(file: string, kind: DiffKind): Promise<void> {
  const s = getState();
  const path = s.activeRepoPath;
  if (!path) return;
  s.setSelectedFile(file, kind);
  s.setDiffLoading(true);
  s.setFileDiff(null);
  try {
    const diff = await invokeCommand("git:diff", {
      path,
      file,
      kind,
      ignoreWhitespace: s.diffIgnoreWhitespace,
    });
    const now = getState();
    // Only the answer for the file and kind still selected is shown.
    if (stillActive(path) && now.selectedFile === file && now.diffKind === kind) now.setFileDiff(diff);
  } catch (e) {
    if (stillActive(path)) getState().setError(failureText(e, "Failed to load diff"));
  } finally {
    getState().setDiffLoading(false);
  }
}

export async function setDiffIgnoreWhitespace(flag: boolean): Promise<void> {
  const s = getState();
  s.setDiffIgnoreWhitespace(flag);
  if (s.selectedFile && s.diffKind) await loadFileDiff(s.selectedFile, s.diffKind);
}

export async function applyPatch(patch: string, mode: PatchMode): Promise<boolean> {
  const s = getState();
  const path = s.activeRepoPath;
  if (!path || s.repoFolderMissing === path) return false;
  s.setGitOpLoading(true);
  try {
    await invokeCommand("git:apply-cached", { path, patch, mode });
    await refreshStatus();
    return true;
  } catch (e) {
    getState().setError(failureText(e, `Hunk ${mode} failed`));
    // A hunk refused as no longer matching gives way to the diff as it is now.
    if (stillActive(path)) await refreshStatus();
    return false;
  } finally {
    getState().setGitOpLoading(false);
  }
}

export async function stageHunk(patch: string): Promise<void> {
  if (await applyPatch(patch, "stage")) getState().showToast("Hunk staged");
}

export async function unstageHunk(patch: string): Promise<void> {
  if (await applyPatch(patch, "unstage")) getState().showToast("Hunk unstaged");
}

export async function discardHunk(patch: string): Promise<void> {
  if (await applyPatch(patch, "discard")) getState().showToast("Hunk discarded");
}

export async function listRepoDir(relativePath?: string): Promise<DirEntry[]> {
  const repoPath = getState().activeRepoPath;
  if (!repoPath) return [];
  try {
    return (await invokeCommand("fs:list-dir", { repoPath, relativePath })).entries;
  } catch (e) {
    getState().setError(failureText(e, "Failed to list directory"));
    return [];
  }
}

export async function readRepoFile(relativePath: string): Promise<FileRead | null> {
  const repoPath = getState().activeRepoPath;
  if (!repoPath) return null;
  try {
    return await invokeCommand("fs:read-file", { repoPath, relativePath });
  } catch (e) {
    getState().setError(failureText(e, "Failed to read file"));
    return null;
  }
}

/** Reads a file of the repository at `repoPath`; a failure passes to the caller. */
export function readFileAt(repoPath: string, path: string) {
  return invokeCommand("fs:read-file", { repoPath, relativePath: path });
}

/** Lists a folder of the repository at `repoPath`; a failure passes to the caller. */
export async function listDirAt(repoPath: string, relativePath: string | undefined) {
  return (await invokeCommand("fs:list-dir", { repoPath, relativePath })).entries;
}

/** One side of a binary file (a revision, the index or the working tree). */
export function loadBlobContent(repoPath: string, file: string, rev: string) {
  return invokeCommand("git:blob-content", { path: repoPath, file, rev });
}

/** Reads the autocrlf settings; the hint is only meant for Windows checkouts. */
export async function autocrlfHintWanted(path: string): Promise<boolean> {
  try {
    const local = await invokeCommand("dev:git-config-get", {
      key: "core.autocrlf",
      scope: "local",
      path,
    });
    if (local.value) return false;
    const global = await invokeCommand("dev:git-config-get", {
      key: "core.autocrlf",
      scope: "global",
    });
    return !global.value;
  } catch {
    return true;
  }
}

/**
 * Asks the AI provider for a commit message for the active repository. The answer
 * belongs to the repository it was asked for: when another one is open by the time
 * it comes, it replaces nothing there.
 */
export async function generateCommitMessage(style: string): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  // What the summary held when the message was asked for: the answer takes its place
  // only if nobody has typed since.
  const asked = getState().commitMessage;
  if (getState().commitSuggestion?.repoPath === path) getState().setCommitSuggestion(null);
  try {
    const { message } = await invokeCommand("ai:generate-commit-message", { path, style });
    if (!stillActive(path)) {
      getState().showToast(`The commit message for ${repoNameFromPath(path)} was not used: another repository is open`);
      return;
    }
    if (getState().commitMessage !== asked) {
      getState().setCommitSuggestion({ repoPath: path, message });
      getState().showToast("Your summary was kept; the generated message is shown below it");
      return;
    }
    getState().setCommitMessage(message);
    getState().showToast("Commit message generated");
  } catch (e) {
    getState().setError(failureText(e, "Failed to generate commit message"));
  }
}

/**
 * Reads the repository's commit template. A template file outside the repository
 * cannot be read through the repository's file access and is left out quietly.
 */
export async function loadCommitTemplate(): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path) return;
  let value: string | null | undefined;
  try {
    ({ value } = await invokeCommand("dev:git-config-get", {
      key: "commit.template",
      path,
    }));
  } catch {
    if (stillActive(path)) getState().setCommitTemplate(null);
    return;
  }
  if (!value) {
    if (stillActive(path)) getState().setCommitTemplate(null);
    return;
  }
  const converted = value.replace(/\\/g, "/");
  const root = path.replace(/\\/g, "/");
  let relative: string;
  if (converted.startsWith(root)) {
    relative = converted.slice(root.length).replace(/^\//, "");
  } else if (converted.startsWith("/") || converted.startsWith("~") || /^[A-Za-z]:\//.test(converted)) {
    if (stillActive(path)) getState().setCommitTemplate(null);
    return;
  } else {
    relative = value;
  }
  const read = await readRepoFile(relative);
  if (stillActive(path)) getState().setCommitTemplate(read && read.content ? read.content : null);
}
