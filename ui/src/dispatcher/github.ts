// GitHub actions: the active repository's pull requests (create with its labels,
// detail, raw diff, checkout, review, merge, update; the list itself is reloaded by
// ./refresh), notifications, the device-flow sign-in and sign-out, and the
// repository's page on GitHub. The GitHub repository of a local repository is always
// the one its `origin` remote names.

import { failureText, invokeCommand } from "../bridge/bridge";
import {
  forkRemoteName,
  GITHUB_WEB_URL,
  githubErrorWithHint,
  NOT_SIGNED_IN,
  parseGitHubRemote,
  parsePullRequestUrl,
  pullRequestChecks,
  SIGN_IN_TO_SEND,
  type GitHubRepoRef,
  type LabelEntry,
  type NotificationEntry,
  type PullRequestView,
} from "../lib/github";
import { dispatcherState, getState, setDispatcherState } from "../store/store";
import { originRef, refreshBranches, refreshPullRequests, refreshStatus } from "./refresh";
import { isSafeBranchName, selectRepo } from "./repoActions";
import { openExternal } from "./shellActions";
import { startNotificationPolling } from "./startup";
import { revealHidden } from "../lib/hiddenText";

// ---------------------------------------------------------------------------
// The repository behind a local folder

export async function resolveActiveGitHubRepo(): Promise<GitHubRepoRef | null> {
  const path = getState().activeRepoPath;
  if (!path) return null;
  try {
    return (await originRef(path)).ref;
  } catch {
    return null;
  }
}

/** The first remembered repository whose origin is owner/repo (case ignored), or null. */
export async function findLocalRepoForGitHub(owner: string, repo: string): Promise<string | null> {
  const wanted = `${owner}/${repo}`.toLowerCase();
  for (const entry of getState().repos) {
    try {
      const { ref } = await originRef(entry.path);
      if (ref && `${ref.owner}/${ref.repo}`.toLowerCase() === wanted) return entry.path;
    } catch {
      // A repository that cannot be asked is skipped.
    }
  }
  return null;
}

// ---------------------------------------------------------------------------
// Creating a pull request

export interface CreatePullRequestInput {
  title: string;
  body?: string;
  head: string;
  base: string;
  draft: boolean;
  reviewers?: string[];
  labels?: string[];
}

export interface CreatedPullRequest {
  number: number;
  title: string;
  url: string;
}

const cleanList = (list: string[] | undefined) => (list ?? []).map((x) => x.trim()).filter((x) => x !== "");

/**
 * Creates the pull request, then asks for its reviewers and sets its labels, and
 * opens it. When a later step fails the pull request already exists on GitHub: the
 * message says so, so that the user does not create it a second time.
 */
export async function createPullRequest(input: CreatePullRequestInput): Promise<CreatedPullRequest | null> {
  const s = getState();
  const path = s.activeRepoPath;
  if (!path) {
    s.setError("No active repository");
    return null;
  }
  s.setGitOpLoading(true);
  s.setError(null);
  let created: CreatedPullRequest | null = null;
  try {
    const { url, ref } = await originRef(path);
    if (!url) throw new Error("No GitHub remote configured");
    if (!ref) throw new Error("Remote is not a GitHub repository");
    created = await invokeCommand("github:create-pr", {
      owner: ref.owner,
      repo: ref.repo,
      title: input.title,
      body: input.body,
      head: input.head,
      base: input.base,
      draft: input.draft,
    });
    const number = created.number;
    const reviewers = cleanList(input.reviewers);
    const labels = cleanList(input.labels);
    if (reviewers.length > 0) {
      await invokeCommand("github:request-reviewers", { owner: ref.owner, repo: ref.repo, number, reviewers });
    }
    if (labels.length > 0) {
      await invokeCommand("github:set-pr-labels", { owner: ref.owner, repo: ref.repo, number, labels });
    }
    getState().setShowCreatePrDialog(false);
    getState().showToast(`Created PR #${number}`);
    await refreshPullRequests();
    await openPullRequest(number, ref.owner, ref.repo);
    return created;
  } catch (e) {
    const text = failureText(e, "Failed to create pull request");
    getState().setError(created ? `Created PR #${created.number}, but: ${text}` : text);
    if (created) await refreshPullRequests();
    return null;
  } finally {
    getState().setGitOpLoading(false);
  }
}

