// The Changes view: the working-tree status of the active repository in three lists,
// the selected file's diff, and the commit box.

import { PathLabel } from "../components/PathLabel";
import { VisibleText } from "../components/VisibleText";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from "react";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { LazyBlock } from "../components/LazyBlock";
import { ContextMenuHost, useContextMenu } from "../components/ContextMenu";
import { fileMenuItems } from "../components/fileMenu";
import { ResizeHandle } from "../components/ResizeHandle";
import { dispatcher, failureText } from "../dispatcher";
import type { AmendTarget, HeadPushState } from "../dispatcher/repoActions";
import { AMEND_REFUSED, FIXUP_REFUSED, OPERATIONS, rewriteBlockedReason } from "../lib/operations";
import { revealBytes } from "../lib/carriedText";
import { revealHidden } from "../lib/hiddenText";
import { joinRepoPath } from "../lib/paths";
import { platformTexts } from "../lib/platform";
import { getState, useStore, workTreeHold, type StoreState } from "../store/store";
import type { DiffKind, GitStatusSummary, PendingDiscard } from "../store/types";
import { DiffPane } from "../components/DiffPane";
import { MissingRepoFolder } from "../components/MissingRepoFolder";
import { dragPane, useFittedWidth } from "../components/paneLayout";

export const AI_STYLES: Array<[string, string]> = [
  ["Auto", "concise conventional commit"],
  ["Conventional", "conventional commit with scope"],
  ["Detailed", "detailed with body"],
  ["Single line", "single line"],
];

/** What the amend dialog says of the last commit's place against the upstream branch. */
const PUSH_STATE_TEXTS: Record<HeadPushState, string> = {
  pushed: " The last commit is already on the upstream branch: amending it rewrites a pushed commit.",
  unpushed: " The last commit has not been pushed yet.",
  "no-upstream": " This branch has no upstream branch.",
  unknown: "",
};

/** How the amend dialog names the commit it rewrites: undefined while it is read, null when there is none. */
export function amendTargetText(target: AmendTarget | null | undefined): string {
  if (target === undefined) return "Reading the last commit…";
  if (target === null) return "There is no commit to amend.";
  return `The last commit is ${target.sha.slice(0, 7)} "${revealHidden(target.subject)}"${target.branch ? ` on ${revealHidden(target.branch)}` : ""}.`;
}

/** `targetText`: the sentence naming the commit rewritten (amendTargetText), put first. */
export function amendMessage(stagedCount: number, summary: string, pushState: HeadPushState | null = null, targetText = ""): string {
  const tail = " Only amend commits that have not been pushed." + (pushState ? PUSH_STATE_TEXTS[pushState] : "");
  const hasSummary = summary.trim() !== "";
  const head = targetText ? `${targetText} ` : "";
  if (stagedCount > 0) {
    return hasSummary
      ? `${head}This folds ${stagedCount} staged file(s) into the last commit and replaces its message.${tail}`
      : `${head}This folds ${stagedCount} staged file(s) into the last commit, keeping its message.${tail}`;
  }
  return hasSummary
    ? `${head}This rewrites the last commit with the message you entered.${tail}`
    : `${head}This rewrites the last commit (no message change — it will be kept).${tail}`;
}

function discardDialog(pending: PendingDiscard) {
  switch (pending.type) {
    case "discard-file":
      return {
        title: "Discard changes?",
        // A staged row stands for its staged change alone: unstaged edits stay.
        message:
          pending.kind === "staged"
            ? `Permanently discard the staged changes to ${revealHidden(revealBytes(pending.file))}? Its unstaged edits are kept.`
            : `Permanently discard changes to ${revealHidden(revealBytes(pending.file))}?`,
        confirmLabel: "Discard",
        run: () => dispatcher.discardFile(pending.file, pending.kind),
      };
    case "discard-all-unstaged": {
      const n = pending.shown.rows.length;
      return {
        title: "Discard all unstaged changes?",
        message: `This will restore ${n} modified tracked ${n === 1 ? "file" : "files"} to HEAD. This cannot be undone.`,
        items: listedNames(pending.shown.rows),
        confirmLabel: "Discard all",
        run: () => dispatcher.discardAllUnstaged(pending.shown),
      };
    }
    case "discard-all-untracked": {
      // A folder row stands for the untracked files it held when it was listed.
      const folders = pending.shown.rows.filter((row) => row.endsWith("/")).length;
      const files = pending.shown.rows.length - folders;
      const counted = [
        files > 0 ? `${files} untracked ${files === 1 ? "file" : "files"}` : "",
        folders > 0 ? `${folders} untracked ${folders === 1 ? "folder" : "folders"}` : "",
      ];
      return {
        title: "Delete all untracked files?",
        message: `This will permanently delete ${counted.filter(Boolean).join(" and ")}.`,
        items: listedNames(pending.shown.rows),
        confirmLabel: "Delete all",
        run: () => dispatcher.discardAllUntracked(pending.shown),
      };
    }
  }
}

