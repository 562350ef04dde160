// The diff of the file selected in the Changes view, cut into hunks that can each be
// staged, unstaged or discarded alone, with a before/after preview for binary files.

import { PathLabel } from "./PathLabel";
import { memo, useCallback, useDeferredValue, useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState, type ReactNode } from "react";
import "@git-diff-view/react/styles/diff-view-pure.css";
import { ConfirmDialog } from "./ConfirmDialog";
import { ErrorBoundary } from "./ErrorBoundary";
import { dispatcher, failureText } from "../dispatcher";
import { revealBytes, shownText } from "../lib/carriedText";
import { patchHasBidiControls, revealHidden } from "../lib/hiddenText";
import { highlightLanguage } from "../lib/diffLanguage";
import { displayChunks, hunkHeaderLine, isRenamePatch, isTypeChangePatch, rebaseHunk, splitPatchByFile, splitPatchIntoHunks } from "../lib/hunks";
import { LazyBlock } from "./LazyBlock";
import { LONGEST_HOLD_MS, followTyping, untilTypingPauses } from "../lib/typingPause";
import { getState, useStore } from "../store/store";
import type { BlobContent, DiffKind, FilePatch } from "../store/types";
import { TruncatedDiffNotice } from "./TruncatedDiffNotice";
import { ShownName } from "./ShownName";
import { BidiNotice } from "./VisibleText";

type DiffViewModule = typeof import("@git-diff-view/react");

// The diff viewer, with the grammars of its highlighter, is most of the page's
// script: it is a script of its own, loaded when a diff is first drawn, so that
// starting the window does not wait for it.
let diffViewModule: DiffViewModule | null = null;
let diffViewLoad: Promise<DiffViewModule> | null = null;

export function loadDiffView(): Promise<DiffViewModule> {
  diffViewLoad ??= import("@git-diff-view/react").then(
    (m) => {
      // Lines are drawn as React elements, never assembled as HTML text: file
      // contents are untrusted.
      m.setEnableBuildTemplate(false);
      diffViewModule = m;
      return m;
    },
    (e: unknown) => {
      diffViewLoad = null;
      throw e;
    },
  );
  return diffViewLoad;
}

