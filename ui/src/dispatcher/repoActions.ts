// Actions on local repositories: opening, cloning and selecting, URL and command-line
// actions, the remembered list, branches, commit, pull and push, staging and
// discarding files, stashes, tags and commit rewriting. What they reload afterwards
// comes from ./refresh.

import { failureText, invokeCommand } from "../bridge/bridge";
import { shellDialog } from "../bridge/shell";
import { GITHUB_WEB_HOST, parseGitHubRemote } from "../lib/github";
import { dispatcherState, getState, setDispatcherState, workTreeHold } from "../store/store";
import type { DiffKind, GitStatusSummary, PendingAction, PendingDiscard, ShownRows } from "../store/types";
import { gitConfigSet } from "./developer";
import { LOG_PAGE, refreshCommitLog } from "./history";
import {
  refreshBranches,
  refreshPullRequests,
  refreshStashes,
  refreshStatus,
  refreshTags,
  releaseStatusFollowUp,
  stillActive,
  syncRepoWatcher,
} from "./refresh";
import { saveRepoList } from "./repoListSave";
import { revealHidden, trimBlanks } from "../lib/hiddenText";
import { revealBytes } from "../lib/carriedText";

// ---------------------------------------------------------------------------
// Shared pieces

interface Operation {
  guard?: () => boolean;
  busy?: boolean;
  run: (path: string) => Promise<unknown>;
  after?: (path: string) => Promise<unknown> | unknown;
  /** Runs after a failure has been reported, for commands that can fail half-way. */
  afterFailure?: (path: string) => Promise<unknown> | unknown;
  toast: string | (() => string);
  fallback: string;
  /**
   * Shows the change on the lists as soon as Git has made it, before the status is
   * read again: the toast then comes at once, and the busy flag ends before the read.
   */
  applied?: (path: string) => void;
}

/**
 * Active repository, busy flag, commands, follow-up steps, toast; failures to the
 * banner, which belongs to the repository and the action (its fallback text names
 * it): that action succeeding ends it. Answers whether the command succeeded.
 * Nothing runs while the repository's folder is missing or the window's own branch
 * switch writes its files.
 */
async function runOperation(op: Operation): Promise<boolean> {
  const s = getState();
  const path = s.activeRepoPath;
  if (!path || s.repoFolderMissing === path || workTreeHold(s) !== null || (op.guard && !op.guard())) return false;
  let busy = op.busy !== false;
  if (busy) s.setGitOpLoading(true);
  const toast = (answer: unknown) => getState().showToast(typeof op.toast === "function" ? op.toast() : op.toast, printedBy(answer));
  try {
    const answer = await op.run(path);
    getState().clearErrorOf(path, op.fallback);
    if (op.applied && stillActive(path)) {
      op.applied(path);
      toast(answer);
      if (busy) getState().setGitOpLoading(false);
      busy = false;
      if (op.after) await op.after(path);
      return true;
    }
    if (op.after) await op.after(path);
    toast(answer);
    return true;
  } catch (e) {
    const error = failureText(e, op.fallback);
    getState().setError(error, { repo: path, key: op.fallback });
    // The identity form runs this very operation again (its message, rows and target
    // as they were sent), not another commit.
    setDispatcherState({ identityRetry: isIdentityNeeded(error) ? { path, run: () => runOperation(op) } : null });
    if (op.afterFailure && stillActive(path)) await Promise.resolve(op.afterFailure(path)).catch(() => undefined);
    return false;
  } finally {
    if (busy) getState().setGitOpLoading(false);
  }
}

/**
 * What Git and its hooks printed on a success, where the host's answer carries it, with
 * the bytes of names that are not UTF-8 written out as the error texts write them.
 */
function printedBy(answer: unknown): string | null {
  const output = (answer as { output?: unknown } | null | undefined)?.output;
  return typeof output === "string" && output !== "" ? revealBytes(output) : null;
}

/**
 * A pull, cherry-pick, revert or stash that stops on conflicts has already changed the
 * working tree: the lists are reloaded so the conflicted files show at once.
 */
const reloadAfterConflict = async (): Promise<void> => {
  await refreshStatus();
  await refreshCommitLog();
};

const short = (sha: string) => sha.slice(0, 7);

