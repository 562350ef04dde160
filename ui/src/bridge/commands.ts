// The host's commands: for each, the arguments it decodes and the value it
// answers. This table is the one description of the page–host contract:
// `invokeCommand` takes its types from it, and commands.json (written from it,
// see __tests__/contract.test.ts) is what the host-side contract test checks
// the router against.

import {
  any,
  args,
  array,
  boolean,
  integer,
  noArgs,
  nul,
  nullable,
  oneOf,
  optional,
  record,
  string,
  union,
  type ArgsShape,
  type Shape,
} from "./schema";

// ---- records shared by several commands ----

const named = record({ name: string });
const summary = record({ summary: string });
/** What Git and the hooks it ran printed on a success (hints, warnings, hooks' words), when anything. */
const printed = { output: optional(string) };
const committed = record({ hash: string, ...printed });
const textList = array(string);
/** The rows an action on a whole list was decided on, and `listedAt` of the status they came from. */
const shownRows = { shown: optional(textList), listedAt: optional(string) };
/** What such an action left alone: files that appeared since, and for a discard files changed since. */
const leftAlone = { leftAlone: optional(string) };

export const gitStatusSummary = record({
  branch: string,
  staged: textList,
  unstaged: textList,
  untracked: textList,
  conflicted: optional(textList),
  operation: optional(nullable(string)),
  warnings: optional(textList),
  mergeMessage: optional(string),
  /** When Git read the lists; an action on all rows of a list hands it back with them. */
  listedAt: optional(string),
});

const filePatchMembers = {
  patch: string,
  isBinary: boolean,
  truncated: optional(record({ shownLines: integer(), totalLines: integer(), partialHunk: boolean })),
  leftOut: optional(textList),
};

export const filePatch = record(filePatchMembers);

export const logEntry = record({
  sha: string,
  subject: string,
  author: string,
  date: string,
  graph: string,
  graphExtra: textList,
});

export const logAnswer = record({
  entries: array(logEntry),
  /** The walk this page came from, to ask for the next page of the same list. */
  walk: optional(string),
  /** The page continues the list the caller holds (asked with its walk and skip). */
  continued: optional(boolean),
});

export const repoCiRun = record({
  id: string,
  status: string,
  conclusion: nullable(string),
  workflow: string,
  title: string,
  createdAt: string,
  url: string,
});

/** A repos.json entry as the host answers it (every key, absent values as null). */
export const hostRepoEntry = record({
  path: string,
  pinned: boolean,
  lastOpenedAt: nullable(string),
  aheadCount: nullable(integer()),
  behindCount: nullable(integer()),
  lastFetchedAt: nullable(string),
  ciRuns: array(repoCiRun),
  notificationsEnabled: boolean,
  githubFullName: nullable(string),
});

/** A repos.json entry as the page sends it: only `path` is required. */
const sentRepoEntry = record({
  path: string,
  pinned: optional(nullable(boolean)),
  lastOpenedAt: optional(nullable(string)),
  aheadCount: optional(nullable(integer())),
  behindCount: optional(nullable(integer())),
  lastFetchedAt: optional(nullable(string)),
  ciRuns: optional(nullable(array(repoCiRun))),
  notificationsEnabled: optional(nullable(boolean)),
  githubFullName: optional(nullable(string)),
});

export const externalTool = record({
  id: string,
  label: string,
  enabled: boolean,
  targets: textList,
  kind: string,
  command: string,
  args: textList,
  builtin: boolean,
});

const settingsMembers = {
  theme: string,
  themePreset: string,
  sidebarWidth: integer(),
  fileListWidth: integer(),
  rightRailWidth: integer(),
  terminalHeight: integer(),
  aiProvider: string,
  aiModel: string,
  kiloBaseUrl: string,
  minimizeToTray: boolean,
  terminalShell: string,
  terminalShellPath: string,
  terminalPwshPath: string,
  backgroundFetchEnabled: boolean,
  backgroundFetchIntervalMin: integer(),
  desktopNotifications: boolean,
  notificationSoundEnabled: boolean,
  autoRefreshOnChange: boolean,
  onboardingCompleted: boolean,
  hotkeyShowApp: string,
  hotkeyCommandPalette: string,
  defaultCloneDir: string,
  lastSeenWhatsNewVersion: string,
  externalTools: array(externalTool),
} as const;