/** The labels of the repository behind `origin`, offered in the dialog; none when they cannot be read. */
export async function loadRepoLabels(path: string): Promise<LabelEntry[]> {
  try {
    const { url } = await invokeCommand("git:get-remote-origin", { path });
    const ref = url ? parseGitHubRemote(url) : null;
    if (!ref) return [];
    return (await invokeCommand("github:list-labels", { ...ref })).labels;
  } catch {
    return [];
  }
}

// ---------------------------------------------------------------------------
// The pull request detail

interface OpenPull {
  number: number;
  owner: string;
  repo: string;
}

function openPull(): OpenPull | null {
  const s = getState();
  if (s.activePullNumber === null || !s.activePullOwner || !s.activePullRepo) return null;
  return { number: s.activePullNumber, owner: s.activePullOwner, repo: s.activePullRepo };
}

function isOpenPull(p: OpenPull): boolean {
  const now = openPull();
  return !!now && now.number === p.number && now.owner === p.owner && now.repo === p.repo;
}

const OPEN_A_PULL_REQUEST = "Open a pull request first";

export async function openPullRequest(number: number, owner?: string | null, repo?: string | null): Promise<void> {
  let o = owner ?? null;
  let r = repo ?? null;
  if (!o || !r) {
    const ref = await resolveActiveGitHubRepo();
    if (!ref) {
      getState().setError("No GitHub remote configured for this repository");
      return;
    }
    o = ref.owner;
    r = ref.repo;
  }
  const s = getState();
  // Another pull request's content never stands under this one's number.
  const current = openPull();
  if (current && !(current.number === number && current.owner === o && current.repo === r)) s.clearPullDetail();
  s.setActivePull(number, o, r);
  s.setAppMode("workspace");
  s.setWorkspaceTab("pull-request");
  await refreshPullRequestDetail();
}

export function closePullRequestDetail(): void {
  const s = getState();
  s.clearPullDetail();
  if (s.workspaceTab === "pull-request") s.setWorkspaceTab("changes");
}

export async function refreshPullRequestDetail(): Promise<void> {
  const pull = openPull();
  if (!pull) return;
  const seq = dispatcherState().pullDetailLoadSeq + 1;
  setDispatcherState({ pullDetailLoadSeq: seq });
  const s = getState();
  s.setPullDetailLoading(true);
  s.setError(null);
  const args = { owner: pull.owner, repo: pull.repo, number: pull.number };
  try {
    const [detail, files, reviews, comments, runs] = await Promise.all([
      invokeCommand("github:get-pr", args),
      invokeCommand("github:pr-files", args),
      invokeCommand("github:list-reviews", args),
      invokeCommand("github:list-review-comments", args),
      invokeCommand("github:list-runs", { owner: pull.owner, repo: pull.repo, limit: 30 }),
    ]);
    // The user opened another pull request meanwhile: this answer is not for it.
    if (!isOpenPull(pull)) return;
    const st = getState();
    const checks = pullRequestChecks(runs.runs, detail.head.sha);
    const before = st.pullSelectedFile;
    st.setPullDetail(detail);
    st.setPullFiles(files.files);
    st.setPullReviews(reviews.reviews);
    st.setPullReviewComments(comments.comments);
    st.setPullListsComplete(files.complete !== false, comments.complete !== false);
    st.setPullChecks(checks.checks);
    st.setPullChecksForHead(checks.forHead);
    st.setPullRawDiff(null);
    // A file a later push took out stays selectable while comments on it remain.
    const names = [...files.files.map((f) => f.filename), ...comments.comments.map((c) => c.path)];
    if (before === null || !names.includes(before)) st.setPullSelectedFile(files.files[0]?.filename ?? null);
    if (getState().pullShowRawDiff) await loadPullRequestRawDiff(true);
  } catch (e) {
    if (isOpenPull(pull)) getState().setError(failureText(e, "Failed to load pull request"));
  } finally {
    if (seq === dispatcherState().pullDetailLoadSeq) getState().setPullDetailLoading(false);
  }
}