/** A branch name that Git accepts and that cannot be read as an option. */
export function isSafeBranchName(name: string): boolean {
  if (!name || name.startsWith("-") || name.includes("..") || name.includes("@{")) return false;
  if (name.endsWith("/") || name.endsWith(".lock") || name.endsWith(".")) return false;
  // eslint-disable-next-line no-control-regex
  return !/[\x00-\x20\x7f~^:?*[\\]/.test(name);
}

// ---------------------------------------------------------------------------
// Branches

/** The status, and with it the selected file's diff, after the working tree or the index changed. */
function refreshAfterChange(): Promise<void> {
  return refreshStatus();
}

export async function createBranch(name: string): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path || name.trim() === "") return;
  await invokeCommand("git:branch-create", { path, name: name.trim() });
  await refreshBranches();
  getState().showToast(`Branch ${revealHidden(name)} created`);
}

/** The action key (and fallback text) of a failed branch switch's banner. */
export const CHECKOUT_FAILED = "Checkout failed";

/**
 * Switches to `name`. `listed`: a local branch of a list on screen; one deleted outside
 * since is refused (the host names it) and the branch list is read again. While Git
 * writes the files the window says so, the actions on the work tree wait, and status
 * reads are held (the lists would show half-written files); a switch that failed
 * half-way is read at once, so its files show.
 */
export async function checkoutBranch(name: string, { listed = false }: { listed?: boolean } = {}): Promise<void> {
  const s = getState();
  const path = s.activeRepoPath;
  if (!path || workTreeHold(s) !== null) return;
  s.setSwitchingTo({ repoPath: path, branch: name });
  let answer;
  try {
    answer = await invokeCommand("git:branch-checkout", listed ? { path, name, listed } : { path, name });
  } catch (e) {
    endSwitch(path);
    if (stillActive(path)) {
      if (listed) await refreshBranches().catch(() => undefined);
      void refreshStatus();
    }
    throw e;
  }
  endSwitch(path);
  getState().clearErrorOf(path, CHECKOUT_FAILED);
  // The working tree, the branches and the history are now those of the other branch.
  await refreshAfterChange();
  await refreshCommitLog();
  getState().showToast(`Switched to ${revealHidden(name)}`, printedBy(answer));
}

/** Ends the hold of the switch in `path`; the status reads asked for meanwhile run. */
function endSwitch(path: string): void {
  if (getState().switchingTo?.repoPath === path) getState().setSwitchingTo(null);
  releaseStatusFollowUp();
}

export async function loadBranchCleanupCandidates(): Promise<{ current: string; merged: string[]; stale: string[] }> {
  const path = getState().activeRepoPath;
  if (!path) return { current: "", merged: [], stale: [] };
  return invokeCommand("git:branch-cleanup-candidates", { path });
}

export async function deleteBranch(name: string, { force = false }: { force?: boolean } = {}): Promise<void> {
  await runOperation({
    guard: () => trimBlanks(name) !== "",
    run: (path) => invokeCommand("git:branch-delete", { path, name: trimBlanks(name), force }),
    after: () => refreshBranches(),
    toast: `Deleted branch ${trimBlanks(name)}`,
    fallback: "Delete branch failed",
  });
}

export async function deleteBranches(names: string[], { force = false }: { force?: boolean } = {}): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path || names.length === 0) return;
  getState().setGitOpLoading(true);
  const deleted: string[] = [];
  try {
    for (const raw of names) {
      const name = trimBlanks(raw);
      if (!name) continue;
      await invokeCommand("git:branch-delete", { path, name, force });
      deleted.push(name);
    }
    await refreshBranches();
    getState().showToast(deleted.length === 1 ? `Deleted branch ${deleted[0]}` : `Deleted ${deleted.length} branches`);
  } catch (e) {
    await refreshBranches().catch(() => undefined);
    getState().setError(failureText(e, "Delete branches failed (some may have been removed)"));
  } finally {
    getState().setGitOpLoading(false);
  }
}

// ---------------------------------------------------------------------------
// Commit and sync

/**
 * Commits the index when something is staged, and every change (untracked files
 * included) when nothing is. While files are unmerged nothing is staged on the user's
 * behalf, so conflict markers never slip into a commit; the host then refuses.
 */
