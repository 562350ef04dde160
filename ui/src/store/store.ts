// The front-end store: one flat object of fields and setters, created once when the
// script loads. Views subscribe by selector; dispatcher code reads `getState()` each
// time it needs a value. Setters never call the host.

import { create } from "zustand";
import {
  clampPanel,
  DEFAULT_AI_MODEL,
  DEFAULT_HOTKEY_COMMAND_PALETTE,
  DEFAULT_HOTKEY_SHOW_APP,
  DEFAULT_KILO_BASE_URL,
  defaultExternalTools,
} from "./defaults";
import { initialDispatcherState, stopDispatcherWork, type DispatcherState } from "./dispatcherState";
import { changesNothing, keepUnchanged } from "./keepUnchanged";
import { revealHidden } from "../lib/hiddenText";
import type {
  AppMode,
  AuthDialogState,
  DiffKind,
  ExternalTool,
  FilePatch,
  GitStatusSummary,
  LineCommentDraft,
  LogEntry,
  PendingDiscard,
  PendingResolve,
  PullDraft,
  RadazaruTab,
  RepoEntry,
  StashEntry,
  TagEntry,
  TerminalSessionTab,
  Theme,
  ThemePreset,
  UpdateCheckState,
  WorkspaceTab,
} from "./types";

/** The drafts with one pull request's changed; a pull request left with nothing typed is dropped. */
function withPullDraft(drafts: Record<string, PullDraft>, pull: string, change: (d: PullDraft) => PullDraft): Record<string, PullDraft> {
  const next = change(drafts[pull] ?? { review: "", lines: {} });
  const out = { ...drafts };
  if (next.review === "" && Object.keys(next.lines).length === 0) delete out[pull];
  else out[pull] = next;
  return out;
}

/** The text after the last "/" or "\" of a path (the whole path when it has none). */
export function repoNameFromPath(path: string): string {
  const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  return cut < 0 ? path : path.slice(cut + 1);
}

/** The name to show for a repository: a trailing separator does not empty it. */
export function repoDisplayName(entry: Pick<RepoEntry, "name" | "path">): string {
  if (entry.name) return entry.name;
  const trimmed = entry.path.replace(/[\\/]+$/, "");
  return repoNameFromPath(trimmed) || entry.path;
}

export function defaultRepoMetrics() {
  return {
    aheadCount: null,
    behindCount: null,
    lastFetchedAt: null,
    ciRuns: [],
    isFetching: false,
    currentBranch: null,
    upstreamBranch: null,
    dirty: false,
    notificationsEnabled: true,
    githubFullName: null,
  } satisfies Partial<RepoEntry>;
}

/** Pinned first, then most recently opened; ties keep the stored order. */
export function recencyOrder(repos: readonly RepoEntry[]): RepoEntry[] {
  const time = (r: RepoEntry) => {
    const t = r.lastOpenedAt ? Date.parse(r.lastOpenedAt) : 0;
    return Number.isFinite(t) ? t : 0;
  };
  return repos
    .map((repo, index) => ({ repo, index }))
    .sort((a, b) => {
      if (a.repo.pinned !== b.repo.pinned) return a.repo.pinned ? -1 : 1;
      const dt = time(b.repo) - time(a.repo);
      return dt !== 0 ? dt : a.index - b.index;
    })
    .map((x) => x.repo);
}

/** The fields whose typed text is kept per repository (see `fieldDrafts`). */
export type FieldDraft = "newBranch" | "tagName" | "tagMessage" | "stashMessage" | "historyFilter";

/** A clone under way; `token` tells one run from the next into the same folder. */
export interface CloneRun {
  token: object;
  dir: string;
  cancelled: boolean;
}

/** A generated commit message kept aside for the repository it was asked for. */

export interface CommitSuggestion {
  repoPath: string;
  message: string;
}

export interface PanelSettingsRecord {
  sidebarWidth?: unknown;
  fileListWidth?: unknown;
  rightRailWidth?: unknown;
  terminalHeight?: unknown;
  aiProvider?: unknown;
  aiModel?: unknown;
  kiloBaseUrl?: unknown;
  minimizeToTray?: unknown;
  terminalShell?: unknown;
  terminalShellPath?: unknown;
  terminalPwshPath?: unknown;
  backgroundFetchEnabled?: unknown;
  backgroundFetchIntervalMin?: unknown;
  desktopNotifications?: unknown;
  notificationSoundEnabled?: unknown;
  autoRefreshOnChange?: unknown;
  onboardingCompleted?: unknown;
  themePreset?: unknown;
  hotkeyShowApp?: unknown;
  hotkeyCommandPalette?: unknown;
  defaultCloneDir?: unknown;
  externalTools?: unknown;
}

export interface StoreState {
  // Repository slice
  repos: RepoEntry[];
  activeRepoPath: string | null;
  setRepos(repos: RepoEntry[]): void;
  addRepo(path: string): void;
  removeRepo(path: string): void;
  toggleRepoPin(path: string): void;
  setRepoNotificationsEnabled(path: string, enabled: boolean): void;
  touchRepo(path: string): void;
  updateRepoMetrics(path: string, partial: Partial<RepoEntry>): void;
  setActiveRepo(path: string | null): void;
  /** The active repository whose folder was found missing (renamed or deleted outside), or null. */
  repoFolderMissing: string | null;
  setRepoFolderMissing(path: string | null): void;
  /** Counts the reports that files of the active repository's work tree changed: views showing files read them again. */
  filesChangedOutside: number;
  noteFilesChangedOutside(): void;