export async function loadPullRequestRawDiff(force = false): Promise<void> {
  const pull = openPull();
  if (!pull) {
    getState().setError(OPEN_A_PULL_REQUEST);
    return;
  }
  if (!force && getState().pullRawDiff !== null) return;
  const s = getState();
  s.setPullRawDiffLoading(true);
  s.setError(null);
  try {
    const { diff } = await invokeCommand("github:pr-diff", { ...pull });
    if (isOpenPull(pull)) getState().setPullRawDiff(diff);
  } catch (e) {
    getState().setError(failureText(e, "Failed to load unified PR diff"));
  } finally {
    getState().setPullRawDiffLoading(false);
  }
}

export async function setPullShowRawDiff(flag: boolean): Promise<void> {
  getState().setPullShowRawDiff(flag);
  if (flag) await loadPullRequestRawDiff(false);
}

// ---------------------------------------------------------------------------
// Checking out a pull request's branch

export type PullCheckoutOutcome =
  | { kind: "checked-out"; branch: string }
  | { kind: "failed" }
  /** The local branch of that name holds commits the pull request lacks; nothing was changed. */
  | { kind: "diverged"; branch: string; suggested: string };

/** The local branch name offered when the pull request's own name is taken by other work. */
export function pullRequestLocalBranch(number: number): string {
  return `pr-${number}`;
}

/**
 * Fetches the pull request's head branch (from origin, or from a remote named after
 * the fork's owner) into its remote-tracking branch and checks it out as a local
 * branch. A local branch of that name is moved to the pull request only when it
 * loses nothing; when it has commits of its own the answer is "diverged" and the
 * caller may ask the user and try again with `localName`.
 */
export async function checkoutPullRequestBranch(options: { localName?: string } = {}): Promise<PullCheckoutOutcome> {
  const s = getState();
  const path = s.activeRepoPath;
  const detail = s.pullDetail as PullRequestView | null;
  const pull = openPull();
  if (!path || !detail || !pull) {
    s.setError(OPEN_A_PULL_REQUEST);
    return { kind: "failed" };
  }
  s.setGitOpLoading(true);
  s.setError(null);
  try {
    const { ref } = await originRef(path);
    if (!ref || ref.owner.toLowerCase() !== pull.owner.toLowerCase() || ref.repo.toLowerCase() !== pull.repo.toLowerCase()) {
      throw new Error(`Active folder is not ${pull.owner}/${pull.repo}. Open that repository first.`);
    }
    const branch = detail.head.ref;
    if (!isSafeBranchName(branch)) throw new Error(`The pull request's branch name '${branch}' is not a valid branch name`);
    let remote = "origin";
    if (detail.head.isFork) {
      remote = forkRemoteName(detail.head.owner);
      if (!isSafeBranchName(remote)) throw new Error(`Cannot name a remote after '${detail.head.owner}'`);
      if (!/^https:\/\//i.test(detail.head.cloneUrl)) {
        throw new Error(`Refusing to fetch the fork from '${detail.head.cloneUrl}': only https addresses are used`);
      }
      try {
        await invokeCommand("git:remote-add", { path, name: remote, url: detail.head.cloneUrl });
      } catch (e) {
        if (!failureText(e, "").toLowerCase().includes("already exists")) throw e;
      }
    }
    // An explicit refspec updates the remote-tracking branch even in a clone that
    // fetches a single branch by default.
    const tracking = `refs/remotes/${remote}/${branch}`;
    await invokeCommand("git:fetch", { path, remote, refspec: `+refs/heads/${branch}:${tracking}` });

    const local = options.localName ?? branch;
    if (options.localName === undefined) {
      const { branches } = await invokeCommand("git:branch-list", { path });
      if (branches.includes(local)) {
        const { entries } = await invokeCommand("git:log", {
          path,
          range: `${tracking}..refs/heads/${local}`,
          limit: 1,
        });
        if (entries.length > 0) return { kind: "diverged", branch: local, suggested: pullRequestLocalBranch(pull.number) };
      }
    }
    await invokeCommand("git:branch-checkout", { path, name: local, startPoint: `${remote}/${branch}` });
    await refreshStatus();
    await refreshBranches().catch(() => undefined);
    getState().showToast(`Checked out ${revealHidden(local)}`);
    return { kind: "checked-out", branch: local };
  } catch (e) {
    getState().setError(failureText(e, "Failed to check out pull request branch"));
    return { kind: "failed" };
  } finally {
    getState().setGitOpLoading(false);
  }
}

