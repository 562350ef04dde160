// Which GitHub repository a remote belongs to, which pull request a link points at,
// and the small texts the pull-request views share. Pure functions.

export const GITHUB_WEB_HOST = "github.com";
export const GITHUB_WEB_URL = `https://${GITHUB_WEB_HOST}`;

export interface GitHubRepoRef {
  owner: string;
  repo: string;
}

export interface PullRequestRef extends GitHubRepoRef {
  number: number;
}

const NAME = "[A-Za-z0-9_.-]+";
// The host must start the text or follow "//" or "@", so a path segment named like the
// host on another server ("https://evil.example/github.com/o/r") is not taken for it.
const REMOTE_URL = new RegExp(`(?:^|//|@)github\\.com[/:](${NAME})/(${NAME}?)(?:\\.git)?$`);
const SHORT_FORM = new RegExp(`^(${NAME})/(${NAME})$`);

function validRef(owner: string, repo: string): GitHubRepoRef | null {
  const bad = (n: string) => n === "" || n === "." || n === "..";
  return bad(owner) || bad(repo) ? null : { owner, repo };
}

export function parseGitHubRemote(text: string): GitHubRepoRef | null {
  const url = REMOTE_URL.exec(text);
  if (url) return validRef(url[1], url[2].replace(/\.git$/, ""));
  const short = SHORT_FORM.exec(text);
  if (short) return validRef(short[1], short[2].replace(/\.git$/, ""));
  return null;
}

export function parsePullRequestUrl(text: string): PullRequestRef | null {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return null;
  }
  if (url.hostname !== GITHUB_WEB_HOST && url.hostname !== `www.${GITHUB_WEB_HOST}`) return null;
  const m = /^\/([^/]+)\/([^/]+)\/pull\/(\d+)(?:\/|$)/i.exec(url.pathname);
  if (!m) return null;
  const number = Number(m[3]);
  if (!Number.isFinite(number) || number <= 0) return null;
  const ref = validRef(m[1], m[2]);
  return ref ? { ...ref, number } : null;
}

export interface Mergeability {
  canMerge: boolean;
  label: string;
  reason: string | null;
}

export function pullRequestMergeability(pr: {
  state: string;
  merged?: boolean;
  draft: boolean;
  mergeable: boolean | null;
  checksRunning: boolean;
}): Mergeability {
  if (pr.merged) return { canMerge: false, label: "Merged", reason: "This pull request is already merged" };
  if (pr.state.toLowerCase() !== "open") return { canMerge: false, label: "Closed", reason: "Only open pull requests can be merged" };
  if (pr.draft) return { canMerge: false, label: "Draft", reason: "Ready for review before merging" };
  if (pr.mergeable === null)
    return {
      canMerge: false,
      label: "Checking…",
      reason: "GitHub is still computing mergeability — refresh shortly",
    };
  if (pr.mergeable === false) return { canMerge: false, label: "Not mergeable", reason: "Conflicts or branch protections block this merge" };
  if (pr.checksRunning)
    return {
      canMerge: true,
      label: "Checks running",
      reason: "Checks are still running; merge may be blocked by branch rules",
    };
  return { canMerge: true, label: "Mergeable", reason: null };
}

/** The host's refusal of a GitHub command made without a token. */
export const NOT_SIGNED_IN = "Sign in to GitHub to use Radazaru";

/** The answer to sending a review or line comment while signed out; the text stays. */
export const SIGN_IN_TO_SEND = "Sign in to GitHub to send this. Your text is kept.";

const SIGN_IN_AGAIN_HINT = ". If this persists, sign out and sign in again to refresh GitHub permissions.";

export function githubErrorWithHint(failure: unknown, fallback: string): string {
  const text = failure instanceof Error ? failure.message : typeof failure === "string" ? failure : fallback;
  const lower = text.toLowerCase();
  const needsHint =
    (lower.includes("403") || lower.includes("permission") || lower.includes("resource not accessible")) && !lower.includes("sign out and sign in");
  if (needsHint) return text + SIGN_IN_AGAIN_HINT;
  return text || fallback;
}

export function mergeMethodLabel(method: string): string {
  if (method === "squash") return "Squash and merge";
  if (method === "rebase") return "Rebase and merge";
  return "Create a merge commit";
}

// ---------------------------------------------------------------------------
// Records the host answers for pull requests, reviews, runs and notifications.

export interface PullRequestSummary {
  number: number;
  title: string;
  url: string;
  state: string;
  user: string;
}