  // Auth slice
  username: string | null;
  isAuthenticating: boolean;
  setAuth(username: string | null): void;
  setAuthenticating(flag: boolean): void;

  // Git slice
  status: GitStatusSummary | null;
  branches: string[];
  currentBranch: string;
  pulls: unknown[];
  activePullNumber: number | null;
  activePullOwner: string | null;
  activePullRepo: string | null;
  pullDetail: unknown | null;
  pullFiles: unknown[];
  pullReviews: unknown[];
  pullReviewComments: unknown[];
  /** False when the host stopped reading GitHub's pages of files or line comments before the last. */
  pullFilesComplete: boolean;
  pullCommentsComplete: boolean;
  pullChecks: unknown[];
  /** False when `pullChecks` are the repository's recent runs, none of them on the head commit. */
  pullChecksForHead: boolean;
  pullSelectedFile: string | null;
  pullDetailLoading: boolean;
  pullRawDiff: string | null;
  pullRawDiffLoading: boolean;
  pullShowRawDiff: boolean;
  /** Unsent text per pull request (keyed by pullDraftKey), kept until sent or discarded. */
  pullDrafts: Record<string, PullDraft>;
  loading: boolean;
  /** The clone under way (its fork included): its folder, and whether Cancel was pressed. */
  cloneRun: CloneRun | null;
  error: string | null;
  /**
   * What the banner's error belongs to: the repository that was active when it was
   * raised (null: none was), and the action that raised it, whose success on a
   * retry ends it. The banner shows only over its own repository.
   */
  errorRepo: string | null;
  errorKey: string | null;
  /** When the status read under way for the active repository began (ms since the epoch); null when none runs. */
  statusReadSince: number | null;
  /** When the read that gave the lists on screen began; null when no list is shown. */
  statusListedAt: number | null;
  /** The branch switch the window itself runs, until Git has finished it. */
  switchingTo: { repoPath: string; branch: string } | null;
  commitMessage: string;
  /** The commit summaries typed for the repositories not on screen, by path. */
  commitDrafts: Record<string, string>;
  /**
   * Text typed in the right rail and the History filter, by repository path, so that
   * a visit to another view (which unmounts them) or repository loses none of it.
   */
  fieldDrafts: Record<string, Partial<Record<FieldDraft, string>>>;
  /**
   * A generated commit message that was not put into the summary because the summary
   * was edited while it was being generated; offered beside it for its repository.
   */
  commitSuggestion: CommitSuggestion | null;
  selectedFile: string | null;
  diffKind: DiffKind | null;
  fileDiff: FilePatch | null;
  diffLoading: boolean;
  diffIgnoreWhitespace: boolean;
  stashes: StashEntry[];
  tags: TagEntry[];
  commitLog: LogEntry[];
  commitLogLimit: number;
  commitLogHasMore: boolean;
  commitLogLoading: boolean;
  commitLogFile: string | null;
  selectedCommitSha: string | null;
  commitDiff: FilePatch | null;
  commitDiffLoading: boolean;
  gitignoreTemplates: unknown[];
  gitignoreTemplatesLoading: boolean;
  gitignoreEditorContent: string;
  gitignoreEditorPath: string | null;
  showGitignoreEditor: boolean;
  /** Why the editor's text is not simply the file's: it is not UTF-8 (shown read-only), or the file changed on disk since it was read. */
  gitignoreEditorNotice: "not-utf8" | "changed-on-disk" | null;
  setGitignoreEditorNotice(notice: "not-utf8" | "changed-on-disk" | null): void;
  setStatus(status: GitStatusSummary | null): void;
  setBranches(branches: string[], current: string): void;
  setPulls(pulls: unknown[]): void;
  setActivePull(number: number | null, owner?: string | null, repo?: string | null): void;
  setPullDetail(detail: unknown | null): void;
  setPullFiles(files: unknown[]): void;
  setPullReviews(reviews: unknown[]): void;
  setPullReviewComments(comments: unknown[]): void;
  setPullListsComplete(files: boolean, comments: boolean): void;
  setPullChecks(checks: unknown[]): void;
  setPullChecksForHead(flag: boolean): void;
  setPullSelectedFile(file: string | null): void;
  setPullDetailLoading(flag: boolean): void;
  setPullRawDiff(diff: string | null): void;
  setPullRawDiffLoading(flag: boolean): void;
  setPullShowRawDiff(flag: boolean): void;
  clearPullDetail(): void;
  setPullReviewDraft(pull: string, text: string): void;
  /** Sets the line comment draft at `place` (lineDraftPlace); null discards it. */
  setPullLineDraft(pull: string, place: string, draft: LineCommentDraft | null): void;
  setGitOpLoading(flag: boolean): void;
  setCloneRun(run: CloneRun | null): void;
  /** Shows `error` in the banner (null ends it); `scope` names its repository (default: the active one) and action. */
  setError(error: string | null, scope?: { repo?: string | null; key?: string | null }): void;
  /** Ends the banner when it reports the action `key` on the repository `repo` (that action has now succeeded). */
  clearErrorOf(repo: string, key: string): void;
  setStatusRead(since: number | null): void;
  setStatusListedAt(at: number | null): void;
  /** The lists as an action just changed them, shown before Git's next read confirms it: their age stays. */
  setShownStatus(status: GitStatusSummary): void;
  setSwitchingTo(switching: { repoPath: string; branch: string } | null): void;
  setCommitMessage(message: string): void;
  /**
   * Empties the summary of the repository at `path` after `message` was committed, if
   * it still holds that text: whatever was typed since stays, there or in its draft.
   */
  clearCommittedMessage(path: string, message: string): void;
  /** Sets (or, given a function, changes) a field's text kept for `repo`. */
  setFieldDraft(repo: string, field: FieldDraft, text: string | ((now: string) => string)): void;
  setCommitSuggestion(suggestion: CommitSuggestion | null): void;
  setSelectedFile(file: string | null, kind: DiffKind | null): void;
  setFileDiff(diff: FilePatch | null): void;
  setDiffLoading(flag: boolean): void;
  setDiffIgnoreWhitespace(flag: boolean): void;
  setStashes(stashes: StashEntry[]): void;
  setTags(tags: TagEntry[]): void;
  setCommitLog(log: LogEntry[]): void;
  setCommitLogLimit(limit: number): void;
  setCommitLogHasMore(flag: boolean): void;
  setCommitLogLoading(flag: boolean): void;
  setCommitLogFile(file: string | null): void;
  setSelectedCommitSha(sha: string | null): void;
  setCommitDiff(diff: FilePatch | null): void;
  setCommitDiffLoading(flag: boolean): void;
  setGitignoreTemplates(templates: unknown[]): void;
  setGitignoreTemplatesLoading(flag: boolean): void;
  setGitignoreEditorContent(content: string): void;
  setGitignoreEditorPath(path: string | null): void;
  setShowGitignoreEditor(flag: boolean): void;
  openGitignoreEditor(path: string, content?: string): void;
  closeGitignoreEditor(): void;