// ---------------------------------------------------------------------------
// Review, merge, update

export interface ReviewLineComment {
  path: string;
  body: string;
  line: number;
  side: "LEFT" | "RIGHT";
  subjectType?: "line";
}

export interface ReviewInput {
  event: "COMMENT" | "APPROVE" | "REQUEST_CHANGES";
  body?: string;
  comments?: ReviewLineComment[];
}

function reviewToastWord(review: ReviewInput): string {
  if (review.event === "APPROVE") return "Approved";
  if (review.event === "REQUEST_CHANGES") return "Requested changes";
  return review.comments && review.comments.length > 0 ? "Posted line comment" : "Commented";
}

/**
 * Submits a review of the open pull request; answers whether GitHub took it. The
 * caller keeps the typed text until it was taken.
 */
export async function submitPullRequestReview(review: ReviewInput): Promise<boolean> {
  const pull = openPull();
  if (!pull) {
    getState().setError(OPEN_A_PULL_REQUEST);
    return false;
  }
  const s = getState();
  const detail = s.pullDetail as PullRequestView | null;
  s.setGitOpLoading(true);
  s.setError(null);
  try {
    await invokeCommand("github:submit-review", {
      ...pull,
      body: review.body,
      event: review.event,
      commitId: detail?.head.sha,
      comments: review.comments,
    });
    getState().showToast(`${reviewToastWord(review)} on PR #${pull.number}`);
    await refreshPullRequestDetail();
    return true;
  } catch (e) {
    const text = failureText(e, "Failed to submit review");
    getState().setError(text === NOT_SIGNED_IN ? SIGN_IN_TO_SEND : text);
    return false;
  } finally {
    getState().setGitOpLoading(false);
  }
}

export interface MergeInput {
  mergeMethod: "merge" | "squash" | "rebase";
  commitTitle?: string;
  commitMessage?: string;
}

/**
 * Merges the open pull request at the head commit its detail was loaded with, so
 * GitHub refuses when the branch has moved since the user looked at it.
 */
export async function mergePullRequest(input: MergeInput): Promise<void> {
  const pull = openPull();
  const detail = getState().pullDetail as PullRequestView | null;
  if (!pull || !detail) {
    getState().setError(OPEN_A_PULL_REQUEST);
    return;
  }
  const s = getState();
  s.setGitOpLoading(true);
  s.setError(null);
  try {
    const answer = await invokeCommand("github:merge-pr", {
      ...pull,
      mergeMethod: input.mergeMethod,
      commitTitle: input.commitTitle,
      commitMessage: input.commitMessage,
      sha: detail.head.sha,
    });
    getState().showToast(answer.message ? answer.message : `Merged PR #${pull.number} (${(answer.sha ?? "").slice(0, 7)})`);
  } catch (e) {
    getState().setError(githubErrorWithHint(e, "Failed to merge pull request"));
    getState().setGitOpLoading(false);
    return;
  }
  // The merge is done; what follows only refreshes what is shown, and a failure of
  // a refresh never turns the merge into a failure.
  try {
    await refreshPullRequestDetail();
    await refreshPullRequests();
    await refreshStatus();
    await refreshBranches().catch(() => undefined);
  } finally {
    getState().setGitOpLoading(false);
  }
}