export interface PullRequestView {
  number: number;
  title: string;
  body: string;
  url: string;
  state: string;
  /** Set on a merged pull request, whose state is "closed"; it cannot be reopened. */
  merged: boolean;
  draft: boolean;
  user: string;
  base: { ref: string; sha: string; label: string };
  head: { ref: string; sha: string; label: string; owner: string; repo: string; cloneUrl: string; isFork: boolean };
  createdAt: string;
  updatedAt: string;
  mergeable: boolean | null;
  /** How many files the pull request changes, as GitHub counts them (it lists at most 3,000). */
  changedFiles?: number | null;
  labels: Array<{ name: string; color: string }>;
  requestedReviewers: string[];
}

export interface PrFileEntry {
  filename: string;
  status: string;
  additions: number;
  deletions: number;
  changes: number;
  patch?: string | null;
  previousFilename?: string | null;
}

export interface ReviewEntry {
  id: number;
  user: string;
  state: string;
  body: string;
  submittedAt: string | null;
}

export interface ReviewCommentEntry {
  id: number;
  user: string;
  body: string;
  path: string;
  line: number | null;
  originalLine: number | null;
  side: "LEFT" | "RIGHT" | null;
  createdAt: string;
  htmlUrl: string;
  inReplyToId: number | null;
}

export interface WorkflowRunEntry {
  id: string;
  status: string;
  conclusion: string | null;
  workflow: string;
  title: string;
  createdAt: string;
  url: string;
  headSha: string;
  headBranch: string;
}

export interface LabelEntry {
  name: string;
  color: string;
  description: string;
}

export interface NotificationEntry {
  id: string;
  title: string;
  reason: string;
  unread: boolean;
  updatedAt: string;
  repo: string;
  url: string;
  subjectType: string;
  avatarUrl: string;
}

/**
 * The runs that belong to a pull request's head commit: a run matches when its head
 * SHA equals the head SHA or starts with its first 7 characters (both compared in
 * lower case). When none matches, the repository's newest runs stand in, flagged as
 * not being the pull request's checks.
 */
export function pullRequestChecks(runs: readonly WorkflowRunEntry[], headSha: string): { checks: WorkflowRunEntry[]; forHead: boolean } {
  const sha = headSha.toLowerCase();
  const prefix = sha.slice(0, 7);
  const matching = runs.filter((r) => {
    const run = (r.headSha ?? "").toLowerCase();
    return run !== "" && (run === sha || (prefix !== "" && run.startsWith(prefix)));
  });
  if (matching.length > 0) return { checks: matching, forHead: true };
  return { checks: runs.slice(0, 5), forHead: false };
}

/** A Git remote name for a fork's owner: lower case, every run of other characters one "-". */
export function forkRemoteName(owner: string): string {
  return owner.toLowerCase().replace(/[^a-z0-9._-]+/g, "-");
}

/** A label colour usable in a style: exactly six hex digits, else null. */
export function labelColour(color: string | null | undefined): string | null {
  return typeof color === "string" && /^[0-9a-fA-F]{6}$/.test(color) ? color : null;
}

/** The relative luminance of a six-digit hex colour (0 black, 1 white). */
function luminance(hex: string): number {
  const channel = (i: number) => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(0) + 0.7152 * channel(2) + 0.0722 * channel(4);
}

/**
 * How a label chip is drawn: filled with the label's colour and lettered in black or
 * white, whichever contrasts more with it, so it reads the same on a light and a dark
 * theme whatever colour the label has. Null when the colour is not usable.
 */
export function labelChipStyle(color: string | null | undefined): { backgroundColor: string; color: string } | null {
  const colour = labelColour(color);
  if (!colour) return null;
  const l = luminance(colour);
  // Contrast ratios against black (l + 0.05) / 0.05 and white 1.05 / (l + 0.05).
  const onBlack = (l + 0.05) / 0.05;
  const onWhite = 1.05 / (l + 0.05);
  return { backgroundColor: `#${colour}`, color: onBlack >= onWhite ? "#000000" : "#ffffff" };
}

/** The key of one pull request's unsent drafts: owner and repository in lower case, and the number. */
export function pullDraftKey(owner: string, repo: string, number: number): string {
  return `${owner.toLowerCase()}/${repo.toLowerCase()}#${number}`;
}

/** Where a line comment draft sits in its pull request: the file, the side and the line. */
export function lineDraftPlace(path: string, side: "LEFT" | "RIGHT", line: number): string {
  return `${side}:${line}:${path}`;
}