export const hostSettings = record(settingsMembers);

export const pendingAction = union(
  record({ type: oneOf("openRepo"), url: string, branch: optional(string) }),
  record({ type: oneOf("openLocalRepo"), path: string, branch: optional(string) }),
  record({ type: oneOf("oauth"), code: string, state: string }),
  record({ type: oneOf("clone"), url: string }),
  record({ type: oneOf("unknown"), raw: string }),
);

/** `target`: what a symbolic link ("link") holds, as written in it; the other special files are "fifo", "socket" and "device". */
export const dirEntry = record({
  name: string,
  path: string,
  kind: oneOf("dir", "file", "link", "fifo", "socket", "device"),
  target: optional(string),
});
/** `utf8`: the bytes read are valid UTF-8, so `content` shows them exactly; `version` names them, for a write that must not go over a change made since. */
export const fileRead = record({ content: string, truncated: boolean, binary: boolean, utf8: boolean, version: string });
export const blobContent = record({ base64: nullable(string), sizeBytes: nullable(integer()) });
/** `sha` is the entry's commit id: sent back with pop, apply and drop, so that an entry
 * moved or gone since the list was read is refused instead of another being hit. */
export const stashEntry = record({ index: integer(), message: string, sha: optional(string) });
export const tagEntry = record({ name: string, message: optional(string) });
export const gitignoreTemplate = record({ id: string, name: string, content: string });

export const pullRequestSummary = record({ number: integer(), title: string, url: string, state: string, user: string });

export const pullRequestView = record({
  number: integer(),
  title: string,
  body: string,
  url: string,
  state: string,
  draft: boolean,
  merged: boolean,
  user: string,
  base: record({ ref: string, sha: string, label: string }),
  head: record({
    ref: string,
    sha: string,
    label: string,
    owner: string,
    repo: string,
    cloneUrl: string,
    isFork: boolean,
  }),
  createdAt: string,
  updatedAt: string,
  mergeable: nullable(boolean),
  /** How many files the pull request changes, as GitHub counts them; null when GitHub does not say. */
  changedFiles: nullable(integer()),
  labels: array(record({ name: string, color: string })),
  requestedReviewers: textList,
});

export const notificationEntry = record({
  id: string,
  title: string,
  reason: string,
  unread: boolean,
  updatedAt: string,
  repo: string,
  url: string,
  subjectType: string,
  avatarUrl: string,
});

export const feedEntry = record({
  id: string,
  type: string,
  actor: string,
  repo: string,
  createdAt: string,
  summary: string,
  url: string,
  avatarUrl: string,
});

export const repoCard = record({
  fullName: string,
  url: string,
  description: string,
  stars: integer(),
  forks: integer(),
  language: string,
  avatarUrl: string,
  cloneUrl: string,
  private: boolean,
  updatedAt: string,
});

export const workflowRunEntry = record({
  id: string,
  status: string,
  conclusion: nullable(string),
  workflow: string,
  title: string,
  createdAt: string,
  url: string,
  headSha: string,
  headBranch: string,
});

export const prFileEntry = record({
  filename: string,
  status: string,
  additions: integer(),
  deletions: integer(),
  changes: integer(),
  /** Left out when GitHub gives none. */
  patch: optional(string),
  previousFilename: optional(string),
});

export const reviewEntry = record({
  id: integer(),
  user: string,
  state: string,
  body: string,
  submittedAt: nullable(string),
});

export const reviewCommentEntry = record({
  id: integer(),
  user: string,
  body: string,
  path: string,
  line: nullable(integer()),
  originalLine: nullable(integer()),
  side: nullable(oneOf("LEFT", "RIGHT")),
  createdAt: string,
  htmlUrl: string,
  inReplyToId: nullable(integer()),
});

export const labelEntry = record({ name: string, color: string, description: string });

const reviewComment = record({
  path: string,
  body: string,
  line: integer(),
  side: string,
  subjectType: optional(nullable(string)),
});