/** How many names a confirmation lists before "and N more". */
export const LISTED_NAMES = 5;

/** The first names of a confirmation's rows, then "and N more". */
export function listedNames(rows: string[]): string[] {
  const names = rows.slice(0, LISTED_NAMES).map((row) => revealHidden(revealBytes(row)));
  if (rows.length > LISTED_NAMES) names.push(`and ${rows.length - LISTED_NAMES} more`);
  return names;
}

const ROW_HEIGHT = 22;
const ROWS_PER_BLOCK = 100;

function chunk<T>(items: T[], size: number): T[][] {
  const out: T[][] = [];
  for (let i = 0; i < items.length; i += size) out.push(items.slice(i, i + size));
  return out;
}

/** The notice for an operation in progress; the terminal is where it is finished or aborted. */
export function operationNotice(operation: string): { title: string; finish: string; abort: string; waiting: string } {
  const known = OPERATIONS[operation] ?? {
    phrase: `A ${operation}`,
    finish: `git ${operation} --continue`,
    abort: `git ${operation} --abort`,
    commitWaits: true,
  };
  const waiting = `${known.commitWaits ? "Committing, amending, switching" : "Amending, switching"} branches, pulling, pushing and stashing wait until then.`;
  return { title: `${known.phrase} is in progress.`, finish: known.finish, abort: known.abort, waiting };
}

function OperationBanner({ operation, conflicted }: { operation: string; conflicted: boolean }) {
  const notice = operationNotice(operation);
  const code = (command: string) => <code className="font-mono">{command}</code>;
  return (
    <div role="status" data-testid="operation-banner" className="mx-3 mt-2 rounded border border-primary/40 bg-primary/10 px-3 py-1.5 text-xs">
      <strong>{notice.title}</strong>{" "}
      {operation === "bisect" ? (
        <>
          Mark commits with {code("git bisect good")} or {code("git bisect bad")}, and end it with {code(notice.finish)} in the terminal.
        </>
      ) : (
        <>
          {conflicted ? "Resolve and stage the conflicted files, then finish it with " : "Finish it with "}
          {code(notice.finish)} or abort it with {code(notice.abort)} in the terminal.
        </>
      )}{" "}
      {notice.waiting}
    </div>
  );
}

/** What Git warned of while it read the status: files it could not look at are missing from the lists. */
function StatusWarnings({ lines }: { lines: string[] }) {
  return (
    <div role="note" data-testid="status-warnings" className="mx-2 my-1 rounded border border-danger/40 bg-danger/10 px-2 py-1 text-xs">
      <p className="font-semibold">Git could not read everything here; these lists may be incomplete:</p>
      <ul className="mt-0.5 whitespace-pre-wrap break-words font-mono">
        {lines.map((line, i) => (
          <li key={i}>{line}</li>
        ))}
      </ul>
    </div>
  );
}

/**
 * The path a staged row stands for on disk: Git lists a staged rename or copy as
 * "old -> new", and the file now lives at the new path.
 */
export function renamedTo(row: string): string {
  const arrow = row.indexOf(" -> ");
  return arrow < 0 ? row : row.slice(arrow + 4);
}

interface FileRowProps {
  file: string;
  kind: DiffKind;
  selected: boolean;
  conflicted?: boolean;
  /** Why the row's buttons cannot act now (the window's own branch switch), or null. */
  held: string | null;
  onContextMenu: (e: React.MouseEvent, file: string) => void;
}

