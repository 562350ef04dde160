// The diff of the file selected in the Changes view, cut into hunks that can each be
// staged, unstaged or discarded alone, with a before/after preview for binary files.

import { Component, useEffect, useMemo, useState, type ReactNode } from "react";
import { DiffModeEnum, DiffView, setEnableBuildTemplate } from "@git-diff-view/react";
import "@git-diff-view/react/styles/diff-view-pure.css";
import { failureText, invokeCommand } from "../bridge/bridge";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { dispatcher } from "../dispatcher";
import { displayChunks, hunkHeaderLine, splitPatchIntoHunks } from "../lib/hunks";
import { LazyBlock } from "../components/LazyBlock";
import { useStore } from "../store/store";
import type { BlobContent, DiffKind } from "../store/types";
import { TruncatedDiffNotice } from "./TruncatedDiffNotice";

// Lines are drawn as React elements, never assembled as HTML text: file contents
// are untrusted.
setEnableBuildTemplate(false);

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
  for (const line of patch.split("\n")) if (/^[ +\-]/.test(line)) n++;
  return Math.max(n, 1);
}

class DiffErrorBoundary extends Component<{ fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

/** One hunk patch drawn by the diff viewer; a block without a hunk is shown as text. */
export function DiffViewer({
  patch,
  fileName,
  mode,
  theme,
}: {
  patch: string;
  fileName: string;
  mode: DisplayMode;
  theme: "dark" | "light";
}) {
  const plain = <pre className="overflow-x-auto whitespace-pre px-2 py-1 font-mono text-xs">{patch}</pre>;
  if (hunkHeaderLine(patch) === null) return plain;
  return (
    <DiffErrorBoundary fallback={plain}>
      <div className="dravelo-diff overflow-x-auto">
        <DiffView
          data={{ oldFile: { fileName }, newFile: { fileName }, hunks: [patch] }}
          diffViewMode={mode === "split" ? DiffModeEnum.Split : DiffModeEnum.Unified}
          diffViewTheme={theme}
          diffViewHighlight
          diffViewFontSize={12}
        />
      </div>
    </DiffErrorBoundary>
  );
}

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
          answers[i] = await invokeCommand<BlobContent>("git:blob-content", { path: repoPath, file, rev: side.rev });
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
          {after && typeof after.sizeBytes === "number"
            ? `${formatByteSize(after.sizeBytes)} on disk`
            : "No preview available for this file type."}
        </div>
      </div>
    );
  }
  const sideBody = (side: BlobSide, blob: BlobContent | undefined) => {
    if (blob?.base64) {
      return (
        <img
          src={`data:${mime};base64,${blob.base64}`}
          alt={side.label}
          className="mx-auto max-h-[24rem] max-w-full object-contain"
        />
      );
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

export function DiffPane() {
  const repoPath = useStore((s) => s.activeRepoPath);
  const selectedFile = useStore((s) => s.selectedFile);
  const diffKind = useStore((s) => s.diffKind);
  const fileDiff = useStore((s) => s.fileDiff);
  const diffLoading = useStore((s) => s.diffLoading);
  const ignoreWhitespace = useStore((s) => s.diffIgnoreWhitespace);
  const theme = useStore((s) => s.resolvedTheme);
  const loading = useStore((s) => s.loading);
  const [mode, setMode] = useState<DisplayMode>("split");
  const [pendingHunk, setPendingHunk] = useState<string | null>(null);
  const hunks = useMemo(() => (fileDiff && !fileDiff.isBinary ? splitPatchIntoHunks(fileDiff.patch) : []), [fileDiff]);

  const shell = (body: ReactNode) => (
    <div className="flex min-w-0 flex-1 flex-col overflow-hidden" aria-label="Diff pane">
      {body}
    </div>
  );
  const centred = (text: string) => shell(<div className="m-auto text-sm text-muted">{text}</div>);

  if (!selectedFile) return centred("Select a file to view its diff");
  if (diffLoading) return centred("Loading diff…");
  if (!fileDiff) return centred("No diff available");

  if (fileDiff.isBinary) {
    return shell(
      <>
        <div className="border-b border-border px-3 py-1.5">
          <div className="font-mono text-sm">{selectedFile}</div>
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
  const truncated = fileDiff.truncated;
  // The last hunk of a patch cut inside it is not whole: Git could not apply it.
  const cutShortAt = truncated?.partialHunk ? hunks.length - 1 : -1;
  const hunkButton = (label: string, run: () => void, danger = false, cutShort = false) => (
    <button
      type="button"
      className={`rounded border px-2 py-0.5 text-xs disabled:opacity-40 ${
        danger ? "border-danger/40 text-danger" : "border-border"
      }`}
      disabled={!!hunkBlocked || cutShort || loading}
      title={hunkBlocked ?? (cutShort ? "This hunk is cut short; stage or discard the whole file instead" : undefined)}
      onClick={run}
    >
      {label}
    </button>
  );

  return shell(
    <>
      <div className="flex flex-wrap items-center gap-x-3 gap-y-1 border-b border-border px-3 py-1.5">
        <div className="min-w-[8rem] flex-1">
          <div className="truncate font-mono text-sm">{selectedFile}</div>
          <div className="text-xs capitalize text-muted">{diffKind}</div>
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
          <input
            type="checkbox"
            checked={ignoreWhitespace}
            onChange={(e) => void dispatcher.setDiffIgnoreWhitespace(e.target.checked)}
          />
          Ignore whitespace
        </label>
      </div>
      {truncated && <TruncatedDiffNotice truncated={truncated} repoPath={repoPath} file={selectedFile} />}
      <div className="min-h-0 flex-1 overflow-y-auto p-2" data-testid="hunk-list">
        {hunks.map((hunk, i) => (
          <article key={i} className="mb-3 rounded border border-border" aria-label={`Hunk ${i + 1}`}>
            <div className="flex flex-wrap items-center gap-2 border-b border-border bg-surface-elevated px-2 py-1">
              <span className="flex-1 text-xs font-semibold">Hunk {i + 1}</span>
              {diffKind === "staged" && hunkButton("Unstage hunk", () => void dispatcher.unstageHunk(hunk), false, i === cutShortAt)}
              {diffKind !== "staged" && hunkButton("Stage hunk", () => void dispatcher.stageHunk(hunk), false, i === cutShortAt)}
              {diffKind === "unstaged" && hunkButton("Discard hunk", () => setPendingHunk(hunk), true, i === cutShortAt)}
            </div>
            {displayChunks(hunk).map((piece, j) => (
              <LazyBlock key={j} eager={i < EAGER_HUNKS && j === 0} estimatedHeight={estimatedLines(piece) * DIFF_LINE_HEIGHT}>
                <DiffViewer patch={piece} fileName={selectedFile} mode={mode} theme={theme} />
              </LazyBlock>
            ))}
          </article>
        ))}
      </div>
      {pendingHunk !== null && (
        <ConfirmDialog
          title="Discard hunk?"
          message={`Permanently discard this hunk in ${selectedFile}? This cannot be undone.`}
          confirmLabel="Discard"
          onConfirm={() => {
            const patch = pendingHunk;
            setPendingHunk(null);
            void dispatcher.discardHunk(patch);
          }}
          onCancel={() => setPendingHunk(null)}
        />
      )}
    </>,
  );
}