export async function commit(): Promise<void> {
  const s = getState();
  // The summary as typed: only that text leaves the box once it is committed.
  const typed = s.commitMessage;
  const message = typed.trim();
  if (!s.activeRepoPath || message === "") return;
  const status = s.status;
  const stageEverything = status !== null && commitsAllChanges(status);
  // The branch the commit button names: the host refuses the commit when HEAD has
  // been moved to another branch since ("" stands for a detached HEAD).
  const branch = status !== null || s.currentBranch !== "" ? commitBranchName(s.currentBranch, status?.branch) : undefined;
  // The staged rows on screen decided what is committed: the host refuses when the
  // index holds other staged changes (staged or unstaged in a terminal since).
  const staged = status?.staged;
  // Committing every change commits the unstaged and untracked rows on screen: what
  // appeared since is left alone, and the answer says so.
  const shown = stageEverything && status ? changeRowsShown(status) : undefined;
  let leftAlone: string | undefined;
  await runOperation({
    run: async (path) => {
      const answer = await invokeCommand("git:commit", {
        path,
        message,
        files: stageEverything ? undefined : [],
        branch,
        staged,
        shown: shown?.rows,
        listedAt: shown?.listedAt,
      });
      leftAlone = answer?.leftAlone;
      return answer;
    },
    after: async (path) => {
      getState().clearCommittedMessage(path, typed);
      await refreshStatus();
      await refreshCommitLog();
    },
    // A refusal (the branch changed outside, say) shows the repository as it is now.
    afterFailure: () => refreshStatus(),
    toast: () => withLeftAlone("Commit created", leftAlone),
    fallback: "Commit failed",
  });
}

/** The host's answers to a commit, amend or fixup that Git refused for want of the user's name and email. */
export const IDENTITY_NEEDED_TEXTS: readonly string[] = [
  "Git needs your name and email before committing.",
  "Git needs your name and email before the first commit.",
];

export function isIdentityNeeded(error: string): boolean {
  return IDENTITY_NEEDED_TEXTS.some((text) => error.startsWith(text));
}

/**
 * Sets the user's Git identity globally, as the Developer tab writes Git's
 * configuration, and runs again exactly what was refused for want of it: the commit
 * (of the rows it was shown), the amend or the fixup. Without a refused action kept for
 * this repository it commits the summary, and says what is missing when there is none.
 */
export async function setIdentityAndCommit(name: string, email: string): Promise<void> {
  try {
    await gitConfigSet("user.name", name, "global", undefined);
    await gitConfigSet("user.email", email, "global", undefined);
  } catch (e) {
    getState().setError(failureText(e, "Failed to save your name and email"));
    return;
  }
  getState().setError(null);
  const retry = dispatcherState().identityRetry;
  setDispatcherState({ identityRetry: null });
  if (retry && retry.path === getState().activeRepoPath) {
    await retry.run();
    return;
  }
  if (getState().commitMessage.trim() === "") {
    getState().showToast("Your name and email are saved. Write a summary to commit.");
    return;
  }
  await commit();
}

/** Operations that a commit concludes with what the index holds (their result). */
const CONCLUDED_BY_COMMIT: readonly string[] = ["merge", "cherry-pick", "revert"];

/**
 * Whether a commit with this status commits every listed change, untracked files
 * included: nothing is staged, no file is unmerged, and no merge, cherry-pick or
 * revert waits for its commit (that commits the operation's result alone).
 */
export function commitsAllChanges(status: { staged: string[]; conflicted?: string[]; operation?: string | null }): boolean {
  return status.staged.length === 0 && (status.conflicted ?? []).length === 0 && !CONCLUDED_BY_COMMIT.includes(status.operation ?? "");
}

/** The branch the Changes view names as the commit's target. */
export function commitBranchName(currentBranch: string, statusBranch: string | undefined): string {
  return currentBranch || statusBranch || "";
}

export async function pull(): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:pull", { path }),
    after: async () => {
      await refreshStatus();
      await refreshCommitLog();
    },
    afterFailure: reloadAfterConflict,
    toast: "Pull completed",
    fallback: "Pull failed",
  });
}

export async function push(): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:push", { path }),
    toast: "Push completed",
    fallback: "Push failed",
  });
}

export function pullActiveRepo(): Promise<void> {
  return pull();
}

// ---------------------------------------------------------------------------
// Staging and discarding whole files

export async function stageFiles(files: string[]): Promise<void> {
  await runOperation({
    guard: () => files.length > 0,
    run: (path) => invokeCommand("git:add", { path, files }),
    // The rows move at once, so the toast never claims what the lists do not show
    // while a slow status read (a clean filter) runs; that read corrects them.
    applied: () => showStaged(files),
    after: refreshAfterChange,
    toast: "Staged",
    fallback: "Stage failed",
  });
}

/** The lists with `files` moved under Staged changes, as Git's index now has them. */
function showStaged(files: string[]): void {
  const status = getState().status;
  if (!status) return;
  const moved = new Set(files);
  const keep = (rows: string[] | undefined) => rows?.filter((row) => !moved.has(row));
  const staged = [...new Set([...status.staged, ...files])].sort();
  getState().setShownStatus({
    ...status,
    staged,
    unstaged: keep(status.unstaged) ?? [],
    untracked: keep(status.untracked) ?? [],
    ...(status.conflicted ? { conflicted: keep(status.conflicted) } : {}),
  });
}

