// The History view: the active repository's commit log with its branch graph, a
// text filter, paging to older commits, the selected commit's diff and the commit
// actions (copy, fixup, revert, cherry-pick). Only the rows near the visible part of
// the list are drawn, so a log of 2,000 commits scrolls as lightly as one of 80.

import { type CSSProperties, memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { LazyBlock } from "../../components/LazyBlock";
import { dragPane, useFittedWidth } from "../../components/paneLayout";
import { ResizeHandle } from "../../components/ResizeHandle";
import { dispatcher } from "../../dispatcher";
import { revealBytes, shownText } from "../../lib/carriedText";
import { patchHasBidiControls, revealHidden } from "../../lib/hiddenText";
import { ShownName } from "../../components/ShownName";
import { BidiNotice, VisibleText } from "../../components/VisibleText";
import { afterPaint } from "../../lib/afterPaint";
import { readFieldDraft } from "../../lib/fieldDraft";
import { traceStart, traceStartAfterPaint } from "../../lib/startTrace";
import { boundedGraphCellWidth, extendCommitGraph, graphWidth, type GraphLayout, type GraphRow } from "../../lib/graph";
import { displayChunks, splitPatchIntoHunks } from "../../lib/hunks";
import { getState, useStore } from "../../store/store";
import type { LogEntry } from "../../store/types";
import { DiffViewer } from "../../components/DiffPane";
import { CommitGraphCell, GRAPH_CELL_WIDTH_PROPERTY } from "./CommitGraphCell";
import {
  DEFAULT_VISIBLE_HEIGHT,
  drawnWindow,
  filterCommits,
  FIRST_FRAME_OVERSCAN,
  OVERSCAN,
  ROW_HEIGHT,
  splitPatchByFile,
  visibleRows,
} from "./historyModel";
import { MissingRepoFolder } from "../../components/MissingRepoFolder";
import { FIXUP_REFUSED, rewriteBlockedReason } from "../../lib/operations";
import { truncationText } from "../../components/TruncatedDiffNotice";

/** The narrowest the commit list is drawn. */
const COMMIT_LIST_MIN_WIDTH = 300;

const short = (sha: string) => sha.slice(0, 7);

/** Starts a clipboard write without waiting for it; a refused write is not reported. */
function copyText(text: string): void {
  try {
    void navigator.clipboard?.writeText(text)?.catch(() => undefined);
  } catch {
    // No clipboard in this page: nothing to copy to.
  }
}

type PendingAction = { kind: "fixup" | "cherry-pick" | "revert"; sha: string };

function confirmation(pending: PendingAction, branch: string, merge: boolean) {
  const id = short(pending.sha);
  switch (pending.kind) {
    case "fixup":
      return {
        title: "Create fixup commit?",
        message: `Commit staged changes as fixup! ${id}. Stage the files first; use rebase --autosquash later to fold them in.`,
        confirmLabel: "Create fixup",
        run: () => dispatcher.fixupCommit(pending.sha),
      };
    case "cherry-pick":
      return {
        title: "Cherry-pick this commit?",
        message: `Apply ${id} onto ${branch ? revealHidden(branch) : "the current branch"}? Conflicts will need manual resolution.`,
        confirmLabel: "Cherry-pick",
        run: () => dispatcher.cherryPick(pending.sha),
      };
    case "revert":
      return {
        title: "Revert this commit?",
        message: merge
          ? `Create a new commit that undoes ${id}? It is a merge: it is reverted against its first parent, so the new commit takes out what the merge brought into the branch (the changes shown). This is safe for shared history, unlike rewriting it.`
          : `Create a new commit that undoes ${id}? This is safe for shared history, unlike rewriting it.`,
        confirmLabel: "Revert",
        run: () => dispatcher.revertCommit(pending.sha),
      };
  }
}

interface CommitRowProps {
  entry: LogEntry;
  row: GraphRow;
  selected: boolean;
}

const CommitRow = memo(function CommitRow({ entry, row, selected }: CommitRowProps) {
  return (
    <button
      type="button"
      style={{ height: ROW_HEIGHT }}
      className={`flex w-full items-stretch gap-1 overflow-hidden px-1 text-left ${selected ? "bg-primary/20" : "hover:bg-surface-elevated"}`}
      aria-current={selected ? "true" : undefined}
      data-sha={entry.sha}
      onClick={() => void dispatcher.loadCommitDiff(entry.sha)}
    >
      <CommitGraphCell row={row} height={ROW_HEIGHT} />
      <span className="flex min-w-0 flex-1 flex-col justify-center">
        <span className="flex min-w-0 items-baseline gap-2">
          <span className="shrink-0 font-mono text-xs text-muted">{short(entry.sha)}</span>
          <span className={`truncate text-sm ${selected ? "text-primary" : ""}`} title={revealHidden(shownText(entry.subject))}>
            <VisibleText text={shownText(entry.subject)} />
          </span>
        </span>
        <span className="truncate text-xs text-muted">
          <VisibleText text={shownText(entry.author)} /> · {entry.date}
        </span>
      </span>
    </button>
  );
});

const CommitList = memo(function CommitList({ filterText }: { filterText: string }) {
  const log = useStore((s) => s.commitLog);
  const hasMore = useStore((s) => s.commitLogHasMore);
  const loading = useStore((s) => s.commitLogLoading);
  const file = useStore((s) => s.commitLogFile);
  const selectedSha = useStore((s) => s.selectedCommitSha);
  const listRef = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  // Until the list is measured it is taken to be as tall as the window, which it
  // never exceeds: the first draw then already holds every row the list shows, and
  // the measure only drops a few from below instead of drawing the list again.
  const [visibleHeight, setVisibleHeight] = useState(() => Math.max(DEFAULT_VISIBLE_HEIGHT, window.innerHeight || 0));

  const filtered = useMemo(() => filterCommits(log, filterText), [log, filterText]);
  // A page of older commits continues the layout of the rows already drawn.
  const layout = useRef<GraphLayout | null>(null);
  const rows = useMemo(() => (layout.current = extendCommitGraph(layout.current, filtered)).rows, [filtered]);
  // The first frame with rows holds the rows on screen and a row beyond them; the
  // rows around them, there for scrolling, are drawn once that frame is painted.
  const [overscan, setOverscan] = useState(FIRST_FRAME_OVERSCAN);
  const hasRows = filtered.length > 0;
  useEffect(() => {
    if (!hasRows || overscan === OVERSCAN) return;
    return afterPaint(() => setOverscan(OVERSCAN));
  }, [hasRows, overscan]);
  const win = useMemo(() => drawnWindow(filtered.length, scrollTop, visibleHeight, overscan), [filtered.length, scrollTop, visibleHeight, overscan]);
  // The graph cell is as wide as the rows on screen need, up to the lane bound, so
  // that older pages with many lanes do not narrow the text of every row.
  const shown = visibleRows(filtered.length, scrollTop, visibleHeight);
  const graphCell = useMemo(() => boundedGraphCellWidth(graphWidth(filtered.slice(shown.first, shown.last))), [filtered, shown.first, shown.last]);

  const measure = useCallback(() => {
    const el = listRef.current;
    if (el) setVisibleHeight(el.clientHeight || DEFAULT_VISIBLE_HEIGHT);
  }, []);

  useLayoutEffect(measure, [measure, log.length, filterText]);

  useEffect(() => {
    const el = listRef.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    return () => observer.disconnect();
  }, [measure]);

  // Another file filter, or another filter text, starts again from the newest commit.
  useLayoutEffect(() => {
    setScrollTop(0);
    if (listRef.current) listRef.current.scrollTop = 0;
  }, [file, filterText]);

  let body;
  if (log.length === 0) {
    // While the first page loads there is nothing to say yet.
    body = loading ? null : <p className="px-3 py-2 text-sm text-muted">No commits found</p>;
  } else if (filtered.length === 0) {
    body = <p className="px-3 py-2 text-sm text-muted">No commits match your filter.</p>;
  } else {
    body = (
      <div role="list" aria-label="Commits" style={{ [GRAPH_CELL_WIDTH_PROPERTY]: `${graphCell}px` } as CSSProperties}>
        <div style={{ height: win.before }} />
        {filtered.slice(win.first, win.last).map((entry, i) => (
          <div role="listitem" key={entry.sha}>
            <CommitRow entry={entry} row={rows[win.first + i]} selected={entry.sha === selectedSha} />
          </div>
        ))}
        <div style={{ height: win.after }} />
      </div>
    );
  }

  return (
    <div
      ref={listRef}
      className="plain-scrollbars min-h-0 flex-1 overflow-y-auto"
      data-testid="commit-list"
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
    >
      {body}
      {hasMore && (
        <div className="p-2">
          <button
            type="button"
            className="w-full rounded border border-border py-1 text-sm disabled:opacity-50"
            disabled={loading}
            onClick={() => void dispatcher.loadOlderCommits()}
          >
            {loading ? "Loading…" : "Load older"}
          </button>
        </div>
      )}
    </div>
  );
});

// A file's patch longer than this is drawn hunk by hunk, in pieces, as it scrolls
// into view; the first files are drawn at once.
const PIECE_LINES = 400;
const EAGER_FILES = 3;
const DIFF_LINE_HEIGHT = 19;

function bodyLines(patch: string): number {
  let n = 0;
  for (const line of patch.split("\n")) if (/^[ +-]/.test(line)) n++;
  return n;
}

function displayPieces(patch: string): string[] {
  if (bodyLines(patch) <= PIECE_LINES) return [patch];
  return splitPatchIntoHunks(patch).flatMap((hunk) => displayChunks(hunk, PIECE_LINES));
}

function CommitDiff() {
  const diff = useStore((s) => s.commitDiff);
  const loading = useStore((s) => s.commitDiffLoading);
  const theme = useStore((s) => s.resolvedTheme);
  // Drawn only, never sent back: bytes that are not UTF-8 read as an editor shows them,
  // and hidden characters as their marks.
  const files = useMemo(
    () =>
      diff
        ? splitPatchByFile(diff.patch).map((f) => ({
            ...f,
            shown: shownText(f.file),
            bidi: patchHasBidiControls(f.patch),
            pieces: displayPieces(revealHidden(shownText(f.patch))),
          }))
        : [],
    [diff],
  );

  if (loading) return <p className="m-auto text-sm text-muted">Loading commit diff…</p>;
  if (!diff) return <p className="m-auto text-sm text-muted">No diff available</p>;
  return (
    // Contained like the Changes view's diff: typing in the filter never lays it out.
    <div className="plain-scrollbars min-h-0 flex-1 overflow-y-auto p-2 [contain:strict]" data-testid="commit-diff">
      {diff.isBinary && <p className="mb-2 text-sm text-muted">Binary changes in commit</p>}
      {diff.truncated && (
        <p role="status" className="mb-2 text-xs text-muted">
          {truncationText(diff.truncated)}
        </p>
      )}
      {files.length === 0 && diff.patch !== "" && <DiffViewer patch={revealHidden(shownText(diff.patch))} fileName="" mode="split" theme={theme} />}
      {files.map((f, i) => (
        <article key={`${i}:${f.file}`} className="mb-3 rounded border border-border" aria-label={revealHidden(revealBytes(f.file))}>
          {/* Blanks, tabs and line breaks of the name are drawn as they are. */}
          <div
            className="overflow-hidden text-ellipsis whitespace-pre border-b border-border bg-surface-elevated px-2 py-1 font-mono text-xs"
            title={revealHidden(revealBytes(f.file))}
            data-testid="commit-file-name"
          >
            <ShownName text={f.file} />
          </div>
          {f.bidi && (
            <div className="px-2 pt-2">
              <BidiNotice />
            </div>
          )}
          {f.pieces.map((piece, j) => (
            <LazyBlock key={j} eager={i < EAGER_FILES && j === 0} estimatedHeight={Math.max(bodyLines(piece), 1) * DIFF_LINE_HEIGHT}>
              <DiffViewer patch={piece} fileName={f.shown} mode="split" theme={theme} />
            </LazyBlock>
          ))}
        </article>
      ))}
    </div>
  );
}

const CommitPane = memo(function CommitPane({ onAction }: { onAction: (pending: PendingAction) => void }) {
  const sha = useStore((s) => s.selectedCommitSha);
  const diff = useStore((s) => s.commitDiff);
  const diffLoading = useStore((s) => s.commitDiffLoading);
  const onBranch = useStore((s) => s.selectedCommitSha !== null && s.commitLog.some((e) => e.sha === s.selectedCommitSha));
  const branch = useStore((s) => s.currentBranch);
  const fixupBlocked = useStore((s) => rewriteBlockedReason(s.status?.operation, FIXUP_REFUSED));

  if (!sha) {
    return (
      <div className="flex min-w-0 flex-1">
        <p className="m-auto text-sm text-muted">Select a commit to view its diff</p>
      </div>
    );
  }

  const entry = () => getState().commitLog.find((e) => e.sha === sha);
  const canApply = !diffLoading && !!diff;
  // The list is the current branch's: a commit selected before a switch of branches (or
  // one a rewrite dropped) is not on it, and reverting it or making a fixup of it would
  // act on a commit the branch does not have.
  const elsewhere = !onBranch;
  const notOnBranch = `This commit is not on ${branch ? `the current branch, ${branch}` : "the current branch"}.`;
  const button = (label: string, title: string, run: () => void, options: { enabled?: boolean; danger?: boolean } = {}) => (
    <button
      type="button"
      title={title}
      disabled={options.enabled === false}
      className={`rounded border px-2 py-0.5 text-xs disabled:opacity-40 ${options.danger ? "border-danger/40 text-danger" : "border-border"}`}
      onClick={run}
    >
      {label}
    </button>
  );

  return (
    <div className="flex min-w-0 flex-1 flex-col" aria-label="Commit">
      <div role="toolbar" aria-label="Commit actions" className="flex flex-wrap items-center gap-2 border-b border-border px-3 py-1.5">
        <span className="mr-auto text-sm">
          Commit <span className="font-mono">{short(sha)}</span>
          {elsewhere && (
            <span data-testid="commit-elsewhere" className="ml-2 rounded bg-primary/20 px-1.5 text-xs text-primary">
              {notOnBranch}
            </span>
          )}
        </span>
        {button("Copy SHA", "Copy full commit SHA", () => {
          const found = entry();
          if (!found) return;
          copyText(found.sha);
          getState().showToast("Commit SHA copied");
        })}
        {button("Copy message", "Copy commit message", () => {
          const found = entry();
          if (!found) return;
          copyText(shownText(found.subject));
          getState().showToast("Commit message copied");
        })}
        {button(
          "Fixup",
          elsewhere
            ? `${notOnBranch} A fixup commit targets a commit of the current branch.`
            : (fixupBlocked ?? "Create a fixup! commit targeting this SHA from staged changes"),
          () => onAction({ kind: "fixup", sha }),
          { enabled: !elsewhere && fixupBlocked === null },
        )}
        {button(
          "Revert",
          elsewhere ? `${notOnBranch} Revert undoes a commit of the current branch.` : "Create a commit that undoes this one",
          () => onAction({ kind: "revert", sha }),
          { enabled: canApply && !elsewhere, danger: true },
        )}
        {button("Cherry-pick", "Copy this commit onto the current branch", () => onAction({ kind: "cherry-pick", sha }), {
          enabled: canApply,
        })}
      </div>
      <CommitDiff />
    </div>
  );
});

/**
 * The History filter's text field. It draws once: the text lives in the field, and
 * `onText` hears each change.
 */
const FilterField = memo(function FilterField({ initial, onText }: { initial: string; onText: (text: string) => void }) {
  // The field's input events are handled here and go no further: React's change
  // handling writes the field's name and type attributes back after every key.
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    const el = field.current;
    if (!el) return;
    const onInput = (e: Event) => {
      e.stopPropagation();
      onText(el.value);
    };
    el.addEventListener("input", onInput);
    return () => el.removeEventListener("input", onInput);
  }, [onText]);
  return (
    // A box of fixed height with strict containment: the first key hides the
    // placeholder (and emptying the field shows it again), which without it lays out
    // and repaints the whole view, diff included, before the character shows.
    <div className="h-[calc(2.75rem+2px)] p-2 [contain:strict]">
      <input
        ref={field}
        type="search"
        defaultValue={initial}
        placeholder="Filter by message, author, date…"
        aria-label="Filter commits"
        className="h-[calc(1.75rem+2px)] w-full rounded border border-border bg-surface px-2 py-1 text-sm"
        onKeyDown={(e) => {
          if (e.key === "Escape") {
            e.currentTarget.value = "";
            onText("");
          }
        }}
      />
    </div>
  );
});