const FileRow = memo(function FileRow({ file, kind, selected, conflicted = false, held, onContextMenu }: FileRowProps) {
  return (
    <li
      style={{ height: ROW_HEIGHT }}
      className={`group flex items-center gap-1 px-2 py-0.5 ${selected ? "bg-primary/20 text-primary" : "hover:bg-surface-elevated"}`}
      onContextMenu={(e) => onContextMenu(e, kind === "staged" ? renamedTo(file) : file)}
    >
      <button
        type="button"
        className="min-w-0 flex-1 text-left font-mono text-xs"
        title={revealHidden(revealBytes(file))}
        onClick={() => void dispatcher.loadFileDiff(file, kind)}
      >
        <PathLabel path={file} />
      </button>
      {conflicted && (
        <span className="shrink-0 rounded bg-danger/20 px-1 text-[10px] font-semibold text-danger" title="Unresolved merge conflict">
          conflicted
        </span>
      )}
      <span className="hidden shrink-0 gap-1 group-hover:flex group-focus-within:flex">
        {conflicted ? (
          <button
            type="button"
            title={held ?? "Stage to mark as resolved"}
            disabled={held !== null}
            aria-label={`Mark ${revealHidden(revealBytes(file))} as resolved`}
            className="px-1"
            onClick={() => void dispatcher.markResolved(file)}
          >
            +
          </button>
        ) : kind === "staged" ? (
          <button
            type="button"
            title={held ?? "Unstage"}
            disabled={held !== null}
            aria-label={`Unstage ${revealHidden(revealBytes(file))}`}
            className="px-1"
            onClick={() => void dispatcher.unstageFiles([file])}
          >
            −
          </button>
        ) : (
          <button
            type="button"
            title={held ?? "Stage"}
            disabled={held !== null}
            aria-label={`Stage ${revealHidden(revealBytes(file))}`}
            className="px-1"
            onClick={() => void dispatcher.stageFiles([file])}
          >
            +
          </button>
        )}
        {!conflicted && (
          <button
            type="button"
            title={held ?? "Discard"}
            disabled={held !== null}
            aria-label={`Discard ${revealHidden(revealBytes(file))}`}
            className="px-1 text-danger"
            onClick={() => dispatcher.requestDiscard(file, kind)}
          >
            ×
          </button>
        )}
      </span>
    </li>
  );
});

interface FileListProps {
  title: string;
  kind: DiffKind;
  files: string[];
  emptyText: string;
  selectedFile: string | null;
  headerAction?: { label: string; run: () => void };
  conflicted?: boolean;
  held: string | null;
  onContextMenu: (e: React.MouseEvent, file: string) => void;
}

/** Drawn again only when one of its own props changed: a status read that changed another list leaves it alone. */
const FileList = memo(function FileList({
  title,
  kind,
  files,
  emptyText,
  selectedFile,
  headerAction,
  conflicted,
  held,
  onContextMenu,
}: FileListProps) {
  return (
    <section aria-label={title} className="border-b border-border py-1">
      <div className="flex items-center justify-between px-2 py-1">
        <h3 className="text-xs font-semibold uppercase tracking-wide text-muted">
          {title} <span className="font-normal">({files.length})</span>
        </h3>
        {headerAction && files.length > 0 && (
          <button
            type="button"
            className="text-xs text-primary hover:underline disabled:opacity-40"
            disabled={held !== null}
            title={held ?? undefined}
            onClick={headerAction.run}
          >
            {headerAction.label}
          </button>
        )}
      </div>
      {files.length === 0 ? (
        <p className="px-2 py-1 text-xs text-muted">{emptyText}</p>
      ) : (
        <ul>
          {chunk(files, ROWS_PER_BLOCK).map((block, b) => (
            <LazyBlock key={b} eager={b === 0} estimatedHeight={block.length * ROW_HEIGHT}>
              {block.map((file) => (
                <FileRow
                  key={file}
                  file={file}
                  kind={kind}
                  selected={file === selectedFile}
                  conflicted={conflicted}
                  held={held}
                  onContextMenu={onContextMenu}
                />
              ))}
            </LazyBlock>
          ))}
        </ul>
      )}
    </section>
  );
});

const UNSTAGE_ALL = { label: "Unstage all", run: () => void dispatcher.unstageAll() };
const STAGE_ALL = { label: "Stage all", run: () => void dispatcher.stageAll() };

/**
 * The rows of the file lists. An unmerged file stands once, in the conflicted list,
 * not in both the staged and the unstaged list where Git's status puts it.
 */
export function changeLists(status: GitStatusSummary | null): {
  conflicted: string[];
  staged: string[];
  unstaged: string[];
  untracked: string[];
} {
  const conflicted = status?.conflicted ?? [];
  const unmerged = new Set(conflicted);
  const without = (files: string[] | undefined) => (unmerged.size === 0 ? (files ?? []) : (files ?? []).filter((f) => !unmerged.has(f)));
  return {
    conflicted,
    staged: without(status?.staged),
    unstaged: without(status?.unstaged),
    untracked: status?.untracked ?? [],
  };
}

/**
 * The summary text area. It keeps the text the user types itself and hands every
 * edit to the store, so a key costs no redraw at all; text that the store gets from
 * elsewhere (the template, an AI message, a commit that empties it) is put into it.
 * It has no default value: React writes a text area's default value back into its
 * content after every change event, a change of the page on every key.
 */