/**
 * Marks a conflicted file resolved by staging it. A file that still holds conflict
 * blocks is not staged at once: the user is asked first (`pendingResolve`).
 */
export async function markResolved(file: string): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path || getState().repoFolderMissing === path) return;
  let conflicts: number;
  try {
    ({ conflicts } = await invokeCommand("git:conflict-count", { path, file }));
  } catch (e) {
    if (stillActive(path)) getState().setError(failureText(e, "Stage failed"));
    return;
  }
  if (!stillActive(path)) return;
  if (conflicts > 0) {
    getState().setPendingResolve({ repoPath: path, file, conflicts });
    return;
  }
  await stageFiles([file]);
}

/** The question asked before a file that still holds conflict blocks is marked resolved. */
export function resolveQuestion(pending: { file: string; conflicts: number }): string {
  const blocks = pending.conflicts === 1 ? "1 conflict" : `${pending.conflicts} conflicts`;
  return `${pending.file} still has ${blocks}: mark it resolved anyway?`;
}

/** The rows of `lists` in the status on screen, with the time Git read them. */
export function rowsShown(status: GitStatusSummary, lists: "changes" | "unstaged" | "untracked"): ShownRows {
  const rows = lists === "unstaged" ? status.unstaged : lists === "untracked" ? status.untracked : [...status.unstaged, ...status.untracked];
  return { rows, listedAt: status.listedAt };
}

/** The unstaged and untracked rows of the status on screen: what staging every change reaches. */
function changeRowsShown(status: GitStatusSummary): ShownRows {
  return rowsShown(status, "changes");
}

/** A success toast, followed by what the host left alone, if anything. */
function withLeftAlone(toast: string, leftAlone: string | undefined): string {
  return leftAlone ? `${toast.endsWith(".") ? toast : `${toast}.`} ${leftAlone}` : toast;
}

/**
 * The actions on every row of a list act on the rows shown (carried with the time Git
 * read them) and on nothing else: files that appeared since are left alone, and the
 * destructive ones keep a file changed since. The host's answer says what it left,
 * and the lists are read again so that they show it.
 */
export async function stageAll(): Promise<void> {
  const status = getState().status;
  const shown = status ? changeRowsShown(status) : undefined;
  let leftAlone: string | undefined;
  await runOperation({
    run: async (path) => {
      leftAlone = (await invokeCommand("git:add", { path, shown: shown?.rows, listedAt: shown?.listedAt }))?.leftAlone;
    },
    after: refreshAfterChange,
    afterFailure: refreshAfterChange,
    toast: () => withLeftAlone("All changes staged", leftAlone),
    fallback: "Stage all failed",
  });
}

export async function unstageFiles(files: string[]): Promise<void> {
  await runOperation({
    guard: () => files.length > 0,
    run: (path) => invokeCommand("git:reset", { path, files }),
    after: refreshAfterChange,
    toast: "Unstaged",
    fallback: "Unstage failed",
  });
}

export async function unstageAll(): Promise<void> {
  const s = getState();
  const staged = s.status?.staged ?? [];
  if (!s.activeRepoPath || staged.length === 0) return;
  await unstageFiles(staged);
}

export function setPendingDiscard(value: PendingDiscard | null): void {
  getState().setPendingDiscard(value);
}

export function requestDiscard(file: string, kind: DiffKind): void {
  getState().setPendingDiscard({ type: "discard-file", file, kind });
}

export async function discardFile(file: string, kind: DiffKind | string): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path || workTreeHold(getState()) !== null) return;
  getState().setGitOpLoading(true);
  let toast = "Changes discarded";
  try {
    if (kind === "untracked") {
      await invokeCommand("git:clean", { path, files: [file] });
    } else if (kind === "staged") {
      // The staged change alone leaves the index and the file: edits not staged stay
      // (the host refuses, changing nothing, when they overlap it).
      await invokeCommand("git:restore", { path, files: [file], staged: true, worktree: true });
      // A file added in the index only has no older version to return to: it is
      // unstaged, an untracked file, and its content is kept. The status says so.
      const after = await invokeCommand("git:status", { path }).catch(() => null);
      // (A new file in a new folder is listed by its folder.)
      if (after?.untracked.some((row) => row === file || (row.endsWith("/") && file.startsWith(row)))) {
        toast = "File unstaged (it is new and now untracked)";
      }
    } else {
      await invokeCommand("git:restore", { path, files: [file] });
    }
    await refreshStatus();
    getState().setSelectedFile(null, null);
    getState().setFileDiff(null);
    getState().showToast(toast);
  } catch (e) {
    getState().setError(failureText(e, "Discard failed"));
    await refreshStatus();
  } finally {
    getState().setGitOpLoading(false);
  }
}