export const deviceCodeInfo = record({
  deviceCode: string,
  userCode: string,
  verificationUri: string,
  expiresIn: integer(),
  interval: integer(),
});

/** Exactly one of the members is present. */
export const devicePoll = record({
  success: optional(boolean),
  slowDown: optional(boolean),
  pending: optional(boolean),
  error: optional(string),
});

export const ghRun = record({
  id: string,
  status: string,
  conclusion: nullable(string),
  workflow: string,
  createdAt: string,
  url: string,
});

const runStep = record({
  name: string,
  number: integer(),
  status: string,
  conclusion: nullable(string),
  startedAt: nullable(string),
  completedAt: nullable(string),
});

export const runJob = record({
  name: string,
  status: string,
  conclusion: nullable(string),
  startedAt: nullable(string),
  completedAt: nullable(string),
  url: nullable(string),
  steps: array(runStep),
});

export const runView = record({
  id: nullable(string),
  status: nullable(string),
  conclusion: nullable(string),
  workflow: nullable(string),
  displayTitle: nullable(string),
  url: nullable(string),
  jobs: array(runJob),
});

export const configEntry = record({ origin: optional(string), key: string, value: string });
const configValue = record({ value: nullable(string) });

export const marketplacePlugin = record({
  id: string,
  name: string,
  version: string,
  downloadUrl: string,
  sha256: string,
  permissions: textList,
});

export const installedPlugin = record({
  id: string,
  name: string,
  version: string,
  commands: array(record({ id: string, title: string })),
});

// ---- the arguments every Git command starts with ----

const path = { path: string } as const;
const hostAndRepo = { owner: string, repo: string } as const;
const pull = { ...hostAndRepo, number: integer("u64") } as const;
const configTarget = { scope: optional(string), path: optional(string) } as const;

interface Command<A, R> {
  readonly args: ArgsShape<A>;
  readonly answer: Shape<R>;
}

function command<A, R>(argsShape: ArgsShape<A>, answer: Shape<R>): Command<A, R> {
  return { args: argsShape, answer };
}