function CommitSummaryField({
  onChange,
  onKeyDown,
}: {
  onChange: (text: string) => void;
  onKeyDown: (e: ReactKeyboardEvent<HTMLTextAreaElement>) => void;
}) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useLayoutEffect(() => {
    const show = (text: string) => {
      if (ref.current && ref.current.value !== text) ref.current.value = text;
    };
    show(getState().commitMessage);
    return useStore.subscribe((now, before) => {
      if (now.commitMessage !== before.commitMessage) show(now.commitMessage);
    });
  }, []);
  return (
    // A box of fixed height with strict containment: the first key hides the
    // placeholder (and emptying the box shows it again), which without it lays out
    // the whole view, diff included, before the character shows.
    <div className="mt-1 h-16 [contain:strict]">
      <textarea
        ref={ref}
        id="commit-summary"
        className="h-full w-full resize-none rounded border border-border bg-surface-elevated px-2 py-1 text-sm"
        placeholder="Describe your changes (Ctrl+Enter to commit)"
        onChange={(e) => onChange(e.target.value)}
        onKeyDown={onKeyDown}
      />
    </div>
  );
}

/** Why a commit cannot be made now, or null: the window's own branch switch, or another Git action still running. */
export function commitWaitReason(s: Pick<StoreState, "loading" | "switchingTo" | "activeRepoPath">): string | null {
  const held = workTreeHold(s);
  if (held !== null) return held;
  return s.loading ? "Git is still busy with the last action: commit once it has finished" : null;
}

/** How old the lists are, said while a newer status read runs and they are older than this. */
export const STATUS_AGE_SHOWN_MS = 3_000;

/** "12 s", "3 min": the age of the lists. */
export function statusAgeText(ms: number): string {
  const seconds = Math.max(0, Math.floor(ms / 1000));
  return seconds < 60 ? `${seconds} s` : `${Math.floor(seconds / 60)} min`;
}

/**
 * While Git reads the status again (a clean filter can take many seconds), the lists
 * are those of the last read: past a few seconds they say how old they are.
 */
function StatusAge() {
  const reading = useStore((s) => s.statusReadSince !== null);
  const listedAt = useStore((s) => s.statusListedAt);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (!reading) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [reading]);
  if (!reading || listedAt === null || now - listedAt < STATUS_AGE_SHOWN_MS) return null;
  return (
    <p aria-live="polite" data-testid="status-age" className="mx-2 my-1 text-xs text-muted">
      Listed {statusAgeText(now - listedAt)} ago; Git is still reading the status.
    </p>
  );
}

/** The commit button: whether the summary is blank is its own subscription, so the first
 * key typed into an empty box redraws the button alone, not the view around it. */
/** The commit button's label: with nothing staged it says that every listed change goes in. */
export function commitLabel(branchName: string, allChanges: boolean): string {
  return `Commit ${allChanges ? "all changes " : ""}to ${branchName || "branch"}`;
}

function CommitButton({ branchName, allChanges }: { branchName: string; allChanges: boolean }) {
  const waits = useStore(commitWaitReason);
  const summaryBlank = useStore((s) => s.commitMessage.trim() === "");
  return (
    <button
      type="button"
      className="rounded bg-accent px-3 py-0.5 text-white hover:bg-accent-hover disabled:opacity-40"
      title={waits ?? (allChanges ? "Nothing is staged: this commits every listed change, untracked files included" : "Commits the staged changes")}
      disabled={waits !== null || summaryBlank}
      onClick={() => void dispatcher.commit()}
    >
      <VisibleText text={commitLabel(branchName, allChanges)} />
    </button>
  );
}

/** Puts the repository's commit template into an empty summary until it has been used once;
 * draws nothing, and is the only part of the view that follows whether the summary is empty. */