/** Discards the unstaged rows `shown` (those the dialog listed; else those on screen). */
export async function discardAllUnstaged(shown?: ShownRows): Promise<void> {
  const status = getState().status;
  const rows = shown ?? (status ? rowsShown(status, "unstaged") : undefined);
  let leftAlone: string | undefined;
  await runOperation({
    run: async (path) => {
      leftAlone = (await invokeCommand("git:restore-all", { path, shown: rows?.rows, listedAt: rows?.listedAt }))?.leftAlone;
    },
    after: refreshAfterChange,
    afterFailure: refreshAfterChange,
    toast: () => withLeftAlone("Unstaged changes discarded", leftAlone),
    fallback: "Discard failed",
  });
}

/** Deletes the untracked rows `shown` (those the dialog listed; else those on screen). */
export async function discardAllUntracked(shown?: ShownRows): Promise<void> {
  // Repositories inside the working tree (a linked working tree, a clone) are kept:
  // the host's answer then says which and why.
  let kept: string | null = null;
  let leftAlone: string | undefined;
  const status = getState().status;
  const rows = shown ?? (status ? rowsShown(status, "untracked") : undefined);
  await runOperation({
    run: async (path) => {
      const answer = await invokeCommand("git:clean", { path, shown: rows?.rows, listedAt: rows?.listedAt });
      kept = answer?.summary ?? null;
      leftAlone = answer?.leftAlone;
    },
    after: refreshAfterChange,
    afterFailure: refreshAfterChange,
    toast: () => withLeftAlone(kept ?? "Untracked files removed", leftAlone),
    fallback: "Clean failed",
  });
}

// ---------------------------------------------------------------------------
// Stashes and tags

/** Answers whether the changes were stashed. */
export function stashPush(message?: string): Promise<boolean> {
  return runOperation({
    run: (path) => invokeCommand("git:stash-push", { path, message }),
    // The status read brings the stash list with it.
    after: () => refreshStatus(),
    toast: "Changes stashed",
    fallback: "Stash failed",
  });
}

/*
 * A stash entry is named by its position, which a push or drop made outside shifts:
 * its commit id (`sha`, from the list on screen) goes with it, and the host refuses
 * an entry that is no longer at that place. Every failure reads the repository again
 * (the status read brings the stash list with it).
 */

export async function stashPop(index: number, sha?: string): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:stash-pop", { path, index, sha }),
    after: () => refreshStatus(),
    afterFailure: reloadAfterConflict,
    toast: "Stash applied",
    fallback: "Stash pop failed",
  });
}

export async function stashApply(index: number, sha?: string): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:stash-apply", { path, index, sha }),
    after: () => refreshStatus(),
    afterFailure: reloadAfterConflict,
    toast: "Stash applied (kept in list)",
    fallback: "Stash apply failed",
  });
}

export async function stashDrop(index: number, sha?: string): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:stash-drop", { path, index, sha }),
    after: () => refreshStashes(),
    afterFailure: () => refreshStatus(),
    toast: "Stash dropped",
    fallback: "Stash drop failed",
  });
}

export async function createTag(name: string, message?: string): Promise<void> {
  await runOperation({
    guard: () => name.trim() !== "",
    busy: false,
    run: (path) => invokeCommand("git:tag-create", { path, name: name.trim(), message }),
    after: () => refreshTags(),
    toast: `Tag ${name} created`,
    fallback: "Tag creation failed",
  });
}

export async function deleteTag(name: string): Promise<void> {
  const path = getState().activeRepoPath;
  if (!path || getState().repoFolderMissing === path) return;
  const listed = getState().tags.some((t) => t.name === name);
  try {
    await invokeCommand("git:tag-delete", { path, name });
  } catch (e) {
    if (!stillActive(path)) return;
    // A listed tag deleted in a terminal since the list was read: said so, and the list follows.
    await refreshTags().catch(() => undefined);
    const gone = listed && stillActive(path) && !getState().tags.some((t) => t.name === name);
    getState().setError(gone ? `Tag '${name}' was deleted outside the program.` : failureText(e, "Tag deletion failed"));
    return;
  }
  await refreshTags();
  getState().showToast(`Tag ${revealHidden(name)} deleted`);
}