  // UI and settings slice
  theme: Theme;
  themePreset: ThemePreset;
  resolvedTheme: "dark" | "light";
  showCloneDialog: boolean;
  cloneDialogUrl: string;
  showCreatePrDialog: boolean;
  showTerminal: boolean;
  showPlugins: boolean;
  showSettings: boolean;
  showGhRunWatch: boolean;
  ghRunWatchLog: string;
  ghRunWatchRunning: boolean;
  ghRunWatchPath: string | null;
  ghRunView: unknown | null;
  ghRunViewLoading: boolean;
  /** The GitHub CLI answered that it is not signed in when the CI run dialog opened. */
  ghCliSignedOut: boolean;
  explorerMenuEnabled: boolean;
  toast: string | null;
  /** What Git and its hooks printed for the success the toast reports, shown folded under it. */
  toastDetails: string | null;
  /** Bumped by every `showToast`, so the same text shown twice restarts its timer. */
  toastSeq: number;
  authDialog: AuthDialogState | null;
  appMode: AppMode;
  radazaruTab: RadazaruTab;
  sidebarWidth: number;
  fileListWidth: number;
  rightRailWidth: number;
  terminalHeight: number;
  aiProvider: string;
  aiModel: string;
  kiloBaseUrl: string;
  minimizeToTray: boolean;
  terminalShell: string;
  terminalShellPath: string;
  terminalPwshPath: string;
  terminalSessions: TerminalSessionTab[];
  activeTerminalSessionId: string | null;
  unreadNotifications: number;
  workspaceTab: WorkspaceTab | string;
  showCommandPalette: boolean;
  showOnboarding: boolean;
  showWhatsNew: boolean;
  showUpdateDialog: boolean;
  updateCheck: UpdateCheckState;
  sidebarCollapsed: boolean;
  backgroundFetchEnabled: boolean;
  backgroundFetchIntervalMin: number;
  desktopNotifications: boolean;
  notificationSoundEnabled: boolean;
  autoRefreshOnChange: boolean;
  onboardingCompleted: boolean;
  hotkeyShowApp: string;
  hotkeyCommandPalette: string;
  defaultCloneDir: string;
  pendingDiscard: PendingDiscard | null;
  /** A conflicted file the user asked to mark resolved while it still holds conflict blocks. */
  pendingResolve: PendingResolve | null;
  commitTemplate: string | null;
  externalTools: ExternalTool[];
  setTheme(theme: Theme): void;
  setThemePreset(preset: ThemePreset): void;
  setResolvedTheme(theme: "dark" | "light"): void;
  setShowCloneDialog(show: boolean, url?: string): void;
  setShowCreatePrDialog(flag: boolean): void;
  setShowTerminal(flag: boolean): void;
  setShowPlugins(flag: boolean): void;
  setShowSettings(flag: boolean): void;
  setShowGhRunWatch(flag: boolean): void;
  appendGhRunWatchLog(text: string): void;
  /** Replaces the whole log (the CI run dialog keeps it bounded). */
  setGhRunWatchLog(text: string): void;
  clearGhRunWatchLog(): void;
  setGhRunWatchRunning(flag: boolean): void;
  setGhRunWatchPath(path: string | null): void;
  setGhRunView(view: unknown | null): void;
  setGhRunViewLoading(flag: boolean): void;
  setGhCliSignedOut(flag: boolean): void;
  setExplorerMenuEnabled(flag: boolean): void;
  showToast(text: string, details?: string | null): void;
  clearToast(): void;
  setAuthDialog(dialog: AuthDialogState | null): void;
  setAuthDialogStatus(status: string): void;
  setAppMode(mode: AppMode): void;
  setRadazaruTab(tab: RadazaruTab): void;
  setSidebarWidth(width: number): void;
  setFileListWidth(width: number): void;
  setRightRailWidth(width: number): void;
  setTerminalHeight(height: number): void;
  setAiProvider(provider: string): void;
  setAiModel(model: string): void;
  setKiloBaseUrl(url: string): void;
  setMinimizeToTray(flag: boolean): void;
  setTerminalShell(shell: string): void;
  setTerminalShellPath(path: string): void;
  setTerminalPwshPath(path: string): void;
  setTerminalSessions(sessions: TerminalSessionTab[]): void;
  setActiveTerminalSessionId(id: string | null): void;
  setUnreadNotifications(count: number): void;
  setWorkspaceTab(tab: WorkspaceTab | string): void;
  setShowCommandPalette(flag: boolean): void;
  setShowOnboarding(flag: boolean): void;
  setShowWhatsNew(flag: boolean): void;
  setShowUpdateDialog(flag: boolean): void;
  setUpdateCheck(partial: Partial<UpdateCheckState>): void;
  setSidebarCollapsed(flag: boolean): void;
  setBackgroundFetchEnabled(flag: boolean): void;
  setBackgroundFetchIntervalMin(minutes: number): void;
  setDesktopNotifications(flag: boolean): void;
  setNotificationSoundEnabled(flag: boolean): void;
  setAutoRefreshOnChange(flag: boolean): void;
  setOnboardingCompleted(flag: boolean): void;
  setHotkeyShowApp(hotkey: string): void;
  setHotkeyCommandPalette(hotkey: string): void;
  setDefaultCloneDir(dir: string): void;
  setPendingDiscard(value: PendingDiscard | null): void;
  setPendingResolve(value: PendingResolve | null): void;
  setCommitTemplate(template: string | null): void;
  setExternalTools(tools: ExternalTool[]): void;
  applyPanelSettings(record: PanelSettingsRecord): void;