function CommitTemplateFill({ applied, onApply }: { applied: boolean; onApply: (template: string) => void }) {
  const commitTemplate = useStore((s) => s.commitTemplate);
  const messageEmpty = useStore((s) => s.commitMessage === "");
  useEffect(() => {
    // Read again: the merge message may have filled the box in this same pass.
    if (commitTemplate && messageEmpty && !applied && getState().commitMessage === "") onApply(commitTemplate);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [commitTemplate, messageEmpty, applied]);
  return null;
}

/**
 * Git's prepared message for the commit that ends a merge, cherry-pick or revert, as
 * `git commit` offers it: put into an empty summary once for each message, and
 * otherwise offered beside a summary the user has typed, which is never replaced
 * unasked. Draws only that offer.
 */
function MergeMessageFill() {
  const message = useStore((s) => (s.status && s.status.operation ? (s.status.mergeMessage ?? null) : null));
  const repoPath = useStore((s) => s.activeRepoPath);
  const differs = useStore((s) => message !== null && s.commitMessage !== message);
  const offered = useRef<string | null>(null);
  const key = message === null ? null : JSON.stringify([repoPath, message]);
  // Before the paint, so an empty box never shows the offer first.
  useLayoutEffect(() => {
    if (key === null || offered.current === key) return;
    if (getState().commitMessage === "") {
      offered.current = key;
      getState().setCommitMessage(message ?? "");
    }
  }, [key, message]);
  if (message === null || !differs) return null;
  return (
    <div className="mt-1 flex items-center gap-2 text-xs">
      <span className="text-muted">Git prepared a message for this commit.</span>
      <button
        type="button"
        className="rounded border border-border px-2 py-0.5"
        onClick={() => {
          offered.current = key;
          getState().setCommitMessage(message);
        }}
      >
        Use Git's message
      </button>
    </div>
  );
}

/** A generated message that arrived after the summary was edited: shown beside the summary,
 * which keeps the typed text, until it is used or dismissed. */
function CommitSuggestionBox() {
  const suggestion = useStore((s) => (s.commitSuggestion && s.commitSuggestion.repoPath === s.activeRepoPath ? s.commitSuggestion : null));
  if (!suggestion) return null;
  return (
    <div role="region" aria-label="Generated commit message" className="mt-1 rounded border border-border bg-surface-elevated p-2 text-xs">
      <p className="text-muted">Generated while you were typing; your summary was kept.</p>
      <pre className="mt-1 max-h-24 overflow-auto whitespace-pre-wrap font-sans">{suggestion.message}</pre>
      <div className="mt-1 flex gap-2">
        <button
          type="button"
          className="rounded border border-border px-2 py-0.5"
          onClick={() => {
            getState().setCommitMessage(suggestion.message);
            getState().setCommitSuggestion(null);
          }}
        >
          Use generated message
        </button>
        <button type="button" className="rounded border border-border px-2 py-0.5" onClick={() => getState().setCommitSuggestion(null)}>
          Dismiss
        </button>
      </div>
    </div>
  );
}

export function ChangesView() {
  const activeRepoPath = useStore((s) => s.activeRepoPath);
  const folderMissing = useStore((s) => s.repoFolderMissing !== null && s.repoFolderMissing === s.activeRepoPath);
  const status = useStore((s) => s.status);
  const loading = useStore((s) => s.loading);
  // The summary text is read by the summary field, the commit button and the template
  // fill alone, so typing does not redraw the view.
  const commitTemplate = useStore((s) => s.commitTemplate);
  const currentBranch = useStore((s) => s.currentBranch);
  const selectedFile = useStore((s) => s.selectedFile);
  const fileListWidth = useFittedWidth("fileList");
  const pendingDiscard = useStore((s) => s.pendingDiscard);
  const pendingResolve = useStore((s) => s.pendingResolve);
  const commitLog = useStore((s) => s.commitLog);
  const tools = useStore((s) => s.externalTools);
  // The window's own branch switch: what it holds back, and why.
  const held = useStore(workTreeHold);
  const switchingTo = useStore((s) => (s.switchingTo !== null && s.switchingTo.repoPath === s.activeRepoPath ? s.switchingTo.branch : null));
  // What Ctrl+Enter could not do, said under the summary; `busy`: it waited on Git.
  const [commitNotice, setCommitNotice] = useState<{ text: string; busy: boolean } | null>(null);
  const commitWaits = useStore(commitWaitReason);
  useEffect(() => {
    if (commitWaits === null) setCommitNotice((notice) => (notice?.busy ? null : notice));
  }, [commitWaits]);

  const [aiStyle, setAiStyle] = useState(AI_STYLES[0][1]);
  // The repositories with a commit message being generated: the button shows the
  // state of the open one.
  const [generatingFor, setGeneratingFor] = useState<readonly string[]>([]);
  const [templateApplied, setTemplateApplied] = useState(false);
  const [amendOpen, setAmendOpen] = useState(false);
  const [pushState, setPushState] = useState<HeadPushState | null>(null);
  // The commit the open amend dialog names (undefined while it is read).
  const [amendTarget, setAmendTarget] = useState<AmendTarget | null | undefined>(undefined);
  const [fixupTarget, setFixupTarget] = useState("");
  const [fixupOpen, setFixupOpen] = useState(false);
  const [hintWanted, setHintWanted] = useState(false);
  const [hintDismissed, setHintDismissed] = useState(false);
  const lastRepo = useRef<string | null>(null);
  const menu = useContextMenu<string>();
  const lists = useMemo(() => changeLists(status), [status]);

  // A repository switch resets what belonged to the previous one.
  if (activeRepoPath !== lastRepo.current) {
    lastRepo.current = activeRepoPath;
    if (templateApplied) setTemplateApplied(false);
    if (hintDismissed) setHintDismissed(false);
    if (fixupTarget) setFixupTarget("");
    if (fixupOpen) setFixupOpen(false);
    if (amendOpen) setAmendOpen(false);
    if (pushState) setPushState(null);
    if (amendTarget !== undefined) setAmendTarget(undefined);
    if (commitNotice) setCommitNotice(null);
  }

  useEffect(() => {
    if (!activeRepoPath || folderMissing) return;
    let live = true;
    void dispatcher.loadCommitTemplate();
    void dispatcher.refreshCommitLog({ join: true });
    if (platformTexts().windows) {
      void dispatcher.autocrlfHintWanted(activeRepoPath).then((wanted) => {
        if (live) setHintWanted(wanted);
      });
    } else {
      setHintWanted(false);
    }
    return () => {
      live = false;
    };
    // A folder that comes back is loaded as a newly opened repository is.
  }, [activeRepoPath, folderMissing]);

  if (!activeRepoPath) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-1 text-center">
        <h1 className="text-lg font-semibold">Welcome to Dravelo Desktop</h1>
        <p className="text-sm text-muted">Open a local repository or clone from GitHub to begin.</p>
      </div>
    );
  }

  if (folderMissing) return <MissingRepoFolder label="Changes view" path={activeRepoPath} />;

  const { conflicted, staged, unstaged, untracked } = lists;
  const generating = generatingFor.includes(activeRepoPath);
  const branchName = dispatcher.commitBranchName(currentBranch, status?.branch);
  const s = getState();

  const onSummaryChange = (text: string) => {
    s.setCommitMessage(text);
    if (commitNotice) setCommitNotice(null);
    if (templateApplied) {
      setTemplateApplied(false);
      s.setCommitTemplate(null);
    }
  };
  const onSummaryKey = (e: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      const now = getState();
      // A key that cannot commit now says why.
      if (now.commitMessage.trim() === "") return setCommitNotice({ text: "Not committed: write a summary first.", busy: false });
      const waits = commitWaitReason(now);
      if (waits !== null) return setCommitNotice({ text: `Not committed: ${waits}.`, busy: true });
      setCommitNotice(null);
      void dispatcher.commit();
    }
  };
  const onFileMenu = (id: string, file: string) => {
    const absolute = joinRepoPath(activeRepoPath, file);
    if (id === "history") dispatcher.openFileHistory(file);
    else if (id === "explorer") void dispatcher.revealInExplorer(absolute);
    else if (id === "terminal") void dispatcher.openTerminalAt(absolute).catch((e) => getState().setError(failureText(e, "Failed to open terminal")));
    else if (id.startsWith("tool:")) void dispatcher.runExternalToolById(id.slice(5), absolute);
    else if (id === "copy-path") void dispatcher.copyPathToClipboard(absolute);
  };
  const discard = pendingDiscard ? discardDialog(pendingDiscard) : null;
  const amendBlocked = rewriteBlockedReason(status?.operation, AMEND_REFUSED);
  const fixupBlocked = rewriteBlockedReason(status?.operation, FIXUP_REFUSED);
  const resolve = pendingResolve && pendingResolve.repoPath === activeRepoPath ? pendingResolve : null;

  return (
    <div className="flex min-h-0 flex-1 flex-col" aria-label="Changes view">
      <div className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-2">
        <div className="min-w-0 flex-1">
          <h1 className="text-base font-semibold">Changes</h1>
          <div className="truncate text-xs text-muted">
            Branch: <VisibleText text={branchName || "unknown"} />
          </div>
        </div>
        <div className="flex flex-wrap gap-1 text-sm">
          <button type="button" className="rounded border border-border px-2 py-0.5" onClick={() => void dispatcher.refreshStatus()}>
            Refresh
          </button>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 disabled:opacity-40"
            disabled={unstaged.length === 0 || held !== null}
            title={held ?? undefined}
            onClick={() => status && s.setPendingDiscard({ type: "discard-all-unstaged", shown: dispatcher.rowsShown(status, "unstaged") })}
          >
            Discard unstaged
          </button>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 disabled:opacity-40"
            disabled={untracked.length === 0 || held !== null}
            title={held ?? undefined}
            onClick={() => status && s.setPendingDiscard({ type: "discard-all-untracked", shown: dispatcher.rowsShown(status, "untracked") })}
          >
            Discard untracked
          </button>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 disabled:opacity-40"
            disabled={loading || held !== null}
            title={held ?? undefined}
            onClick={() => void dispatcher.pull()}
          >
            Pull
          </button>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 disabled:opacity-40"
            disabled={loading || held !== null}
            title={held ?? undefined}
            onClick={() => void dispatcher.push()}
          >
            Push
          </button>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5"
            onClick={() => void dispatcher.openTerminal().catch((e) => getState().setError(failureText(e, "Failed to open terminal")))}
          >
            Terminal
          </button>
        </div>
      </div>

      {switchingTo !== null && (
        <div aria-live="polite" data-testid="switch-banner" className="mx-3 mt-2 rounded border border-primary/40 bg-primary/10 px-3 py-1.5 text-xs">
          <strong>Switching to {revealHidden(switchingTo)}…</strong> The lists show the files as they were before the switch; discarding, staging,
          stashing and committing wait until Git has finished.
        </div>
      )}

      {status?.operation && <OperationBanner operation={status.operation} conflicted={(status.conflicted ?? []).length > 0} />}

      {hintWanted && !hintDismissed && (
        <div className="mx-3 mt-2 flex items-center gap-2 rounded border border-border bg-surface-elevated px-3 py-1.5 text-xs">
          <span className="flex-1">
            <code className="font-mono">core.autocrlf</code> is not configured. On Windows,{" "}
            <code className="font-mono">git config --global core.autocrlf true</code> prevents CRLF/LF line-ending churn across teammates.
          </span>
          <button type="button" className="underline" onClick={() => setHintDismissed(true)}>
            Dismiss
          </button>
        </div>
      )}

      <div className="flex min-h-0 flex-1">
        <div className="shrink-0 overflow-y-auto" style={{ width: fileListWidth }}>
          <StatusAge />
          {(status?.warnings ?? []).length > 0 && <StatusWarnings lines={status?.warnings ?? []} />}
          {conflicted.length > 0 && (
            <FileList
              title="Conflicted files"
              held={held}
              kind="unstaged"
              files={conflicted}
              emptyText=""
              selectedFile={selectedFile}
              conflicted
              onContextMenu={menu.open}
            />
          )}
          <FileList
            title="Staged changes"
            held={held}
            kind="staged"
            files={staged}
            emptyText="No staged changes"
            selectedFile={selectedFile}
            headerAction={UNSTAGE_ALL}
            onContextMenu={menu.open}
          />
          <FileList
            title="Unstaged changes"
            held={held}
            kind="unstaged"
            files={unstaged}
            emptyText="No unstaged changes"
            selectedFile={selectedFile}
            headerAction={STAGE_ALL}
            onContextMenu={menu.open}
          />
          <FileList
            title="Untracked files"
            held={held}
            kind="untracked"
            files={untracked}
            emptyText="No untracked files"
            selectedFile={selectedFile}
            onContextMenu={menu.open}
          />
        </div>
        <ResizeHandle label="Resize file list" onDrag={(d) => dragPane("fileList", d, dispatcher.resizeFileList)} />
        <DiffPane />
      </div>

      <footer className="border-t border-border px-3 py-2">
        <div className="flex items-center gap-2">
          <label htmlFor="commit-summary" className="text-xs font-semibold">
            Commit summary
          </label>
          {templateApplied && commitTemplate !== null && (
            <>
              <span className="rounded bg-primary/20 px-1.5 text-[10px] text-primary">Template</span>
              <span className="text-[10px] text-muted">Pre-filled from commit.template</span>
            </>
          )}
        </div>
        <CommitSummaryField onChange={onSummaryChange} onKeyDown={onSummaryKey} />
        {commitNotice && (
          <p aria-live="polite" data-testid="commit-notice" className="mt-1 text-xs text-danger">
            {commitNotice.text}
          </p>
        )}
        <CommitSuggestionBox />
        <MergeMessageFill />
        <CommitTemplateFill
          applied={templateApplied}
          onApply={(template) => {
            setTemplateApplied(true);
            getState().setCommitMessage(template);
          }}
        />
        <div className="mt-1 flex flex-wrap items-center gap-2 text-sm">
          <select
            title="AI commit message style"
            className="rounded border border-border bg-surface-elevated px-1 py-0.5"
            value={aiStyle}
            onChange={(e) => setAiStyle(e.target.value)}
          >
            {AI_STYLES.map(([label, value]) => (
              <option key={value} value={value}>
                {label}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 disabled:opacity-40"
            disabled={generating || loading}
            onClick={() => {
              const path = activeRepoPath;
              setGeneratingFor((paths) => [...paths, path]);
              void dispatcher.generateCommitMessage(aiStyle).finally(() => setGeneratingFor((paths) => paths.filter((p) => p !== path)));
            }}
          >
            {generating ? "Generating…" : "Generate with AI"}
          </button>
          <CommitButton branchName={branchName} allChanges={status !== null && dispatcher.commitsAllChanges(status)} />
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 disabled:opacity-40"
            title={held ?? amendBlocked ?? "Fold staged changes into the last commit (or reword it)"}
            disabled={loading || held !== null || amendBlocked !== null}
            onClick={() => {
              setAmendOpen(true);
              setPushState(null);
              setAmendTarget(undefined);
              void dispatcher.headPushState(activeRepoPath).then((state) => {
                if (getState().activeRepoPath === activeRepoPath) setPushState(state);
              });
              void dispatcher.amendTarget(activeRepoPath).then(
                (target) => {
                  if (getState().activeRepoPath === activeRepoPath) setAmendTarget(target);
                },
                () => {
                  if (getState().activeRepoPath === activeRepoPath) setAmendTarget(null);
                },
              );
            }}
          >
            Amend last commit
          </button>
          <select
            title="Target commit for a fixup! commit"
            className="max-w-[16rem] rounded border border-border bg-surface-elevated px-1 py-0.5"
            disabled={loading || commitLog.length === 0}
            value={fixupTarget}
            onChange={(e) => setFixupTarget(e.target.value)}
          >
            <option value="">Fixup target…</option>
            {commitLog.slice(0, 40).map((c) => (
              <option key={c.sha} value={c.sha}>
                {c.sha.slice(0, 7)} {revealHidden(c.subject.slice(0, 48))}
              </option>
            ))}
          </select>
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 disabled:opacity-40"
            title={held ?? fixupBlocked ?? "Commit staged changes as fixup! targeting the selected SHA"}
            disabled={loading || held !== null || !fixupTarget || staged.length === 0 || fixupBlocked !== null}
            onClick={() => setFixupOpen(true)}
          >
            Create fixup
          </button>
        </div>
      </footer>

      {/* The amend text depends only on whether the summary is blank, which this view follows. */}
      {amendOpen && (
        <ConfirmDialog
          title="Amend last commit?"
          message={amendMessage(staged.length, getState().commitMessage, pushState, amendTargetText(amendTarget))}
          confirmLabel="Amend"
          confirmDisabled={!amendTarget}
          onConfirm={() => {
            if (!amendTarget) return;
            setAmendOpen(false);
            const trimmed = getState().commitMessage.trim();
            void dispatcher.amendCommit(trimmed === "" ? undefined : trimmed, amendTarget);
          }}
          onCancel={() => setAmendOpen(false)}
        />
      )}
      {fixupOpen && fixupTarget && (
        <ConfirmDialog
          title="Create fixup commit?"
          message={`Commit ${staged.length} staged file(s) as fixup! ${fixupTarget.slice(0, 7)}. Use rebase --autosquash later to fold them in.`}
          confirmLabel="Create fixup"
          onConfirm={() => {
            setFixupOpen(false);
            void dispatcher.fixupCommit(fixupTarget);
          }}
          onCancel={() => setFixupOpen(false)}
        />
      )}
      {resolve && (
        <ConfirmDialog
          title="Mark as resolved?"
          message={dispatcher.resolveQuestion(resolve)}
          confirmLabel="Mark resolved"
          onConfirm={() => {
            s.setPendingResolve(null);
            void dispatcher.stageFiles([resolve.file]);
          }}
          onCancel={() => s.setPendingResolve(null)}
        />
      )}
      {discard && (
        <ConfirmDialog
          title={discard.title}
          message={discard.message}
          items={"items" in discard ? discard.items : undefined}
          confirmLabel={discard.confirmLabel}
          onConfirm={() => {
            s.setPendingDiscard(null);
            void discard.run();
          }}
          onCancel={() => s.setPendingDiscard(null)}
        />
      )}
      <ContextMenuHost state={menu.state} items={fileMenuItems(tools)} onClose={menu.close} onSelect={onFileMenu} />
    </div>
  );
}