// ---------------------------------------------------------------------------
// Commit rewriting

/** Where the last commit stands against the current branch's upstream branch. */
export type HeadPushState = "pushed" | "unpushed" | "no-upstream" | "unknown";

/**
 * Whether the last commit of `path` is already on its branch's upstream (no commit of
 * HEAD is ahead of it), so that amending it would rewrite a pushed commit.
 */
export async function headPushState(path: string): Promise<HeadPushState> {
  try {
    const { ahead } = await invokeCommand("git:remote-ahead", { path });
    if (ahead === null) return "no-upstream";
    return ahead === 0 ? "pushed" : "unpushed";
  } catch {
    return "unknown";
  }
}

/** The commit an amend was shown rewriting, and the branch it is on ("" for a detached HEAD). */
export interface AmendTarget {
  sha: string;
  subject: string;
  branch: string;
}

/** The last commit of `path`, which an amend rewrites; null when there is none. */
export async function amendTarget(path: string): Promise<AmendTarget | null> {
  const [{ entries }, { current }] = await Promise.all([invokeCommand("git:log", { path, limit: 1 }), invokeCommand("git:branch-list", { path })]);
  const last = entries[0];
  return last ? { sha: last.sha, subject: last.subject, branch: current } : null;
}

/**
 * Amends the last commit; with `target` (what the dialog named) the host refuses when
 * HEAD moved since, a commit or a branch switch in a terminal, and the screen is read again.
 */
export async function amendCommit(message?: string, target?: AmendTarget): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:commit-amend", target ? { path, message, branch: target.branch, head: target.sha } : { path, message }),
    after: async () => {
      getState().setCommitMessage("");
      await refreshStatus();
      await refreshCommitLog();
    },
    afterFailure: reloadAfterConflict,
    toast: "Last commit amended",
    fallback: "Amend failed",
  });
}

export async function fixupCommit(sha: string): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:commit-fixup", { path, sha }),
    after: async () => {
      getState().setCommitMessage("");
      await refreshStatus();
      await refreshCommitLog();
    },
    toast: `Fixup created for ${short(sha)}`,
    fallback: "Fixup commit failed",
  });
}

export async function cherryPick(sha: string): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:cherry-pick", { path, sha }),
    after: async () => {
      await refreshStatus();
      await refreshCommitLog();
    },
    afterFailure: reloadAfterConflict,
    toast: `Cherry-picked ${short(sha)}`,
    fallback: "Cherry-pick failed (conflicts may need manual resolution)",
  });
}

export async function revertCommit(sha: string): Promise<void> {
  await runOperation({
    run: (path) => invokeCommand("git:revert", { path, sha }),
    after: async () => {
      await refreshStatus();
      await refreshCommitLog();
    },
    afterFailure: reloadAfterConflict,
    toast: `Reverted ${short(sha)}`,
    fallback: "Revert failed (conflicts may need manual resolution)",
  });
}

// ---------------------------------------------------------------------------
// Opening, cloning, selecting

export async function openLocalRepo(): Promise<void> {
  const path = await invokeCommand("dialog:open-directory", { title: "Open Git Repository" });
  if (path === null || path === undefined) return;
  const { isRepo } = await invokeCommand("git:is-repo", { path });
  if (!isRepo) {
    getState().setError("Selected folder is not a Git repository");
    return;
  }
  const switching = getState().activeRepoPath !== path;
  getState().addRepo(path);
  // The opened repository is shown exactly as one picked from the sidebar: nothing of
  // the previous one stays on screen, and everything the views show is loaded.
  await enterRepo(path, switching);
}

export interface CloneOptions {
  recurseSubmodules?: boolean;
  depth?: number;
}

export function storeDefaultCloneDir(path: string): void {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  const parent = cut <= 0 ? path : path.slice(0, cut);
  if (parent === "") return;
  getState().setDefaultCloneDir(parent);
  const pending = dispatcherState().cloneDirTimer;
  if (pending) clearTimeout(pending);
  const timer = setTimeout(() => {
    setDispatcherState({ cloneDirTimer: null });
    invokeCommand("app:set-settings", { defaultCloneDir: getState().defaultCloneDir }).catch(() => undefined);
  }, 250);
  setDispatcherState({ cloneDirTimer: timer });
}

/** Asks for the folder to clone into; null when the dialog was cancelled. */
export function pickCloneFolder(defaultPath: string) {
  return invokeCommand("dialog:save-directory", {
    title: "Clone into folder",
    defaultPath,
  });
}