export interface UpdateInput {
  state?: "open" | "closed";
  draft?: boolean;
}

function updateToast(input: UpdateInput, number: number): string {
  if (input.state === "closed") return `Closed PR #${number}`;
  if (input.state === "open") return `Reopened PR #${number}`;
  if (input.draft === false) return `Marked PR #${number} ready for review`;
  return `Updated PR #${number}`;
}

export async function updatePullRequest(input: UpdateInput): Promise<void> {
  const pull = openPull();
  if (!pull) {
    getState().setError(OPEN_A_PULL_REQUEST);
    return;
  }
  if (input.state === undefined && input.draft === undefined) {
    getState().setError("Nothing to update on the pull request");
    return;
  }
  const s = getState();
  s.setGitOpLoading(true);
  s.setError(null);
  try {
    const answer = await invokeCommand("github:update-pr", {
      ...pull,
      state: input.state,
      draft: input.draft,
    });
    getState().showToast(updateToast(input, answer.number));
  } catch (e) {
    getState().setError(githubErrorWithHint(e, "Failed to update pull request"));
    getState().setGitOpLoading(false);
    return;
  }
  try {
    await refreshPullRequestDetail();
    await refreshPullRequests();
  } finally {
    getState().setGitOpLoading(false);
  }
}

// ---------------------------------------------------------------------------
// Notifications