export const commands = {
  ai_generate_commit_message: command(args({ ...path, style: optional(string) }), record({ message: string })),
  ai_has_api_key: command(args({ provider: string }), record({ hasKey: boolean })),
  ai_list_models: command(noArgs, record({ models: textList, provider: string })),
  ai_set_api_key: command(args({ provider: string, key: string }), nul),
  ai_test_connection: command(noArgs, record({ ok: boolean, provider: string })),

  app_export_settings: command(args({ dir: string }), record({ path: string })),
  app_get_explorer_menu: command(noArgs, record({ enabled: boolean })),
  app_get_repos: command(noArgs, record({ repos: array(hostRepoEntry) })),
  app_get_settings: command(noArgs, hostSettings),
  app_import_settings: command(
    args({ filePath: string }),
    record({ notImported: array(record({ key: string, value: string })), toolsSwitchedOff: integer("u32") }),
  ),
  app_save_repos: command(args({ repos: array(sentRepoEntry) }), nul),
  app_set_explorer_menu: command(args({ enabled: boolean }), nul),
  app_set_settings: command(
    args({
      theme: optional(string),
      themePreset: optional(string),
      sidebarWidth: optional(integer("u32")),
      fileListWidth: optional(integer("u32")),
      rightRailWidth: optional(integer("u32")),
      terminalHeight: optional(integer("u32")),
      aiProvider: optional(string),
      aiModel: optional(string),
      kiloBaseUrl: optional(string),
      minimizeToTray: optional(boolean),
      terminalShell: optional(string),
      terminalShellPath: optional(string),
      terminalPwshPath: optional(string),
      backgroundFetchEnabled: optional(boolean),
      backgroundFetchIntervalMin: optional(integer("u32")),
      desktopNotifications: optional(boolean),
      notificationSoundEnabled: optional(boolean),
      autoRefreshOnChange: optional(boolean),
      onboardingCompleted: optional(boolean),
      hotkeyShowApp: optional(string),
      hotkeyCommandPalette: optional(string),
      defaultCloneDir: optional(string),
      lastSeenWhatsNewVersion: optional(string),
      externalTools: optional(array(externalTool)),
    }),
    nul,
  ),
  app_set_theme: command(args({ theme: string }), nul),
  app_take_pending_action: command(noArgs, nullable(pendingAction)),
  app_watch_repo: command(args({ path: optional(string) }), nul),

  auth_get_token: command(noArgs, record({ username: nullable(string) })),
  auth_github_device_poll: command(args({ deviceCode: string }), devicePoll),
  auth_github_device_start: command(noArgs, deviceCodeInfo),
  auth_logout: command(noArgs, nul),

  dev_export_diagnostics: command(args({ dir: string }), record({ path: string })),
  dev_gh_alias_list: command(noArgs, record({ aliases: array(record({ name: string, expansion: string })) })),
  dev_gh_auth_status: command(noArgs, record({ loggedIn: boolean, summary: string })),
  dev_gh_config_get: command(args({ key: string }), configValue),
  dev_gh_config_list: command(noArgs, record({ entries: array(configEntry) })),
  dev_gh_config_set: command(args({ key: string, value: string }), nul),
  dev_gh_release_create: command(
    args({ tag: string, title: optional(string), notes: optional(string), draft: optional(boolean), path: optional(string) }),
    record({ url: string }),
  ),
  dev_gh_repo_fork: command(args({ repo: optional(string), clone: optional(boolean), path: optional(string) }), summary),
  dev_gh_repo_sync: command(args({ repo: optional(string), path: optional(string) }), summary),
  dev_gh_run_list: command(args({ repo: optional(string), limit: optional(integer("u32")), path: optional(string) }), record({ runs: array(ghRun) })),
  dev_gh_run_rerun: command(args({ runId: string, repo: optional(string), path: optional(string) }), nul),
  dev_gh_run_view: command(args({ runId: optional(string), repo: optional(string), path: optional(string) }), runView),
  dev_gh_run_watch: command(args({ runId: optional(string), repo: optional(string), path: optional(string) }), record({ started: boolean })),
  dev_gh_run_watch_stop: command(noArgs, nul),
  dev_gh_version: command(noArgs, record({ installed: boolean, version: nullable(string) })),
  dev_git_config_edit: command(args(configTarget), nul),
  dev_git_config_get: command(args({ key: string, ...configTarget }), configValue),
  dev_git_config_list: command(args(configTarget), record({ entries: array(configEntry) })),
  dev_git_config_set: command(args({ key: string, value: string, ...configTarget }), nul),

  dialog_open_directory: command(args({ title: optional(string) }), nullable(string)),
  dialog_open_file: command(args({ title: optional(string), extensions: optional(textList) }), nullable(string)),
  dialog_save_directory: command(args({ title: optional(string), defaultPath: optional(string) }), nullable(string)),

  fs_list_dir: command(args({ repoPath: string, relativePath: optional(string) }), record({ entries: array(dirEntry) })),
  fs_read_file: command(args({ repoPath: string, relativePath: string }), fileRead),
  fs_write_file: command(args({ repoPath: string, relativePath: string, content: string, expectedVersion: optional(string) }), nul),

  git_add: command(args({ ...path, files: optional(textList), ...shownRows }), nullable(record(leftAlone))),
  /** The conflict blocks still in a work-tree file, as Git writes their markers. */
  git_conflict_count: command(args({ ...path, file: string }), record({ conflicts: integer() })),
  git_apply_cached: command(args({ ...path, patch: string, mode: optional(string) }), nul),
  git_blob_content: command(args({ ...path, file: string, rev: string }), blobContent),
  /** `listed`: the name is a local branch shown in a list; refused when it was deleted since. */
  git_branch_checkout: command(
    args({ ...path, name: string, startPoint: optional(string), listed: optional(boolean) }),
    record({ name: string, ...printed }),
  ),
  git_branch_cleanup_candidates: command(args(path), record({ current: string, merged: textList, stale: textList })),
  git_branch_create: command(args({ ...path, name: string }), named),
  git_branch_delete: command(args({ ...path, name: string, force: optional(boolean) }), nul),
  git_branch_list: command(args(path), record({ branches: textList, current: string })),
  git_cherry_pick: command(args({ ...path, sha: string }), record(printed)),
  /** null, or when repositories inside the working tree were kept: which, and a sentence saying why. */
  git_clean: command(
    args({ ...path, files: optional(textList), ...shownRows }),
    nullable(record({ kept: optional(textList), summary: optional(string), ...leftAlone })),
  ),
  git_clone: command(
    args({ url: string, dir: string, recurseSubmodules: optional(boolean), depth: optional(integer("u32")) }),
    record({ path: string }),
  ),
  /** Stops the clone running into `dir` (nothing of it is left); `running`: whether one was. */
  git_clone_cancel: command(args({ dir: string }), record({ running: boolean })),
  /**
   * `branch`: the branch the commit was shown going to ("" for a detached HEAD); refused when HEAD is elsewhere.
   * `staged`: the staged rows shown; refused when the index holds other staged changes.
   */
  git_commit: command(
    args({ ...path, message: string, files: optional(textList), branch: optional(string), staged: optional(textList), ...shownRows }),
    record({ hash: string, ...printed, ...leftAlone }),
  ),
  /** `branch` and `head`: the branch and last commit the dialog named; refused when HEAD moved since. */
  git_commit_amend: command(args({ ...path, message: optional(string), branch: optional(string), head: optional(string) }), committed),
  git_commit_fixup: command(args({ ...path, sha: string }), committed),
  git_diff: command(args({ ...path, file: string, kind: string, ignoreWhitespace: optional(boolean) }), filePatch),
  git_fetch: command(args({ ...path, remote: optional(string), refspec: optional(string) }), nul),
  git_get_remote_origin: command(args(path), record({ url: nullable(string) })),
  git_gitignore_templates: command(noArgs, record({ templates: array(gitignoreTemplate) })),
  git_is_repo: command(args(path), record({ isRepo: boolean })),
  git_log: command(
    args({
      ...path,
      limit: optional(integer("u32")),
      range: optional(string),
      file: optional(string),
      walk: optional(string),
      skip: optional(integer("u32")),
    }),
    logAnswer,
  ),
  git_pull: command(args(path), record({ summary: string, ...printed })),
  git_push: command(args(path), record({ summary: string, ...printed })),
  git_remote_add: command(args({ ...path, name: string, url: string }), nul),
  git_remote_ahead: command(args(path), record({ ahead: nullable(integer()), behind: nullable(integer()) })),
  git_reset: command(args({ ...path, files: textList }), nul),
  /** `staged` with `worktree`: the staged change leaves the index and the file, unstaged edits stay. */
  git_restore: command(args({ ...path, files: textList, staged: optional(boolean), worktree: optional(boolean) }), nul),
  git_restore_all: command(args({ ...path, staged: optional(boolean), ...shownRows }), nullable(record(leftAlone))),
  git_revert: command(args({ ...path, sha: string }), record(printed)),
  /** `merge` is true for a merge commit, whose patch is against its first parent. */
  git_show: command(args({ ...path, sha: string, file: optional(string) }), record({ ...filePatchMembers, merge: optional(boolean) })),
  git_stash_apply: command(args({ ...path, index: optional(integer("u64")), sha: optional(string) }), nul),
  git_stash_drop: command(args({ ...path, index: integer("u64"), sha: optional(string) }), nul),
  git_stash_list: command(args(path), record({ entries: array(stashEntry) })),
  git_stash_pop: command(args({ ...path, index: optional(integer("u64")), sha: optional(string) }), nul),
  git_stash_push: command(args({ ...path, message: optional(string) }), nul),
  git_status: command(args(path), gitStatusSummary),
  git_tag_create: command(args({ ...path, name: string, message: optional(string) }), named),
  git_tag_delete: command(args({ ...path, name: string }), nul),
  git_tag_list: command(args(path), record({ entries: array(tagEntry) })),

  github_create_pr: command(
    args({
      ...hostAndRepo,
      title: string,
      head: string,
      base: string,
      body: optional(string),
      draft: optional(boolean),
    }),
    record({ number: integer(), title: string, url: string }),
  ),
  github_get_pr: command(args(pull), pullRequestView),
  github_list_feed: command(noArgs, record({ events: array(feedEntry) })),
  github_list_labels: command(args(hostAndRepo), record({ labels: array(labelEntry) })),
  github_list_my_repos: command(noArgs, record({ repos: array(repoCard) })),
  github_list_notifications: command(args({ all: optional(boolean) }), record({ notifications: array(notificationEntry), unreadCount: integer() })),
  github_list_prs: command(args(hostAndRepo), record({ pulls: array(pullRequestSummary) })),
  /** `complete` is false when a bound on the pages read left later comments out. */
  github_list_review_comments: command(args(pull), record({ comments: array(reviewCommentEntry), complete: boolean })),
  /** `complete` is false when a bound on the pages read left later reviews out. */
  github_list_reviews: command(args(pull), record({ reviews: array(reviewEntry), complete: boolean })),
  github_list_runs: command(args({ ...hostAndRepo, limit: optional(integer("u32")) }), record({ runs: array(workflowRunEntry) })),
  github_mark_notification_read: command(args({ id: string }), nul),
  github_merge_pr: command(
    args({
      ...pull,
      mergeMethod: string,
      commitTitle: optional(string),
      commitMessage: optional(string),
      sha: optional(string),
    }),
    record({ merged: boolean, message: string, sha: string }),
  ),
  github_pr_diff: command(args(pull), record({ diff: string })),
  /** `complete` is false when a bound on the pages read left later files out. */
  github_pr_files: command(args(pull), record({ files: array(prFileEntry), complete: boolean })),
  github_request_reviewers: command(args({ ...pull, reviewers: textList }), nul),
  github_search_repos: command(args({ query: string }), record({ repos: array(repoCard) })),
  github_set_pr_labels: command(args({ ...pull, labels: textList }), nul),
  github_submit_review: command(
    args({
      ...pull,
      event: string,
      body: optional(string),
      commitId: optional(string),
      comments: optional(array(reviewComment)),
    }),
    record({ id: integer(), state: string, body: string }),
  ),
  github_trending: command(args({ language: optional(string) }), record({ repos: array(repoCard) })),
  github_update_pr: command(
    args({ ...pull, state: optional(string), draft: optional(boolean) }),
    record({ number: integer(), title: string, state: string, draft: boolean, url: string }),
  ),

  plugins_install: command(args({ id: string }), record({ id: string, path: string })),
  plugins_invoke: command(args({ id: string, method: string, params: any }), record({ result: string })),
  plugins_list_installed: command(noArgs, record({ plugins: array(installedPlugin) })),
  plugins_list_marketplace: command(noArgs, record({ plugins: array(marketplacePlugin) })),

  screenshot_capture: command(args({ savePath: string }), nul),

  shell_open_external: command(args({ url: string }), nul),
  shell_open_terminal: command(args(path), nul),
  shell_reveal_in_explorer: command(args(path), nul),
  shell_run_tool: command(args({ ...path, command: string, args: textList, kind: string }), nul),

  terminal_ack: command(args({ sessionId: string, chars: integer("u64") }), nul),
  terminal_kill: command(args({ sessionId: string }), nul),
  terminal_resize: command(args({ sessionId: string, cols: integer("u16"), rows: integer("u16") }), nul),
  terminal_spawn: command(
    args({
      cwd: string,
      cols: integer("u16"),
      rows: integer("u16"),
      shell: optional(string),
      shellPath: optional(string),
    }),
    record({ sessionId: string }),
  ),
  terminal_write: command(args({ sessionId: string, data: string }), nul),

  web_fetch_image: command(args({ url: string }), record({ mime: string, base64: string })),
} as const;

/** Events the host raises, with their payloads. */
export const events = {
  /** What a change seen by the repository watch touched: work-tree files, the index, refs (HEAD, branches, tags, stash), an operation's state. */
  "repo-changed": record({ files: boolean, index: boolean, refs: boolean, operation: boolean }),
  "url-action": pendingAction,
  "cli-action": pendingAction,
  "tray-action": oneOf("show", "notifications", "radazaru", "settings", "pull"),
  "terminal-output": record({ sessionId: string, data: string }),
  "terminal-exit": record({ sessionId: string, exitCode: integer() }),
  "dev:gh-run-output": record({ data: string }),
  "dev:gh-run-done": record({ exitCode: integer() }),
} as const;