  // The dispatcher's book-keeping (timers, requests in flight); views never read it.
  dispatcherState: DispatcherState;
  setDispatcherState(partial: Partial<DispatcherState>): void;
}

/** The list with the entries of `path` changed; the same list when none changed. */
function mapRepo(repos: RepoEntry[], path: string, change: (r: RepoEntry) => RepoEntry): RepoEntry[] {
  let changed = false;
  const out = repos.map((r) => {
    if (r.path !== path) return r;
    const next = keepUnchanged(r, change(r));
    if (next !== r) changed = true;
    return next;
  });
  return changed ? out : repos;
}

const isBool = (v: unknown): v is boolean => typeof v === "boolean";
const isText = (v: unknown): v is string => typeof v === "string";
const isNonEmptyText = (v: unknown): v is string => typeof v === "string" && v.length > 0;
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

function initialState() {
  return {
    repos: [] as RepoEntry[],
    activeRepoPath: null as string | null,
    repoFolderMissing: null as string | null,
    filesChangedOutside: 0,
    username: null as string | null,
    isAuthenticating: false,
    status: null as GitStatusSummary | null,
    branches: [] as string[],
    currentBranch: "",
    pulls: [] as unknown[],
    activePullNumber: null as number | null,
    activePullOwner: null as string | null,
    activePullRepo: null as string | null,
    pullDetail: null as unknown,
    pullFiles: [] as unknown[],
    pullReviews: [] as unknown[],
    pullReviewComments: [] as unknown[],
    pullFilesComplete: true,
    pullCommentsComplete: true,
    pullChecks: [] as unknown[],
    pullChecksForHead: true,
    pullSelectedFile: null as string | null,
    pullDetailLoading: false,
    pullRawDiff: null as string | null,
    pullRawDiffLoading: false,
    pullShowRawDiff: false,
    pullDrafts: {} as Record<string, PullDraft>,
    loading: false,
    cloneRun: null as CloneRun | null,
    error: null as string | null,
    errorRepo: null as string | null,
    errorKey: null as string | null,
    statusReadSince: null as number | null,
    statusListedAt: null as number | null,
    switchingTo: null as { repoPath: string; branch: string } | null,
    commitMessage: "",
    commitDrafts: {} as Record<string, string>,
    fieldDrafts: {} as Record<string, Partial<Record<FieldDraft, string>>>,
    commitSuggestion: null as CommitSuggestion | null,
    selectedFile: null as string | null,
    diffKind: null as DiffKind | null,
    fileDiff: null as FilePatch | null,
    diffLoading: false,
    diffIgnoreWhitespace: false,
    stashes: [] as StashEntry[],
    tags: [] as TagEntry[],
    commitLog: [] as LogEntry[],
    commitLogLimit: 80,
    commitLogHasMore: false,
    commitLogLoading: false,
    commitLogFile: null as string | null,
    selectedCommitSha: null as string | null,
    commitDiff: null as FilePatch | null,
    commitDiffLoading: false,
    gitignoreTemplates: [] as unknown[],
    gitignoreTemplatesLoading: false,
    gitignoreEditorContent: "",
    gitignoreEditorPath: null as string | null,
    showGitignoreEditor: false,
    gitignoreEditorNotice: null as "not-utf8" | "changed-on-disk" | null,
    theme: "system" as Theme,
    themePreset: "github-dark" as ThemePreset,
    resolvedTheme: "dark" as "dark" | "light",
    showCloneDialog: false,
    cloneDialogUrl: "",
    showCreatePrDialog: false,
    showTerminal: false,
    showPlugins: false,
    showSettings: false,
    showGhRunWatch: false,
    ghRunWatchLog: "",
    ghRunWatchRunning: false,
    ghRunWatchPath: null as string | null,
    ghRunView: null as unknown,
    ghRunViewLoading: false,
    ghCliSignedOut: false,
    explorerMenuEnabled: false,
    toast: null as string | null,
    toastDetails: null as string | null,
    toastSeq: 0,
    authDialog: null as AuthDialogState | null,
    appMode: "workspace" as AppMode,
    radazaruTab: "notifications" as RadazaruTab,
    sidebarWidth: 256,
    fileListWidth: 280,
    rightRailWidth: 224,
    terminalHeight: 192,
    aiProvider: "opencode",
    aiModel: DEFAULT_AI_MODEL,
    kiloBaseUrl: DEFAULT_KILO_BASE_URL,
    minimizeToTray: false,
    terminalShell: "powershell",
    terminalShellPath: "",
    terminalPwshPath: "",
    terminalSessions: [] as TerminalSessionTab[],
    activeTerminalSessionId: null as string | null,
    unreadNotifications: 0,
    workspaceTab: "overview" as WorkspaceTab | string,
    showCommandPalette: false,
    showOnboarding: false,
    showWhatsNew: false,
    showUpdateDialog: false,
    updateCheck: { phase: "idle" } as UpdateCheckState,
    sidebarCollapsed: false,
    backgroundFetchEnabled: true,
    backgroundFetchIntervalMin: 15,
    desktopNotifications: true,
    notificationSoundEnabled: true,
    autoRefreshOnChange: true,
    onboardingCompleted: false,
    hotkeyShowApp: DEFAULT_HOTKEY_SHOW_APP,
    hotkeyCommandPalette: DEFAULT_HOTKEY_COMMAND_PALETTE,
    defaultCloneDir: "",
    pendingDiscard: null as PendingDiscard | null,
    pendingResolve: null as PendingResolve | null,
    commitTemplate: null as string | null,
    externalTools: defaultExternalTools(),
    dispatcherState: initialDispatcherState(),
  };
}