export function rememberCloneDir(destination: string): void {
  const cut = Math.max(destination.lastIndexOf("/"), destination.lastIndexOf("\\"));
  if (cut > 0) storeDefaultCloneDir(destination);
}

/** Stops the clone under way: the host ends Git and removes what it made; a fork not yet cloned is not cloned. */
export async function cancelClone(): Promise<void> {
  const run = getState().cloneRun;
  if (run === null || run.cancelled) return;
  getState().setCloneRun({ ...run, cancelled: true });
  await invokeCommand("git:clone-cancel", { dir: run.dir }).catch(() => undefined);
}

/** Whether Cancel was pressed for the run of `token`. */
const cloneCancelled = (token: object) => getState().cloneRun?.token === token && getState().cloneRun?.cancelled === true;

/** Ends the run of `token` in the store, unless another one began meanwhile. */
function endCloneRun(token: object): void {
  if (getState().cloneRun?.token === token) getState().setCloneRun(null);
}

export async function doClone(url: string, folder: string, options: CloneOptions, upstreamUrl?: string, started?: object): Promise<void> {
  const s = getState();
  const token = started ?? {};
  if (started === undefined) s.setCloneRun({ token, dir: folder, cancelled: false });
  s.setGitOpLoading(true);
  s.setError(null);
  try {
    if (url.trim().startsWith("-")) throw new Error("Invalid repository URL");
    if (cloneCancelled(token)) return;
    const { path } = await invokeCommand("git:clone", {
      url,
      dir: folder,
      recurseSubmodules: options.recurseSubmodules,
      depth: options.depth,
    });
    storeDefaultCloneDir(path);
    if (upstreamUrl) {
      await invokeCommand("git:remote-add", { path, name: "upstream", url: upstreamUrl }).catch(() => undefined);
    }
    const switching = getState().activeRepoPath !== path;
    getState().addRepo(path);
    getState().setShowCloneDialog(false);
    await enterRepo(path, switching);
    getState().showToast("Repository cloned successfully");
  } catch (e) {
    getState().setError(failureText(e, "Clone failed"));
  } finally {
    endCloneRun(token);
    getState().setGitOpLoading(false);
  }
}

export function cloneRepo(url: string, folder: string, options: CloneOptions): Promise<void> {
  return doClone(url, folder, options);
}

export async function forkAndClone(url: string, folder: string, options: CloneOptions): Promise<void> {
  const s = getState();
  const given = url.trim();
  const ref = parseGitHubRemote(given);
  if (!ref) {
    s.setError("Could not parse a GitHub repository URL");
    return;
  }
  if (s.username === null) {
    s.setError("Sign in to GitHub before forking");
    return;
  }
  const login = s.username;
  const token = {};
  s.setCloneRun({ token, dir: folder, cancelled: false });
  if (ref.owner.toLowerCase() !== login.toLowerCase()) {
    s.setGitOpLoading(true);
    s.setError(null);
    try {
      await invokeCommand("dev:gh-repo-fork", { repo: `${ref.owner}/${ref.repo}`, clone: false });
    } catch (e) {
      getState().setGitOpLoading(false);
      getState().setError(failureText(e, "Fork failed"));
      endCloneRun(token);
      return;
    }
    getState().setGitOpLoading(false);
    if (cloneCancelled(token)) {
      endCloneRun(token);
      return;
    }
  }
  const forkUrl = given.startsWith("git@")
    ? `git@${GITHUB_WEB_HOST}:${login}/${ref.repo}.git`
    : `https://${GITHUB_WEB_HOST}/${login}/${ref.repo}.git`;
  await doClone(forkUrl, folder, options, given, token);
}

/**
 * Forgets everything loaded for the previous repository, so no view shows it (or acts
 * on it) while the new repository loads.
 */
function clearRepoScopedState(): void {
  const s = getState();
  s.setStatus(null);
  s.setBranches([], "");
  s.setPulls([]);
  s.setStashes([]);
  s.setTags([]);
  s.setSelectedFile(null, null);
  s.setFileDiff(null);
  s.setDiffLoading(false);
  s.setPendingDiscard(null);
  s.setCommitTemplate(null);
  s.setCommitLog([]);
  s.setCommitLogHasMore(false);
  s.setCommitLogFile(null);
  s.setSelectedCommitSha(null);
  s.setCommitDiff(null);
  s.setCommitDiffLoading(false);
  // A pull request belongs to the repository it was opened from; its drafts stay.
  s.clearPullDetail();
  if (s.workspaceTab === "pull-request") s.setWorkspaceTab("changes");
}