function isAboutPullRequest(n: NotificationEntry): boolean {
  return n.subjectType.toLowerCase() === "pullrequest" || /\/pull\/\d+(?:[/?#]|$)/i.test(n.url);
}

async function markRead(n: NotificationEntry): Promise<boolean> {
  if (!n.unread) return false;
  try {
    await invokeCommand("github:mark-notification-read", { id: n.id });
    return true;
  } catch {
    return false;
  }
}

/**
 * Opens a notification where it belongs: a pull request in its local clone, else on
 * GitHub. Opening it marks it read, and the bell counts one less.
 */
export async function openNotification(n: NotificationEntry): Promise<void> {
  await showNotification(n);
  if (await markRead(n)) getState().setUnreadNotifications(Math.max(0, getState().unreadNotifications - 1));
}

async function showNotification(n: NotificationEntry): Promise<void> {
  if (!isAboutPullRequest(n)) {
    await openExternal(n.url);
    return;
  }
  let ref = parsePullRequestUrl(n.url);
  if (!ref) {
    const repo = parseGitHubRemote(n.repo);
    const m = /\/pull\/(\d+)/i.exec(n.url);
    const number = m ? Number(m[1]) : NaN;
    if (repo && Number.isFinite(number) && number > 0) ref = { ...repo, number };
  }
  if (!ref) {
    await openExternal(n.url);
    return;
  }
  const local = await findLocalRepoForGitHub(ref.owner, ref.repo);
  if (local) {
    if (getState().activeRepoPath !== local) await selectRepo(local);
    await openPullRequest(ref.number, ref.owner, ref.repo);
  } else {
    getState().showToast(`No local clone of ${ref.owner}/${ref.repo}; opening on GitHub`);
    await openExternal(n.url);
  }
}

/** Pages through the unread notifications are fetched at most this many times. */
const MARK_ALL_MAX_PAGES = 20;

/**
 * Marks every unread notification read. The host lists one page at a time, so the
 * list is asked again until no unread one is left; the count shown is what remains.
 */
export async function markAllNotificationsRead(): Promise<void> {
  if (getState().username === null) return;
  try {
    let remaining = 0;
    for (let page = 0; page < MARK_ALL_MAX_PAGES; page++) {
      const { notifications } = await invokeCommand("github:list-notifications", { all: false });
      const unread = notifications.filter((n) => n.unread);
      remaining = unread.length;
      if (unread.length === 0) break;
      for (const n of unread) {
        await invokeCommand("github:mark-notification-read", { id: n.id });
        remaining--;
      }
    }
    getState().setUnreadNotifications(remaining);
    getState().showToast(remaining === 0 ? "All notifications marked as read" : `${remaining} notifications left unread`);
  } catch (e) {
    getState().setError(failureText(e, "Mark all read failed"));
  }
}

// ---------------------------------------------------------------------------
// Sign-in, sign-out

/** The wait used when GitHub gives no usable polling interval. */
const DEFAULT_POLL_INTERVAL_S = 5;
const SLOW_DOWN_EXTRA_MS = 5000;
const WAITING = "Waiting for authorization…";
const SLOWED = "GitHub asked to slow down — retrying…";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/**
 * Signs in with GitHub's device flow: shows the user code, opens the verification
 * page and polls until the user has authorised, GitHub refuses, the code expires or
 * the user cancels.
 */
export async function signInGitHub(): Promise<void> {
  setDispatcherState({ signInCancelled: false });
  const s = getState();
  s.setAuthenticating(true);
  s.setError(null);
  try {
    const start = await invokeCommand("auth:github-device-start", {});
    getState().setAuthDialog({ userCode: start.userCode, verificationUri: start.verificationUri, status: WAITING });
    await openExternal(start.verificationUri);
    const deadline = Date.now() + start.expiresIn * 1000;
    // An interval below one second would poll GitHub in a tight loop.
    const interval = Number.isFinite(start.interval) && start.interval >= 1 ? start.interval : DEFAULT_POLL_INTERVAL_S;
    let wait = interval * 1000;
    while (Date.now() < deadline) {
      if (dispatcherState().signInCancelled) return;
      await sleep(wait);
      if (dispatcherState().signInCancelled) return;
      const poll = await invokeCommand("auth:github-device-poll", { deviceCode: start.deviceCode });
      if (poll.success) {
        const { username } = await invokeCommand("auth:get-token", {});
        getState().setAuth(username);
        getState().setAuthDialog(null);
        getState().showToast(`Signed in as ${username ?? "user"}`);
        startNotificationPolling();
        await refreshPullRequests();
        return;
      }
      if (poll.slowDown) {
        wait += SLOW_DOWN_EXTRA_MS;
        getState().setAuthDialogStatus(SLOWED);
      } else {
        getState().setAuthDialogStatus(WAITING);
      }
      if (typeof poll.error === "string" && poll.error !== "") throw new Error(poll.error);
    }
    throw new Error("Device authorization timed out");
  } catch (e) {
    getState().setAuthDialog(null);
    getState().setError(failureText(e, "Sign in failed"));
  } finally {
    getState().setAuthenticating(false);
    if (dispatcherState().signInCancelled) getState().setAuthDialog(null);
  }
}

export function cancelGitHubSignIn(): void {
  setDispatcherState({ signInCancelled: true });
  getState().setAuthDialog(null);
  getState().setAuthenticating(false);
}

export async function signOut(): Promise<void> {
  await invokeCommand("auth:logout", {});
  getState().setAuth(null);
  getState().setUnreadNotifications(0);
}

export async function openRepoOnGitHub(path: string): Promise<void> {
  try {
    const { url, ref } = await originRef(path);
    if (!url) {
      getState().showToast("No remote origin configured");
      return;
    }
    if (!ref) {
      getState().showToast("Remote is not a GitHub repository");
      return;
    }
    await openExternal(`${GITHUB_WEB_URL}/${ref.owner}/${ref.repo}`);
  } catch (e) {
    getState().setError(failureText(e, "Failed to open GitHub"));
  }
}