/**
 * The change of the active repository: the summary typed for the one left is kept
 * under its path and the one typed earlier for the next is given back, so no text
 * typed for one repository is ever committed to another.
 */
function switchActiveRepo(s: StoreState, next: string | null): Partial<StoreState> {
  if (s.activeRepoPath === next) return { activeRepoPath: next };
  // A missing folder belongs to the repository left; the next one is read afresh.
  const repoFolderMissing = null;
  const commitDrafts = { ...s.commitDrafts };
  if (s.activeRepoPath !== null) {
    if (s.commitMessage !== "") commitDrafts[s.activeRepoPath] = s.commitMessage;
    else delete commitDrafts[s.activeRepoPath];
  }
  const commitMessage = next !== null ? (commitDrafts[next] ?? "") : "";
  if (next !== null) delete commitDrafts[next];
  // A status read under way belongs to the repository left.
  return { activeRepoPath: next, commitMessage, commitDrafts, repoFolderMissing, statusReadSince: null, statusListedAt: null };
}

/**
 * Why the actions that change the work tree (discard, stage, stash, commit, pull,
 * hunk buttons) cannot act now, or null when they can: the window's own branch
 * switch is writing the files.
 */
export function workTreeHold(s: Pick<StoreState, "switchingTo" | "activeRepoPath">): string | null {
  const switching = s.switchingTo;
  if (switching === null || switching.repoPath !== s.activeRepoPath) return null;
  return `Switching to ${revealHidden(switching.branch)}…: this waits until Git has finished`;
}

type Change = Partial<StoreState> | ((s: StoreState) => Partial<StoreState>);

/**
 * Creates the store; its setters' `set` drops a change that gives every field the value
 * it holds already: no subscriber hears of it, so nothing is drawn again for it.
 */
function createStore() {
  return (config: (set: (change: Change) => void) => StoreState) =>
    create<StoreState>()((setState) =>
      config((change) =>
        setState((s) => {
          const partial = typeof change === "function" ? change(s) : change;
          return changesNothing(s, partial) ? s : partial;
        }),
      ),
    );
}

