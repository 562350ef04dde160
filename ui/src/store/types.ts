// Records exchanged with the host and kept in the front-end store.

export interface RepoCiRun {
  id: string;
  status: string;
  conclusion: string | null;
  workflow: string;
  title: string;
  createdAt: string;
  url: string;
}

/** One entry of repos.json as the host answers it. */
export interface HostRepoEntry {
  path: string;
  pinned?: boolean | null;
  lastOpenedAt?: string | null;
  aheadCount?: number | null;
  behindCount?: number | null;
  lastFetchedAt?: string | null;
  ciRuns?: RepoCiRun[] | null;
  notificationsEnabled?: boolean | null;
  githubFullName?: string | null;
}

/** A remembered repository in the store: the host fields plus front-end-only ones. */
export interface RepoEntry {
  path: string;
  name: string;
  pinned: boolean;
  lastOpenedAt: string | null;
  aheadCount: number | null;
  behindCount: number | null;
  lastFetchedAt: string | null;
  ciRuns: RepoCiRun[];
  notificationsEnabled: boolean;
  githubFullName: string | null;
  isFetching: boolean;
  currentBranch?: string | null;
  upstreamBranch?: string | null;
  dirty?: boolean;
}

export interface ExternalTool {
  id: string;
  label: string;
  enabled: boolean;
  targets: string[];
  kind: string;
  command: string;
  args: string[];
  builtin: boolean;
}

/** The settings record of "app:get-settings" (camelCase keys). */
export interface HostSettings {
  theme?: string;
  themePreset?: string;
  sidebarWidth?: number;
  fileListWidth?: number;
  rightRailWidth?: number;
  terminalHeight?: number;
  aiProvider?: string;
  aiModel?: string;
  kiloBaseUrl?: string;
  minimizeToTray?: boolean;
  terminalShell?: string;
  terminalShellPath?: string;
  terminalPwshPath?: string;
  backgroundFetchEnabled?: boolean;
  backgroundFetchIntervalMin?: number;
  desktopNotifications?: boolean;
  notificationSoundEnabled?: boolean;
  autoRefreshOnChange?: boolean;
  onboardingCompleted?: boolean;
  hotkeyShowApp?: string;
  hotkeyCommandPalette?: string;
  defaultCloneDir?: string;
  lastSeenWhatsNewVersion?: string;
  externalTools?: ExternalTool[];
}

export interface GitStatusSummary {
  branch: string;
  staged: string[];
  unstaged: string[];
  untracked: string[];
  /** Paths with unresolved merge conflicts; they also stand in `staged` and `unstaged`. */
  conflicted?: string[];
  /**
   * The operation Git stopped half-way: "rebase", "merge", "cherry-pick", "revert", "am" or "bisect". A
   * cherry-pick or revert of several commits stays named until its last commit is made or it is abandoned.
   */
  operation?: string | null;
  /** What Git warned of while it read the status (a folder it could not open), a line each. */
  warnings?: string[];
  /** During a merge, cherry-pick or revert: the message Git prepared for the commit that ends it. */
  mergeMessage?: string;
  /** When Git read these lists (the host's clock); an action on all rows of a list hands it back with them. */
  listedAt?: string;
}

/** Present when the host answered only the first part of a very long patch. */
export interface PatchTruncation {
  shownLines: number;
  totalLines: number;
  /** The last hunk shown is cut short, so it cannot be staged or discarded alone. */
  partialHunk: boolean;
}

export interface FilePatch {
  patch: string;
  isBinary: boolean;
  truncated?: PatchTruncation;
  /** Of an untracked folder: repositories nested in it, left out of the patch. */
  leftOut?: string[];
  /** Of a commit shown: it is a merge, and the patch is against its first parent. */
  merge?: boolean;
}

export interface LogEntry {
  sha: string;
  subject: string;
  author: string;
  date: string;
  graph: string;
  graphExtra: string[];
}

export interface StashEntry {
  index: number;
  message: string;
  /** The entry's commit id, sent back so the host acts on exactly this entry. */
  sha?: string;
}

export interface TagEntry {
  name: string;
  message?: string;
}

/** A link is never followed by the listing; FIFOs, sockets and devices are listed as what they are. */
export type DirEntryKind = "dir" | "file" | "link" | "fifo" | "socket" | "device";

export interface DirEntry {
  name: string;
  path: string;
  kind: DirEntryKind;
  /** What a link holds, as written in it. */
  target?: string;
}

export interface FileRead {
  content: string;
  truncated: boolean;
  binary: boolean;
  /** The bytes are valid UTF-8: `content` shows them exactly. */
  utf8?: boolean;
  /** Names the bytes read (size and hash). */
  version?: string;
}

export interface BlobContent {
  base64?: string | null;
  sizeBytes?: number | null;
}

export type DiffKind = "staged" | "unstaged" | "untracked";
export type PatchMode = "stage" | "unstage" | "discard";

export type PendingAction =
  | { type: "openRepo"; url: string; branch?: string }
  | { type: "openLocalRepo"; path: string; branch?: string }
  | { type: "oauth"; code: string; state: string }
  | { type: "clone"; url: string }
  | { type: "unknown"; raw: string };

/** Rows of a list as a dialog showed them, and when Git read them: what the dialog's action reaches. */
export interface ShownRows {
  rows: string[];
  listedAt?: string;
}

export type PendingDiscard =
  | { type: "discard-file"; file: string; kind: DiffKind }
  | { type: "discard-all-unstaged"; shown: ShownRows }
  | { type: "discard-all-untracked"; shown: ShownRows };

/** A conflicted file still holding `conflicts` conflict blocks, waiting for the user to confirm it is resolved. */
export interface PendingResolve {
  repoPath: string;
  file: string;
  conflicts: number;
}

export type Theme = "system" | "dark" | "light";
export type ThemePreset = "github-dark" | "github-light" | "dim" | "high-contrast";
export type AppMode = "workspace" | "radazaru";
export type WorkspaceTab = "overview" | "changes" | "history" | "dashboard" | "pull-request";
export type RadazaruTab = "notifications" | "feed" | "explore" | "trending" | "my-repos";

/** A line comment typed on a pull request and not sent yet. */
export interface LineCommentDraft {
  path: string;
  line: number;
  side: "LEFT" | "RIGHT";
  body: string;
}

/** What was typed on one pull request and not sent yet: the review and its line comments by place. */
export interface PullDraft {
  review: string;
  lines: Record<string, LineCommentDraft>;
}

export interface UpdateCheckState {
  phase: "idle" | "checking" | "up-to-date" | "available" | "downloading" | "installed" | "error";
  version?: string;
  currentVersion?: string;
  notes?: string | null;
  received?: number;
  total?: number | null;
  error?: string;
}

export interface AuthDialogState {
  userCode: string;
  verificationUri: string;
  status: string;
}

export interface TerminalSessionTab {
  id: string;
  title: string;
}