/** The diff viewer's script once it has loaded; loads it on first use. */
export function useDiffView(): DiffViewModule | null {
  const [viewer, setViewer] = useState(diffViewModule);
  useEffect(() => {
    if (viewer) return;
    let live = true;
    // Until the viewer has loaded (or when it cannot be), patches show as text.
    loadDiffView().then(
      (m) => live && setViewer(m),
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [viewer]);
  return viewer;
}

export const IMAGE_MIME_TYPES: Record<string, string> = {
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
  gif: "image/gif",
  webp: "image/webp",
  bmp: "image/bmp",
  svg: "image/svg+xml",
};

export function imageMimeType(file: string): string | null {
  const name = file.slice(Math.max(file.lastIndexOf("/"), file.lastIndexOf("\\")) + 1);
  const dot = name.lastIndexOf(".");
  if (dot < 0) return null;
  return IMAGE_MIME_TYPES[name.slice(dot + 1).toLowerCase()] ?? null;
}

export interface BlobSide {
  label: string;
  rev: string | null;
}

export function blobSidesForKind(kind: DiffKind | string | null): [BlobSide, BlobSide] {
  if (kind === "staged")
    return [
      { label: "Before (HEAD)", rev: "HEAD" },
      { label: "After (staged)", rev: ":0" },
    ];
  if (kind === "unstaged")
    return [
      { label: "Before (staged)", rev: ":0" },
      { label: "After (working tree)", rev: "worktree" },
    ];
  return [
    { label: "Before", rev: null },
    { label: "After", rev: "worktree" },
  ];
}

export function formatByteSize(size: number | null | undefined): string {
  if (size === null || size === undefined) return "unknown size";
  if (size < 1024) return `${size} B`;
  if (size < 1_048_576) return `${(size / 1024).toFixed(1)} KB`;
  return `${(size / 1_048_576).toFixed(1)} MB`;
}

type DisplayMode = "split" | "unified";

const DIFF_LINE_HEIGHT = 19;
/** Hunks whose first piece is drawn at once; the rest follow as they scroll into view. */
const EAGER_HUNKS = 3;

function estimatedLines(patch: string): number {
  let n = 0;
  for (const line of patch.split("\n")) if (/^[ +-]/.test(line)) n++;
  return Math.max(n, 1);
}

/** Sets an element's text, leaving it alone when it already reads so. */
function setText(el: Element, text: string) {
  if (el.textContent !== text) el.textContent = text;
}

/**
 * Writes the real line numbers over those the viewer drew for a patch whose numbers
 * start at a base (see `rebaseHunk`): each number cell's own number plus its side's
 * shift, and the real "@@" line in the hunk's header row. The viewer keeps the number
 * it drew in the cell's data attribute, so this can be done again with another shift.
 */
function renumberDrawnLines(root: Element, oldShift: number, newShift: number, hunkLine: string) {
  for (const el of root.querySelectorAll("[data-line-num]")) {
    const shift = el.closest("table")?.getAttribute("data-mode") === "old" ? oldShift : newShift;
    setText(el, String(Number(el.getAttribute("data-line-num")) + shift));
  }
  for (const el of root.querySelectorAll("[data-line-old-num]")) setText(el, String(Number(el.getAttribute("data-line-old-num")) + oldShift));
  for (const el of root.querySelectorAll("[data-line-new-num]")) setText(el, String(Number(el.getAttribute("data-line-new-num")) + newShift));
  for (const el of root.querySelectorAll(".diff-line-hunk-content > div")) setText(el, hunkLine);
}

/**
 * The viewer's model of one hunk patch, its lines laid out for both layouts and
 * highlighted. Given to the viewer whole, it draws every row in its first pass, a
 * pass that gives way to keys typed meanwhile; given the patch, it would build the
 * model after drawing an empty table and then draw every row again at once, holding
 * the window for as long.
 */
function builtDiffFile(viewer: DiffViewModule, patch: string, fileName: string) {
  const fileLang = highlightLanguage(fileName, viewer);
  const file = new viewer.DiffFile(fileName, "", fileName, "", [patch], fileLang, fileLang);
  file.initRaw();
  file.buildSplitDiffLines();
  file.buildUnifiedDiffLines();
  file.initSyntax();
  return file;
}

/**
 * One hunk patch drawn by the diff viewer; a block without a hunk is shown as text.
 * The viewer draws every row again whenever it gets a new model, so the model is
 * made once per patch (the viewer applies the theme to it itself) and the component
 * is redrawn only when one of its own props changes, never because a parent was.
 *
 * With `hunkLine`, the patch's line numbers start at a base and the real ones are
 * that many lines further (`oldShift`, `newShift`), `hunkLine` being its real "@@"
 * line: a hunk that only moved in the file keeps the rows drawn for it, and only
 * the numbers written in them change.
 */
export const DiffViewer = memo(function DiffViewer({
  patch,
  fileName,
  mode,
  theme,
  oldShift = 0,
  newShift = 0,
  hunkLine,
}: {
  patch: string;
  fileName: string;
  mode: DisplayMode;
  theme: "dark" | "light";
  oldShift?: number;
  newShift?: number;
  hunkLine?: string;
}) {
  const viewer = useDiffView();
  const diffFile = useMemo(() => {
    if (!viewer || hunkHeaderLine(patch) === null) return null;
    try {
      return builtDiffFile(viewer, patch, fileName);
    } catch {
      return null;
    }
  }, [patch, fileName, viewer]);
  useEffect(() => () => diffFile?.clear(), [diffFile]);
  const drawnAt = useRef<HTMLDivElement>(null);
  // The viewer draws its rows again in steps of its own (once it has measured its
  // gutter, say): every change it makes to them is followed, before it is painted, by
  // the numbers.
  useLayoutEffect(() => {
    const root = drawnAt.current;
    if (!root || hunkLine === undefined) return;
    const observer = new MutationObserver(() => {
      renumberDrawnLines(root, oldShift, newShift, hunkLine);
      observer.takeRecords();
    });
    renumberDrawnLines(root, oldShift, newShift, hunkLine);
    observer.observe(root, { childList: true, characterData: true, subtree: true });
    return () => observer.disconnect();
  }, [diffFile, oldShift, newShift, hunkLine]);
  const shownPatch = hunkLine === undefined ? patch : patch.replace(/^@@[^\n]*$/m, () => hunkLine);
  const plain = <pre className="overflow-x-auto whitespace-pre px-2 py-1 font-mono text-xs">{shownPatch}</pre>;
  if (!diffFile || !viewer) return plain;
  const { DiffView, DiffModeEnum } = viewer;
  return (
    <ErrorBoundary fallback={() => plain}>
      <div ref={drawnAt} className="dravelo-diff overflow-x-auto">
        <DiffView
          diffFile={diffFile}
          diffViewMode={mode === "split" ? DiffModeEnum.Split : DiffModeEnum.Unified}
          diffViewTheme={theme}
          diffViewHighlight
          diffViewFontSize={12}
        />
      </div>
    </ErrorBoundary>
  );
});

function BinaryPreview({ repoPath, file, kind }: { repoPath: string; file: string; kind: DiffKind | null }) {
  const [loaded, setLoaded] = useState<{ key: string; sides: Array<BlobContent | undefined>; error: string | null }>({
    key: "",
    sides: [undefined, undefined],
    error: null,
  });
  const key = `${repoPath}\u0000${file}\u0000${kind}`;
  const sides = blobSidesForKind(kind);

  useEffect(() => {
    let live = true;
    setLoaded({ key, sides: [undefined, undefined], error: null });
    void (async () => {
      const answers: Array<BlobContent | undefined> = [undefined, undefined];
      let error: string | null = null;
      for (const [i, side] of sides.entries()) {
        if (!side.rev) continue;
        try {
          answers[i] = await dispatcher.loadBlobContent(repoPath, file, side.rev);
        } catch (e) {
          error = failureText(e, "Failed to load blob");
        }
        if (!live) return;
      }
      if (live) setLoaded({ key, sides: answers, error });
    })();
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);

  const current = loaded.key === key ? loaded : { sides: [undefined, undefined], error: null };
  const mime = imageMimeType(file);
  const after = current.sides[1];
  if (!mime) {
    return (
      <div className="m-auto flex flex-col items-center gap-1 text-sm">
        <div>Binary file changed</div>
        <div className="text-xs text-muted">
          {after && typeof after.sizeBytes === "number" ? `${formatByteSize(after.sizeBytes)} on disk` : "No preview available for this file type."}
        </div>
      </div>
    );
  }
  const sideBody = (side: BlobSide, blob: BlobContent | undefined) => {
    if (blob?.base64) {
      return <img src={`data:${mime};base64,${blob.base64}`} alt={side.label} className="mx-auto max-h-[24rem] max-w-full object-contain" />;
    }
    let text: string;
    if (!side.rev) text = "Added — no previous version";
    else if (blob === undefined) text = "Loading…";
    else if (typeof blob.sizeBytes !== "number") text = "File not found";
    else text = `Too large to preview (${formatByteSize(blob.sizeBytes)})`;
    return <div className="p-4 text-center text-xs text-muted">{text}</div>;
  };
  return (
    <div className="flex flex-col gap-2 p-3">
      {current.error && <div className="text-sm text-danger">{current.error}</div>}
      <div className="grid grid-cols-2 gap-2">
        {sides.map((side, i) => (
          <div key={side.label} className="rounded border border-border">
            <div className="border-b border-border px-2 py-1 text-xs font-semibold">{side.label}</div>
            {sideBody(side, current.sides[i])}
          </div>
        ))}
      </div>
      <div className="text-xs text-muted">
        Before: {formatByteSize(current.sides[0]?.sizeBytes)} · After: {formatByteSize(current.sides[1]?.sizeBytes)}
      </div>
    </div>
  );
}

type HunkAction = "stage" | "unstage" | "discard";

const NO_ACTIONS: readonly HunkAction[] = [];
const STAGE_ONLY: readonly HunkAction[] = ["stage"];
const UNSTAGE_ONLY: readonly HunkAction[] = ["unstage"];
const STAGE_AND_DISCARD: readonly HunkAction[] = ["stage", "discard"];

/** The hunk buttons a diff of this kind offers; a conflicted file has none. */
export function hunkActionsFor(kind: DiffKind | null, conflicted: boolean): readonly HunkAction[] {
  if (conflicted) return NO_ACTIONS;
  if (kind === "staged") return UNSTAGE_ONLY;
  if (kind === "unstaged") return STAGE_AND_DISCARD;
  return STAGE_ONLY;
}

const HUNK_LABELS: Record<HunkAction, string> = {
  stage: "Stage hunk",
  unstage: "Unstage hunk",
  discard: "Discard hunk",
};

/** FNV-1a of a string, for keys that only need to be the same for the same text. */
function textHash(text: string): string {
  let h = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i);
    h = Math.imul(h, 0x01000193);
  }
  return (h >>> 0).toString(36);
}

/**
 * A key for each hunk that follows its lines rather than its place: the text after its
 * "@@" line (so not its line numbers), and how many hunks of the same text came before.
 * When the file changes outside and the diff is read again, a hunk whose lines are the
 * same keeps its card (and the rows drawn in it) wherever it moved to, and a hunk split
 * in two or added above leaves the cards of the others alone.
 */
export function hunkKeys(hunks: readonly string[]): string[] {
  const seen = new Map<string, number>();
  return hunks.map((hunk) => {
    const at = hunk.search(/^@@/m);
    const end = at < 0 ? -1 : hunk.indexOf("\n", at);
    const base = textHash(end < 0 ? hunk : hunk.slice(end + 1));
    const n = seen.get(base) ?? 0;
    seen.set(base, n + 1);
    return `${base}:${n}`;
  });
}

const noDiscard = () => undefined;

const HUNK_CHANGED = "This hunk has changed in the file since it was drawn. Look at it again once it is drawn anew.";

/**
 * A hunk patch as the viewer draws it: without its "index" line, which names the
 * blobs of the whole file and so changes with every change to any part of it. The
 * text of a hunk whose lines did not change is then the same as before, and its
 * drawn rows are kept. Hidden characters in it are drawn as their marks.
 */
function drawnText(hunk: string): string {
  const at = hunk.search(/^@@/m);
  const header = at < 0 ? hunk : hunk.slice(0, at);
  const kept = header.replace(/^index [^\n]*\n/m, "");
  return revealHidden(shownText(kept === header ? hunk : kept + hunk.slice(at)));
}

/**
 * One hunk's card. It is drawn again only when the text it draws (`drawn`, the hunk
 * less its index line) or one of its flags changes: when the diff on screen is read
 * again after a change outside, the cards of the hunks that did not change (and every
 * row inside them) are left as they are. Its display pieces are cut once per text.
 * The buttons act through `onAction` on the hunk at `index` as it is then, every
 * byte as it came.
 */
const HunkCard = memo(function HunkCard({
  drawn,
  index,
  fileName,
  actions,
  blocked,
  cutShort,
  mode,
  theme,
  eager,
  onAction,
}: {
  drawn: string;
  index: number;
  fileName: string;
  actions: readonly HunkAction[];
  blocked: string | undefined;
  cutShort: boolean;
  mode: DisplayMode;
  theme: "dark" | "light";
  eager: boolean;
  onAction: (action: HunkAction, index: number) => void;
}) {
  const loading = useStore((s) => s.loading);
  // Each piece is drawn with its line numbers from a base, so that a hunk moved in the
  // file (a line added above it) keeps its drawn rows and only their numbers change.
  const pieces = useMemo(
    () =>
      displayChunks(drawn).map((patch) => ({
        ...rebaseHunk(patch),
        hunkLine: hunkHeaderLine(patch) ?? undefined,
        height: estimatedLines(patch) * DIFF_LINE_HEIGHT,
      })),
    [drawn],
  );
  const shownName = shownText(fileName);
  return (
    <article className="mb-3 rounded border border-border" aria-label={`Hunk ${index + 1}`}>
      <div className="flex flex-wrap items-center gap-2 border-b border-border bg-surface-elevated px-2 py-1">
        <span className="flex-1 text-xs font-semibold">Hunk {index + 1}</span>
        {actions.map((action) => (
          <button
            key={action}
            type="button"
            className={`rounded border px-2 py-0.5 text-xs disabled:opacity-40 ${action === "discard" ? "border-danger/40 text-danger" : "border-border"}`}
            disabled={!!blocked || cutShort || loading}
            title={blocked ?? (cutShort ? "This hunk is cut short; stage or discard the whole file instead" : undefined)}
            onClick={() => onAction(action, index)}
          >
            {HUNK_LABELS[action]}
          </button>
        ))}
      </div>
      {pieces.map((piece, j) => (
        <LazyBlock key={j} eager={eager && index < EAGER_HUNKS && j === 0} estimatedHeight={piece.height}>
          <DiffViewer
            patch={piece.patch}
            fileName={shownName}
            mode={mode}
            theme={theme}
            oldShift={piece.oldShift}
            newShift={piece.newShift}
            hunkLine={piece.hunkLine}
          />
        </LazyBlock>
      ))}
    </article>
  );
});

/** The cards of one file's hunks, each with the buttons of `actions`. */
function HunkCards({
  hunks,
  fileName,
  actions,
  blocked,
  mode,
  theme,
  eager,
  onDiscard,
  cutShortAt = -1,
  currentHunks,
}: {
  hunks: string[];
  fileName: string;
  actions: readonly HunkAction[];
  blocked: string | undefined;
  mode: DisplayMode;
  theme: "dark" | "light";
  eager: boolean;
  onDiscard: (hunk: string) => void;
  /** The index of a hunk the host's cut fell inside: Git could not apply it. */
  cutShortAt?: number;
  /**
   * The whole hunks of the file's diff as last read, when that is not the diff drawn
   * (its drawing waits for a pause in the typing): a button acts on the hunk of the
   * same lines there, with its line numbers as they are now.
   */
  currentHunks?: () => readonly string[] | null;
}) {
  const keys = useMemo(() => hunkKeys(hunks), [hunks]);
  const drawn = useMemo(() => hunks.map(drawnText), [hunks]);
  // The hunks on screen, for the buttons: one callback for all cards, so that a card
  // whose text did not change is not drawn again when the others' hunks are replaced.
  const shown = useRef(hunks);
  useEffect(() => {
    shown.current = hunks;
  });
  const onAction = useCallback(
    (action: HunkAction, index: number) => {
      let hunk = shown.current[index];
      if (hunk === undefined) return;
      const now = currentHunks?.();
      if (now) {
        const at = hunkKeys(now).indexOf(hunkKeys(shown.current)[index]);
        if (at < 0) {
          getState().setError(HUNK_CHANGED);
          return;
        }
        hunk = now[at];
      }
      if (action === "stage") void dispatcher.stageHunk(hunk);
      else if (action === "unstage") void dispatcher.unstageHunk(hunk);
      else onDiscard(hunk);
    },
    [onDiscard, currentHunks],
  );
  return (
    <>
      {hunks.map((_, i) => (
        <HunkCard
          key={keys[i]}
          drawn={drawn[i]}
          index={i}
          fileName={fileName}
          actions={actions}
          blocked={blocked}
          cutShort={i === cutShortAt}
          mode={mode}
          theme={theme}
          eager={eager}
          onAction={onAction}
        />
      ))}
    </>
  );
}

/** Repositories nested in an untracked folder, which its diff leaves out. */
function LeftOutNotice({ paths }: { paths: string[] }) {
  return (
    <p className="mb-2 text-xs text-muted" data-testid="left-out">
      Left out:{" "}
      {paths.map((p, i) => (
        <span key={p}>
          {i > 0 && ", "}
          <code className="font-mono">
            <ShownName text={p} />
          </code>
        </span>
      ))}{" "}
      {paths.length === 1 ? "is a separate Git repository" : "are separate Git repositories"} inside this folder, not a submodule. Open{" "}
      {paths.length === 1 ? "it" : "each"} on its own, add it as a submodule, or list it in .gitignore.
    </p>
  );
}

/** An untracked folder: every file inside as a new file, each with its own hunks. */
function FolderFiles({
  patch,
  leftOut,
  kind,
  mode,
  theme,
  blocked,
}: {
  patch: string;
  leftOut: string[];
  kind: DiffKind | null;
  mode: DisplayMode;
  theme: "dark" | "light";
  blocked: string | undefined;
}) {
  const loading = useStore((s) => s.loading);
  const parts = useMemo(
    () => splitPatchByFile(patch).map((part) => ({ ...part, hunks: part.binary ? [] : splitPatchIntoHunks(part.patch) })),
    [patch],
  );
  const notice = leftOut.length > 0 ? <LeftOutNotice paths={leftOut} /> : null;
  if (parts.length === 0) return notice ?? <div className="m-auto text-sm text-muted">No diff available</div>;
  const actions = kind === "staged" ? UNSTAGE_ONLY : STAGE_ONLY;
  return (
    <>
      {notice}
      {parts.map((part, n) => (
        <section key={part.path} aria-label={revealHidden(revealBytes(part.path))} className="mb-4">
          <div className="mb-1 flex items-center gap-2">
            <PathLabel path={part.path} className="flex-1 font-mono text-xs font-semibold" />
            {kind !== "staged" && (
              <button
                type="button"
                className="rounded border border-border px-2 py-0.5 text-xs disabled:opacity-40"
                disabled={loading}
                onClick={() => void dispatcher.stageFiles([part.path])}
              >
                Stage file
              </button>
            )}
          </div>
          {!part.binary && patchHasBidiControls(part.patch) && <BidiNotice />}
          {part.binary ? (
            <div className="rounded border border-border px-2 py-1 text-xs text-muted">Binary file</div>
          ) : (
            <HunkCards
              hunks={part.hunks}
              fileName={part.path}
              actions={actions}
              blocked={blocked}
              mode={mode}
              theme={theme}
              eager={n < EAGER_HUNKS}
              onDiscard={noDiscard}
            />
          )}
        </section>
      ))}
    </>
  );
}

interface ReadDiff {
  repoPath: string | null;
  selectedFile: string | null;
  diffKind: DiffKind | null;
  diff: FilePatch | null;
}

/** Two reads of one file's diff, both with content: the later may wait to be drawn. */
function sameFileRead(a: ReadDiff, b: ReadDiff): boolean {
  return a.repoPath === b.repoPath && a.selectedFile === b.selectedFile && a.diffKind === b.diffKind && a.diff !== null && b.diff !== null;
}

/**
 * `read`, except that a read of the same file's diff (not a folder's) that comes while
 * keys are being typed waits for the first pause in the typing: the diff drawn until
 * then stays. Drawing a hunk whose lines changed takes the window longer than the gap
 * between two keys, and the keys typed meanwhile would wait for it.
 */
function useHeldWhileTyping(read: ReadDiff): ReadDiff {
  useEffect(followTyping, []);
  const [drawn, setDrawn] = useState(read);
  const [, recheck] = useReducer((n: number) => n + 1, 0);
  // Since when the drawn diff is older than the one read: it is held LONGEST_HOLD_MS at most.
  const heldSince = useRef<number | null>(null);
  const held = drawn !== read && sameFileRead(drawn, read) && !read.selectedFile?.endsWith("/");
  if (!held) heldSince.current = null;
  else heldSince.current ??= performance.now();
  const wait = held ? Math.max(0, Math.min(untilTypingPauses(), heldSince.current! + LONGEST_HOLD_MS - performance.now())) : 0;
  if (wait === 0 && drawn !== read) setDrawn(read);
  useEffect(() => {
    if (wait === 0) return;
    const timer = setTimeout(recheck, wait);
    return () => clearTimeout(timer);
  });
  return wait === 0 ? read : drawn;
}

/** Takes no props and reads only the store fields it draws: a redraw of the Changes view (a key typed
 * in the summary, the file list resized) leaves it alone. */
export const DiffPane = memo(function DiffPane() {
  const repoPath = useStore((s) => s.activeRepoPath);
  const selectedFile = useStore((s) => s.selectedFile);
  const diffKind = useStore((s) => s.diffKind);
  const latestDiff = useStore((s) => s.fileDiff);
  // The same file's diff read again (saved outside, say) is drawn once the typing
  // pauses (or after LONGEST_HOLD_MS at most), and then in the background: keys typed
  // meanwhile are not held up by it, and only the cards of the hunks that changed are
  // drawn again. Another file, or the first answer for one, shows at once.
  const latest = useMemo(() => ({ repoPath, selectedFile, diffKind, diff: latestDiff }), [repoPath, selectedFile, diffKind, latestDiff]);
  const deferred = useDeferredValue(useHeldWhileTyping(latest));
  const fileDiff = sameFileRead(deferred, latest) ? deferred.diff : latestDiff;
  const diffLoading = useStore((s) => s.diffLoading);
  const ignoreWhitespace = useStore((s) => s.diffIgnoreWhitespace);
  const theme = useStore((s) => s.resolvedTheme);
  const conflicted = useStore((s) => s.selectedFile !== null && (s.status?.conflicted ?? []).includes(s.selectedFile));
  const [mode, setMode] = useState<DisplayMode>("split");
  const [pendingHunk, setPendingHunk] = useState<{ repo: string | null; diff: FilePatch; patch: string } | null>(null);
  const folder = selectedFile !== null && selectedFile.endsWith("/");
  const hunks = useMemo(() => (fileDiff && !fileDiff.isBinary && !folder ? splitPatchIntoHunks(fileDiff.patch) : []), [fileDiff, folder]);
  // Callbacks for the life of the pane, so that a redraw leaves the hunk cards alone;
  // they take the diffs drawn and last read when a button is pressed.
  const pressed = useRef({ repoPath, fileDiff, latestDiff });
  useEffect(() => {
    pressed.current = { repoPath, fileDiff, latestDiff };
  });
  // The question to discard a hunk belongs to the diff last read, whose hunk it is.
  const askDiscard = useCallback((patch: string) => {
    const { repoPath: repo, latestDiff: diff } = pressed.current;
    if (diff) setPendingHunk({ repo, diff, patch });
  }, []);
  const currentHunks = useCallback(() => {
    const { fileDiff: drawn, latestDiff: read } = pressed.current;
    if (!read || read === drawn || read.isBinary) return null;
    const whole = splitPatchIntoHunks(read.patch);
    return read.truncated?.partialHunk ? whole.slice(0, -1) : whole;
  }, []);

  const shell = (body: ReactNode) => (
    <div className="flex min-w-0 flex-1 flex-col overflow-hidden" aria-label="Diff pane">
      {body}
    </div>
  );
  const centred = (text: string) => shell(<div className="m-auto text-sm text-muted">{text}</div>);

  if (!selectedFile) return centred("Select a file to view its diff");
  if (diffLoading) return centred("Loading diff…");
  if (!fileDiff) return centred("No diff available");

  if (fileDiff.isBinary && !folder) {
    return shell(
      <>
        <div className="border-b border-border px-3 py-1.5">
          <div className="font-mono text-sm">
            <ShownName text={selectedFile} />
          </div>
          <div className="text-xs capitalize text-muted">{diffKind} · binary</div>
        </div>
        {repoPath ? (
          <BinaryPreview repoPath={repoPath} file={selectedFile} kind={diffKind} />
        ) : (
          <div className="m-auto text-sm">Binary file changed</div>
        )}
      </>,
    );
  }

  // Hunks of a whitespace-ignoring diff do not match the file, so Git cannot apply them.
  const hunkBlocked = ignoreWhitespace ? "Turn off Ignore whitespace to stage hunks" : undefined;
  const renamed = isRenamePatch(fileDiff.patch);
  const typeChanged = !renamed && isTypeChangePatch(fileDiff.patch);
  // A hunk waiting for its discard confirmation belongs to the diff it came from: once
  // that diff is reloaded with other content (or another file or repository is shown)
  // the question is gone.
  const discardPending = pendingHunk !== null && pendingHunk.repo === repoPath && pendingHunk.diff === latestDiff ? pendingHunk.patch : null;
  const truncated = fileDiff.truncated;
  // The last hunk of a patch cut inside it is not whole: Git could not apply it.
  const cutShortAt = truncated?.partialHunk ? hunks.length - 1 : -1;

  return shell(
    <>
      <div className="flex flex-wrap items-center gap-x-3 gap-y-1 border-b border-border px-3 py-1.5">
        <div className="min-w-[8rem] flex-1">
          <PathLabel path={selectedFile} className="font-mono text-sm" />
          <div className="text-xs capitalize text-muted">{conflicted ? "conflicted" : diffKind}</div>
        </div>
        <div className="flex gap-1 text-xs" role="group" aria-label="Diff layout">
          {(["split", "unified"] as const).map((m) => (
            <button
              key={m}
              type="button"
              className={`rounded px-2 py-0.5 ${mode === m ? "bg-primary/20 text-primary" : "text-muted"}`}
              aria-pressed={mode === m}
              onClick={() => setMode(m)}
            >
              {m === "split" ? "Split" : "Unified"}
            </button>
          ))}
        </div>
        <label className="flex items-center gap-1 text-xs">
          <input type="checkbox" checked={ignoreWhitespace} onChange={(e) => void dispatcher.setDiffIgnoreWhitespace(e.target.checked)} />
          Ignore whitespace
        </label>
      </div>
      {truncated && <TruncatedDiffNotice truncated={truncated} repoPath={repoPath} file={selectedFile} />}
      {/* Sized by the pane, never by its content: with strict containment a key typed
          elsewhere in the window lays out and paints none of the diff's lines. */}
      <div className="plain-scrollbars min-h-0 flex-1 overflow-y-auto p-2 [contain:strict]" data-testid="hunk-list">
        {folder ? (
          <FolderFiles patch={fileDiff.patch} leftOut={fileDiff.leftOut ?? []} kind={diffKind} mode={mode} theme={theme} blocked={hunkBlocked} />
        ) : (
          <>
            {conflicted && (
              <p className="mb-2 text-xs text-muted">This file has merge conflicts. Resolve them in the file, then stage it to mark it resolved.</p>
            )}
            {renamed && <p className="mb-2 text-xs text-muted">Renamed file: stage, unstage or discard it as a whole from the file list.</p>}
            {patchHasBidiControls(fileDiff.patch) && <BidiNotice />}
            {typeChanged && (
              <p className="mb-2 text-xs text-muted">
                This file changed type (a symbolic link became a file, or the reverse): stage, unstage or discard it as a whole from the file list.
              </p>
            )}
            <HunkCards
              hunks={hunks}
              fileName={selectedFile}
              actions={renamed || typeChanged ? NO_ACTIONS : hunkActionsFor(diffKind, conflicted)}
              blocked={hunkBlocked}
              mode={mode}
              theme={theme}
              eager
              onDiscard={askDiscard}
              cutShortAt={cutShortAt}
              currentHunks={currentHunks}
            />
          </>
        )}
      </div>
      {discardPending !== null && (
        <ConfirmDialog
          title="Discard hunk?"
          message={`Permanently discard this hunk in ${revealHidden(revealBytes(selectedFile))}? This cannot be undone.`}
          confirmLabel="Discard"
          onConfirm={() => {
            setPendingHunk(null);
            void dispatcher.discardHunk(discardPending);
          }}
          onCancel={() => setPendingHunk(null)}
        />
      )}
    </>,
  );
});