export const useStore = createStore()((set) => ({
  ...initialState(),

  setRepos: (repos) => set({ repos }),
  addRepo: (path) =>
    set((s) => {
      const now = new Date().toISOString();
      if (s.repos.some((r) => r.path === path)) {
        return {
          ...switchActiveRepo(s, path),
          repos: s.repos.map((r) => (r.path === path ? { ...r, lastOpenedAt: now } : r)),
        };
      }
      const entry: RepoEntry = {
        path,
        name: repoNameFromPath(path),
        pinned: false,
        lastOpenedAt: now,
        ...defaultRepoMetrics(),
      };
      return { repos: [...s.repos, entry], ...switchActiveRepo(s, path) };
    }),
  removeRepo: (path) =>
    set((s) => {
      const left = switchActiveRepo(s, s.activeRepoPath === path ? null : s.activeRepoPath);
      const commitDrafts = { ...(left.commitDrafts ?? s.commitDrafts) };
      delete commitDrafts[path];
      const fieldDrafts = { ...s.fieldDrafts };
      delete fieldDrafts[path];
      return { ...left, repos: s.repos.filter((r) => r.path !== path), commitDrafts, fieldDrafts };
    }),
  toggleRepoPin: (path) => set((s) => ({ repos: mapRepo(s.repos, path, (r) => ({ ...r, pinned: !r.pinned })) })),
  setRepoNotificationsEnabled: (path, enabled) => set((s) => ({ repos: mapRepo(s.repos, path, (r) => ({ ...r, notificationsEnabled: enabled })) })),
  touchRepo: (path) => set((s) => ({ repos: mapRepo(s.repos, path, (r) => ({ ...r, lastOpenedAt: new Date().toISOString() })) })),
  updateRepoMetrics: (path, partial) => set((s) => ({ repos: mapRepo(s.repos, path, (r) => ({ ...r, ...partial })) })),
  setActiveRepo: (path) => set((s) => switchActiveRepo(s, path)),
  setRepoFolderMissing: (repoFolderMissing) => set({ repoFolderMissing }),
  noteFilesChangedOutside: () => set((s) => ({ filesChangedOutside: s.filesChangedOutside + 1 })),

  setAuth: (username) => set({ username }),
  setAuthenticating: (flag) => set({ isAuthenticating: flag }),

  // Answers read again keep the objects that did not change (see keepUnchanged).
  setStatus: (status) => set((s) => ({ status: keepUnchanged(s.status, status) })),
  setBranches: (branches, current) => set((s) => ({ branches: keepUnchanged(s.branches, branches), currentBranch: current })),
  setPulls: (pulls) => set({ pulls }),
  setActivePull: (number, owner = null, repo = null) =>
    set({
      activePullNumber: number,
      activePullOwner: number === null ? null : owner,
      activePullRepo: number === null ? null : repo,
    }),
  setPullDetail: (pullDetail) => set({ pullDetail }),
  setPullFiles: (pullFiles) => set({ pullFiles }),
  setPullReviews: (pullReviews) => set({ pullReviews }),
  setPullReviewComments: (pullReviewComments) => set({ pullReviewComments }),
  setPullListsComplete: (pullFilesComplete, pullCommentsComplete) => set({ pullFilesComplete, pullCommentsComplete }),
  setPullChecks: (pullChecks) => set({ pullChecks }),
  setPullChecksForHead: (pullChecksForHead) => set({ pullChecksForHead }),
  setPullSelectedFile: (pullSelectedFile) => set({ pullSelectedFile }),
  setPullDetailLoading: (pullDetailLoading) => set({ pullDetailLoading }),
  setPullRawDiff: (pullRawDiff) => set({ pullRawDiff }),
  setPullRawDiffLoading: (pullRawDiffLoading) => set({ pullRawDiffLoading }),
  setPullShowRawDiff: (pullShowRawDiff) => set({ pullShowRawDiff }),
  clearPullDetail: () =>
    set({
      activePullNumber: null,
      activePullOwner: null,
      activePullRepo: null,
      pullDetail: null,
      pullSelectedFile: null,
      pullRawDiff: null,
      pullFiles: [],
      pullReviews: [],
      pullReviewComments: [],
      pullFilesComplete: true,
      pullCommentsComplete: true,
      pullChecks: [],
      pullChecksForHead: true,
      pullDetailLoading: false,
      pullRawDiffLoading: false,
      pullShowRawDiff: false,
    }),
  setPullReviewDraft: (pull, text) => set((s) => ({ pullDrafts: withPullDraft(s.pullDrafts, pull, (d) => ({ ...d, review: text })) })),
  setPullLineDraft: (pull, place, draft) =>
    set((s) => ({
      pullDrafts: withPullDraft(s.pullDrafts, pull, (d) => {
        const lines = { ...d.lines };
        if (draft) lines[place] = draft;
        else delete lines[place];
        return { ...d, lines };
      }),
    })),
  setGitOpLoading: (loading) => set({ loading }),
  setCloneRun: (cloneRun) => set({ cloneRun }),
  // A failure shown ends the toast of an earlier success, which would read as if it
  // were the outcome.
  setError: (error, scope = {}) =>
    set((s) =>
      error === null
        ? { error, errorRepo: null, errorKey: null }
        : {
            error,
            errorRepo: scope.repo !== undefined ? scope.repo : s.activeRepoPath,
            errorKey: scope.key ?? null,
            toast: null,
            toastDetails: null,
          },
    ),
  clearErrorOf: (repo, key) =>
    set((s) => (s.error !== null && s.errorRepo === repo && s.errorKey === key ? { error: null, errorRepo: null, errorKey: null } : {})),
  setStatusRead: (statusReadSince) => set({ statusReadSince }),
  setStatusListedAt: (statusListedAt) => set({ statusListedAt }),
  setShownStatus: (status) => set({ status }),
  setSwitchingTo: (switchingTo) => set({ switchingTo }),
  setCommitMessage: (commitMessage) => set({ commitMessage }),
  clearCommittedMessage: (path, message) =>
    set((s) => {
      if (s.activeRepoPath === path) return s.commitMessage === message ? { commitMessage: "" } : {};
      if (s.commitDrafts[path] !== message) return {};
      const commitDrafts = { ...s.commitDrafts };
      delete commitDrafts[path];
      return { commitDrafts };
    }),
  setFieldDraft: (repo, field, text) =>
    set((s) => {
      const drafts = s.fieldDrafts[repo] ?? {};
      const now = drafts[field] ?? "";
      const next = typeof text === "function" ? text(now) : text;
      if (next === now) return {};
      const kept = { ...drafts };
      if (next === "") delete kept[field];
      else kept[field] = next;
      const fieldDrafts = { ...s.fieldDrafts };
      if (Object.keys(kept).length === 0) delete fieldDrafts[repo];
      else fieldDrafts[repo] = kept;
      return { fieldDrafts };
    }),
  setCommitSuggestion: (commitSuggestion) => set({ commitSuggestion }),
  setSelectedFile: (selectedFile, diffKind) => set({ selectedFile, diffKind }),
  setFileDiff: (fileDiff) => set((s) => ({ fileDiff: keepUnchanged(s.fileDiff, fileDiff) })),
  setDiffLoading: (diffLoading) => set({ diffLoading }),
  setDiffIgnoreWhitespace: (diffIgnoreWhitespace) => set({ diffIgnoreWhitespace }),
  setStashes: (stashes) => set((s) => ({ stashes: keepUnchanged(s.stashes, stashes) })),
  setTags: (tags) => set((s) => ({ tags: keepUnchanged(s.tags, tags) })),
  setCommitLog: (commitLog) => set({ commitLog }),
  setCommitLogLimit: (commitLogLimit) => set({ commitLogLimit }),
  setCommitLogHasMore: (commitLogHasMore) => set({ commitLogHasMore }),
  setCommitLogLoading: (commitLogLoading) => set({ commitLogLoading }),
  setCommitLogFile: (commitLogFile) => set({ commitLogFile }),
  setSelectedCommitSha: (selectedCommitSha) => set({ selectedCommitSha }),
  setCommitDiff: (commitDiff) => set({ commitDiff }),
  setCommitDiffLoading: (commitDiffLoading) => set({ commitDiffLoading }),
  setGitignoreTemplates: (gitignoreTemplates) => set({ gitignoreTemplates }),
  setGitignoreTemplatesLoading: (gitignoreTemplatesLoading) => set({ gitignoreTemplatesLoading }),
  setGitignoreEditorContent: (gitignoreEditorContent) => set({ gitignoreEditorContent }),
  setGitignoreEditorPath: (gitignoreEditorPath) => set({ gitignoreEditorPath }),
  setShowGitignoreEditor: (showGitignoreEditor) => set({ showGitignoreEditor }),
  setGitignoreEditorNotice: (gitignoreEditorNotice) => set({ gitignoreEditorNotice }),
  openGitignoreEditor: (path, content = "") =>
    set({ gitignoreEditorPath: path, gitignoreEditorContent: content, showGitignoreEditor: true, gitignoreEditorNotice: null }),
  closeGitignoreEditor: () => set({ gitignoreEditorPath: null, gitignoreEditorContent: "", showGitignoreEditor: false, gitignoreEditorNotice: null }),

  setTheme: (theme) => set({ theme }),
  setThemePreset: (themePreset) => set({ themePreset }),
  setResolvedTheme: (resolvedTheme) => set({ resolvedTheme }),
  setShowCloneDialog: (show, url) => set({ showCloneDialog: show, cloneDialogUrl: show ? (url ?? "") : "" }),
  setShowCreatePrDialog: (showCreatePrDialog) => set({ showCreatePrDialog }),
  setShowTerminal: (showTerminal) => set({ showTerminal }),
  setShowPlugins: (showPlugins) => set({ showPlugins }),
  setShowSettings: (showSettings) => set({ showSettings }),
  setShowGhRunWatch: (showGhRunWatch) => set({ showGhRunWatch }),
  appendGhRunWatchLog: (text) => set((s) => ({ ghRunWatchLog: s.ghRunWatchLog + text })),
  setGhRunWatchLog: (ghRunWatchLog) => set({ ghRunWatchLog }),
  clearGhRunWatchLog: () => set({ ghRunWatchLog: "" }),
  setGhRunWatchRunning: (ghRunWatchRunning) => set({ ghRunWatchRunning }),
  setGhRunWatchPath: (ghRunWatchPath) => set({ ghRunWatchPath }),
  setGhRunView: (ghRunView) => set({ ghRunView }),
  setGhRunViewLoading: (ghRunViewLoading) => set({ ghRunViewLoading }),
  setGhCliSignedOut: (ghCliSignedOut) => set({ ghCliSignedOut }),
  setExplorerMenuEnabled: (explorerMenuEnabled) => set({ explorerMenuEnabled }),
  showToast: (toast, details = null) => set((s) => ({ toast, toastDetails: details || null, toastSeq: s.toastSeq + 1 })),
  clearToast: () => set({ toast: null, toastDetails: null }),
  setAuthDialog: (authDialog) => set({ authDialog }),
  setAuthDialogStatus: (status) => set((s) => (s.authDialog ? { authDialog: { ...s.authDialog, status } } : {})),
  setAppMode: (appMode) => set({ appMode }),
  setRadazaruTab: (radazaruTab) => set({ radazaruTab }),
  setSidebarWidth: (w) => set({ sidebarWidth: clampPanel("sidebarWidth", w) }),
  setFileListWidth: (w) => set({ fileListWidth: clampPanel("fileListWidth", w) }),
  setRightRailWidth: (w) => set({ rightRailWidth: clampPanel("rightRailWidth", w) }),
  setTerminalHeight: (h) => set({ terminalHeight: clampPanel("terminalHeight", h) }),
  setAiProvider: (aiProvider) => set({ aiProvider }),
  setAiModel: (aiModel) => set({ aiModel }),
  setKiloBaseUrl: (kiloBaseUrl) => set({ kiloBaseUrl }),
  setMinimizeToTray: (minimizeToTray) => set({ minimizeToTray }),
  setTerminalShell: (terminalShell) => set({ terminalShell }),
  setTerminalShellPath: (terminalShellPath) => set({ terminalShellPath }),
  setTerminalPwshPath: (terminalPwshPath) => set({ terminalPwshPath }),
  setTerminalSessions: (terminalSessions) => set({ terminalSessions }),
  setActiveTerminalSessionId: (activeTerminalSessionId) => set({ activeTerminalSessionId }),
  setUnreadNotifications: (unreadNotifications) => set({ unreadNotifications }),
  setWorkspaceTab: (workspaceTab) => set({ workspaceTab }),
  setShowCommandPalette: (showCommandPalette) => set({ showCommandPalette }),
  setShowOnboarding: (showOnboarding) => set({ showOnboarding }),
  setShowWhatsNew: (showWhatsNew) => set({ showWhatsNew }),
  setShowUpdateDialog: (showUpdateDialog) => set({ showUpdateDialog }),
  setUpdateCheck: (partial) => set((s) => ({ updateCheck: { ...s.updateCheck, ...partial } })),
  setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
  setBackgroundFetchEnabled: (backgroundFetchEnabled) => set({ backgroundFetchEnabled }),
  setBackgroundFetchIntervalMin: (backgroundFetchIntervalMin) => set({ backgroundFetchIntervalMin }),
  setDesktopNotifications: (desktopNotifications) => set({ desktopNotifications }),
  setNotificationSoundEnabled: (notificationSoundEnabled) => set({ notificationSoundEnabled }),
  setAutoRefreshOnChange: (autoRefreshOnChange) => set({ autoRefreshOnChange }),
  setOnboardingCompleted: (onboardingCompleted) => set({ onboardingCompleted }),
  setHotkeyShowApp: (hotkeyShowApp) => set({ hotkeyShowApp }),
  setHotkeyCommandPalette: (hotkeyCommandPalette) => set({ hotkeyCommandPalette }),
  setDefaultCloneDir: (defaultCloneDir) => set({ defaultCloneDir }),
  setPendingDiscard: (pendingDiscard) => set({ pendingDiscard }),
  setPendingResolve: (pendingResolve) => set({ pendingResolve }),
  setCommitTemplate: (commitTemplate) => set({ commitTemplate }),
  setExternalTools: (externalTools) => set({ externalTools }),

  applyPanelSettings: (rec) =>
    set((s) => {
      const panel = (key: "sidebarWidth" | "fileListWidth" | "rightRailWidth" | "terminalHeight") =>
        isNumber(rec[key]) ? clampPanel(key, rec[key] as number) : s[key];
      const next: Partial<StoreState> = {
        sidebarWidth: panel("sidebarWidth"),
        fileListWidth: panel("fileListWidth"),
        rightRailWidth: panel("rightRailWidth"),
        terminalHeight: panel("terminalHeight"),
        aiProvider: isText(rec.aiProvider) ? rec.aiProvider : s.aiProvider,
        aiModel: isText(rec.aiModel) ? rec.aiModel : s.aiModel,
        kiloBaseUrl: isText(rec.kiloBaseUrl) ? rec.kiloBaseUrl : s.kiloBaseUrl,
      };
      if (isBool(rec.minimizeToTray)) next.minimizeToTray = rec.minimizeToTray;
      if (isNonEmptyText(rec.terminalShell)) next.terminalShell = rec.terminalShell;
      if (isText(rec.terminalShellPath)) next.terminalShellPath = rec.terminalShellPath;
      if (isText(rec.terminalPwshPath)) next.terminalPwshPath = rec.terminalPwshPath;
      if (isBool(rec.backgroundFetchEnabled)) next.backgroundFetchEnabled = rec.backgroundFetchEnabled;
      if (isNumber(rec.backgroundFetchIntervalMin)) next.backgroundFetchIntervalMin = rec.backgroundFetchIntervalMin;
      if (isBool(rec.desktopNotifications)) next.desktopNotifications = rec.desktopNotifications;
      if (isBool(rec.notificationSoundEnabled)) next.notificationSoundEnabled = rec.notificationSoundEnabled;
      if (isBool(rec.autoRefreshOnChange)) next.autoRefreshOnChange = rec.autoRefreshOnChange;
      if (isBool(rec.onboardingCompleted)) next.onboardingCompleted = rec.onboardingCompleted;
      if (isNonEmptyText(rec.themePreset)) next.themePreset = rec.themePreset as ThemePreset;
      if (isNonEmptyText(rec.hotkeyShowApp)) next.hotkeyShowApp = rec.hotkeyShowApp;
      if (isNonEmptyText(rec.hotkeyCommandPalette)) next.hotkeyCommandPalette = rec.hotkeyCommandPalette;
      if (isText(rec.defaultCloneDir)) next.defaultCloneDir = rec.defaultCloneDir;
      if (Array.isArray(rec.externalTools)) next.externalTools = rec.externalTools as ExternalTool[];
      return next;
    }),

  setDispatcherState: (partial) =>
    set((s) => (changesNothing(s.dispatcherState, partial) ? {} : { dispatcherState: { ...s.dispatcherState, ...partial } })),
}));

export const getState = () => useStore.getState();

/** The dispatcher's book-keeping as it is now. */
export const dispatcherState = (): DispatcherState => useStore.getState().dispatcherState;

/** Changes some of the dispatcher's book-keeping. */
export const setDispatcherState = (partial: Partial<DispatcherState>): void => useStore.getState().setDispatcherState(partial);

/**
 * Puts every field back to its default (tests and a fresh page start from here); the
 * dispatcher's timers of the old state are cancelled first.
 */
export function resetStore(): void {
  stopDispatcherWork(useStore.getState().dispatcherState);
  useStore.setState(initialState());
}