export function selectRepo(path: string): Promise<void> {
  return enterRepo(path, getState().activeRepoPath !== path);
}

/**
 * Makes `path` the active repository and loads what the views show of it. `switching`
 * tells whether another repository was on screen before (`addRepo` may already have
 * made the new one active).
 */
async function enterRepo(path: string, switching: boolean): Promise<void> {
  const s = getState();
  s.setActiveRepo(path);
  s.touchRepo(path);
  if (switching) {
    clearRepoScopedState();
  } else {
    s.setCommitLogFile(null);
    s.setSelectedCommitSha(null);
    s.setCommitDiff(null);
  }
  // With the History on screen its first page comes before everything else, loaded
  // as the view loads it for a new repository (the view's own load is the same one).
  // Off screen it is asked at once too, beside the rest, so that opening the History
  // shows it without waiting.
  const historyShown = s.appMode === "workspace" && s.workspaceTab === "history";
  if (historyShown && switching) {
    s.setCommitLogLimit(LOG_PAGE);
    s.setCommitLogHasMore(false);
  }
  const log = refreshCommitLog({ join: true });
  if (historyShown) await log;
  await saveRepoList();
  await syncRepoWatcher(path);
  // The status read brings the branches, stashes and tags with it.
  await refreshStatus();
  await refreshPullRequests();
  await log;
}

/** True for "/…" and drive paths ("C:/…", "C:\\…"): a folder named the same from any working folder. */
function isAbsoluteFolder(path: string): boolean {
  return path.startsWith("/") || /^[A-Za-z]:[\\/]/.test(path);
}

/** The question asked before a folder from outside joins the repository list. */
export function openUnlistedQuestion(path: string, branch?: string): string {
  const open = branch ? `open it and switch to branch '${branch}'` : "open it";
  return `${path} is not in your repositories. Add it and ${open}? Git will run in this folder with the settings and hooks it brings.`;
}

/**
 * Opens what a URL of the program's scheme or a command-line option asked for. Such
 * an action comes from outside (a web page, another start): a folder that is not in
 * the repository list is named to the user and nothing runs in it until they agree,
 * and a branch switch is confirmed first, since switching runs the repository's hooks
 * and can hide work in progress.
 */
export async function handleUrlAction(action: PendingAction): Promise<void> {
  const s = getState();
  switch (action.type) {
    case "openRepo":
    case "clone":
      s.setShowCloneDialog(true, action.url);
      return;
    case "openLocalRepo": {
      const { path, branch } = action;
      if (branch !== undefined && !isSafeBranchName(branch)) {
        s.setError(`Invalid branch name: '${branch}'`);
        return;
      }
      if (!isAbsoluteFolder(path)) {
        s.setError(`Not an absolute folder: ${path === "" ? "(empty)" : path}`);
        return;
      }
      const listed = s.repos.some((r) => r.path === path);
      if (!listed) {
        const ok = await shellDialog.ask("Open repository", openUnlistedQuestion(path, branch));
        if (!ok) return;
      } else if (branch) {
        const ok = await shellDialog.ask("Open repository", `Open ${path} and switch to branch '${branch}'?`);
        if (!ok) return;
      }
      const { isRepo } = await invokeCommand("git:is-repo", { path });
      if (!isRepo) {
        s.setError(`Not a Git repository: ${path}`);
        return;
      }
      const switching = getState().activeRepoPath !== path;
      getState().addRepo(path);
      // Opening saves the list in any case; before a branch switch it is saved
      // first, so the repository stays listed whatever the switch does.
      if (branch) {
        await saveRepoList();
        await invokeCommand("git:branch-checkout", { path, name: branch });
      }
      getState().setAppMode("workspace");
      await enterRepo(path, switching);
      getState().showToast(`Opened ${path}`);
      return;
    }
    case "oauth":
      s.showToast("OAuth callback received");
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------------------
// Remembered list

export async function removeRepo(path: string): Promise<void> {
  getState().removeRepo(path);
  await saveRepoList();
  getState().showToast("Repository removed from list");
}

export async function toggleRepoPin(path: string): Promise<void> {
  getState().toggleRepoPin(path);
  await saveRepoList();
}

export async function setRepoNotificationsEnabled(path: string, enabled: boolean): Promise<void> {
  getState().setRepoNotificationsEnabled(path, enabled);
  await saveRepoList();
  getState().showToast(enabled ? "Notifications enabled for this repository" : "Notifications muted for this repository");
}