// How long the filter text must stay unchanged before the list follows it: a burst
// of keys filters the list once, at its end, not once per key.
const FILTER_SETTLE_MS = 120;

function RepoHistory({ repo }: { repo: string }) {
  const file = useStore((s) => s.commitLogFile);
  const branch = useStore((s) => s.currentBranch);
  // The field keeps the text the user types, so a key redraws nothing; the list
  // follows the text once it has settled (an emptied field at once), in a deferred
  // render that a new key interrupts. The commit pane does not depend on the filter.
  // The filter typed is kept per repository, and comes back with the view.
  const [initialFilter] = useState(() => readFieldDraft(repo, "historyFilter"));
  const [filterText, setFilterText] = useState(initialFilter);
  const listFilter = useDeferredValue(filterText);
  const settle = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(settle.current), []);
  const onFilterText = useCallback(
    (text: string) => {
      getState().setFieldDraft(repo, "historyFilter", text);
      clearTimeout(settle.current);
      if (text === "") setFilterText("");
      else settle.current = setTimeout(() => setFilterText(text), FILTER_SETTLE_MS);
    },
    [repo],
  );
  const [pending, setPending] = useState<PendingAction | null>(null);

  useEffect(() => {
    traceStart("history view shown");
    traceStartAfterPaint("history view painted");
    void dispatcher.showFirstLogPage();
  }, []);

  const shownMerge = useStore((s) => (pending && s.selectedCommitSha === pending.sha ? s.commitDiff?.merge === true : false));
  const dialog = pending ? confirmation(pending, branch, shownMerge) : null;
  // The commit list takes the file list's place beside the diff, and gives way as it does
  // in a narrow window, so the sidebar keeps the width it has in Changes; it stays wide
  // enough for a row's SHA, subject and author beside a graph of many lanes.
  const listWidth = Math.max(useFittedWidth("fileList"), COMMIT_LIST_MIN_WIDTH);

  return (
    <section aria-label="History" className="flex min-h-0 flex-1 flex-col">
      <header className="border-b border-border px-3 py-2">
        <h2 className="text-sm font-semibold">History</h2>
        {file ? (
          <div className="flex min-w-0 items-center gap-2 text-xs text-muted">
            <span>Commits touching</span>
            <span className="overflow-hidden text-ellipsis whitespace-pre font-mono text-foreground" title={revealHidden(revealBytes(file))}>
              <ShownName text={file} />
            </span>
            <button type="button" className="shrink-0 text-primary hover:underline" onClick={() => dispatcher.clearFileHistory()}>
              Clear file filter
            </button>
          </div>
        ) : (
          <p className="text-xs text-muted">Recent commits on this branch</p>
        )}
      </header>
      <div className="flex min-h-0 flex-1">
        <div className="flex shrink-0 flex-col" style={{ width: listWidth }}>
          <FilterField initial={initialFilter} onText={onFilterText} />
          <CommitList filterText={listFilter} />
        </div>
        <ResizeHandle label="Resize commit list" onDrag={(d) => dragPane("fileList", d, dispatcher.resizeFileList)} />
        <CommitPane onAction={setPending} />
      </div>
      {dialog && (
        <ConfirmDialog
          title={dialog.title}
          message={dialog.message}
          confirmLabel={dialog.confirmLabel}
          onConfirm={() => {
            setPending(null);
            void dialog.run();
          }}
          onCancel={() => setPending(null)}
        />
      )}
    </section>
  );
}

export function HistoryView() {
  const repo = useStore((s) => s.activeRepoPath);
  const folderMissing = useStore((s) => s.repoFolderMissing !== null && s.repoFolderMissing === s.activeRepoPath);
  if (!repo) {
    return (
      <section aria-label="History" className="flex min-h-0 flex-1">
        <p className="m-auto text-sm text-muted">Open a repository to view history</p>
      </section>
    );
  }
  // A folder moved or deleted shows nothing and offers no action; once it is back its
  // history is read afresh.
  if (folderMissing) return <MissingRepoFolder label="History" path={repo} />;
  // Another repository starts with its own filter, the list at the top and no
  // confirmation left over from the previous one.
  return <RepoHistory key={repo} repo={repo} />;
}
