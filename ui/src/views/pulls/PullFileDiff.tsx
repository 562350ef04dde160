// One changed file of a pull request in the diff viewer, with the review comments
// drawn under the lines they are about, a "+" on every line that opens the line
// comment form, and the form itself.

import { Component, memo, useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from "react";
import "@git-diff-view/react/styles/diff-view-pure.css";
import { useDiffView } from "../../components/DiffPane";
import { LazyBlock } from "../../components/LazyBlock";
import { dispatcher, failureText } from "../../dispatcher";
import type { PrFileEntry, ReviewCommentEntry } from "../../lib/github";
import { displayChunks, hunkHeaderLine, splitPatchIntoHunks } from "../../lib/hunks";
import { highlightLanguage } from "../../lib/diffLanguage";
import { getState, useStore } from "../../store/store";
import { MarkdownDocument } from "../../components/LazyMarkdownDocument";
import { commentLineMap, commentSideLabel, insertSuggestion, lineTextAt, viewerPatch } from "./pullDetailModel";

// Lines are drawn as React elements, never assembled as HTML text: the patch comes
// from other people's branches. The viewer's script is set up so as it loads.

export type DiffLayout = "split" | "unified";

const noFile = () => undefined;

/** Opens a web address from the page in the outside browser, never in the window. */
export function openOutside(event: MouseEvent<HTMLAnchorElement>, url: string): void {
  event.preventDefault();
  if (!/^https?:\/\//i.test(url)) return;
  dispatcher.openExternal(url).catch((e) => getState().setError(failureText(e, "Failed to open link")));
}

/** Markdown written by other people: raw HTML shows as text, links open outside. */
export function UntrustedMarkdown({ text }: { text: string }) {
  return <MarkdownDocument text={text} path="" onOpenFile={noFile} />;
}

export function CommentThread({ comments, side, line }: { comments: ReviewCommentEntry[]; side: "old" | "new"; line: number }) {
  return (
    <div
      className="flex flex-col gap-2 border-y border-border bg-surface-elevated px-3 py-2 font-sans"
      data-testid="comment-thread"
      data-side={side}
      data-line={line}
    >
      {comments.map((c) => (
        <div key={c.id} className="text-xs">
          <div className="flex items-center gap-2">
            <span className="font-bold">{c.user}</span>
            {c.htmlUrl && (
              <a
                href={c.htmlUrl}
                target="_blank"
                rel="noopener noreferrer"
                className="text-primary hover:underline"
                onClick={(e) => openOutside(e, c.htmlUrl)}
              >
                GitHub
              </a>
            )}
          </div>
          <div className="break-words">
            <UntrustedMarkdown text={c.body} />
          </div>
        </div>
      ))}
    </div>
  );
}

interface LineCommentFormProps {
  file: PrFileEntry;
  line: number;
  side: "LEFT" | "RIGHT";
  onClose: () => void;
}

export function LineCommentForm({ file, line, side, onClose }: LineCommentFormProps) {
  const loading = useStore((s) => s.loading);
  const [text, setText] = useState("");
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => area.current?.focus(), []);
  const lineText = lineTextAt(file.patch ?? "", line, side);

  const submit = async () => {
    const body = text.trim();
    try {
      await dispatcher.submitPullRequestReview({
        event: "COMMENT",
        body,
        comments: [{ path: file.filename, body, line, side, subjectType: "line" }],
      });
    } finally {
      setText("");
      onClose();
    }
  };

  return (
    <div className="border-y border-border bg-surface-elevated px-3 py-2 font-sans" data-testid="line-comment-form">
      <div className="mb-1 text-xs font-semibold">
        Comment on {commentSideLabel(side)} line {line}
      </div>
      <textarea
        ref={area}
        rows={3}
        className="w-full rounded border border-border bg-surface px-2 py-1 font-sans text-sm"
        placeholder="Leave a line comment…"
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      <div className="mt-1 flex flex-wrap justify-end gap-2">
        <button type="button" className="rounded border border-border px-2 py-0.5 text-xs" onClick={onClose}>
          Cancel
        </button>
        {lineText !== null && (
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 text-xs disabled:opacity-40"
            disabled={loading}
            title="Insert a GitHub suggested-change fence seeded with this line"
            onClick={() => setText((t) => insertSuggestion(t, lineText))}
          >
            Suggest change
          </button>
        )}
        <button
          type="button"
          className="rounded bg-accent px-2 py-0.5 text-xs text-white disabled:opacity-40"
          disabled={loading || text.trim() === ""}
          onClick={() => void submit()}
        >
          Comment
        </button>
      </div>
    </div>
  );
}

interface PullFileDiffProps {
  file: PrFileEntry;
  comments: ReviewCommentEntry[];
  layout: DiffLayout;
  theme: "dark" | "light";
}

/** Lines of a display piece: a long file is drawn a piece at a time as it scrolls into view. */
const PIECE_LINES = 80;
const LINE_HEIGHT = 19;

/** The part of the viewer's widget store used here: closing its open form. */
interface WidgetStore {
  getReadonlyState(): { setWidget(props: object): void };
}

class PieceErrorBoundary extends Component<{ fallback: ReactNode; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  render() {
    return this.state.failed ? this.props.fallback : this.props.children;
  }
}

function pieceLines(piece: string): number {
  let n = 0;
  for (const line of piece.split("\n")) if (/^[ +-]/.test(line)) n++;
  return Math.max(n, 1);
}

/**
 * The file's diff with its comment threads and the line comment form. The patch is
 * drawn hunk by hunk (long hunks in pieces), the first at once and the others as
 * they come near the visible part, so a large file shows without a long pause. One
 * line comment form is open at a time across the pieces.
 */
export const PullFileDiff = memo(function PullFileDiff({ file, comments, layout, theme }: PullFileDiffProps) {
  const pieces = useMemo(() => splitPatchIntoHunks(viewerPatch(file)).flatMap((hunk) => displayChunks(hunk, PIECE_LINES)), [file]);
  const extendData = useMemo(() => commentLineMap(comments), [comments]);
  const widgets = useRef(new Map<number, WidgetStore>());
  const closeOthers = (open: number) => {
    for (const [i, store] of widgets.current) if (i !== open) store.getReadonlyState().setWidget({});
  };
  const viewer = useDiffView();

  return (
    <div className="dravelo-diff overflow-x-auto" data-testid="pull-file-diff">
      {pieces.map((piece, i) => {
        const plain = <pre className="overflow-x-auto whitespace-pre px-2 py-1 font-mono text-xs">{piece}</pre>;
        return (
          <LazyBlock key={`${file.filename}\u0000${layout}\u0000${i}`} eager={i === 0} estimatedHeight={pieceLines(piece) * LINE_HEIGHT}>
            {hunkHeaderLine(piece) === null || !viewer ? (
              plain
            ) : (
              <PieceErrorBoundary fallback={plain}>
                <viewer.DiffView<ReviewCommentEntry[]>
                  data={{
                    oldFile: {
                      fileName: file.previousFilename || file.filename,
                      fileLang: highlightLanguage(file.previousFilename || file.filename, viewer),
                    },
                    newFile: { fileName: file.filename, fileLang: highlightLanguage(file.filename, viewer) },
                    hunks: [piece],
                  }}
                  diffViewMode={layout === "split" ? viewer.DiffModeEnum.Split : viewer.DiffModeEnum.Unified}
                  diffViewTheme={theme}
                  diffViewHighlight
                  diffViewFontSize={12}
                  diffViewAddWidget
                  extendData={extendData}
                  onCreateUseWidgetHook={(store) => widgets.current.set(i, store as unknown as WidgetStore)}
                  onAddWidgetClick={() => closeOthers(i)}
                  renderExtendLine={({ data, side, lineNumber }) => (
                    <CommentThread comments={data} side={side === viewer.SplitSide.old ? "old" : "new"} line={lineNumber} />
                  )}
                  renderWidgetLine={({ side, lineNumber, onClose }) => (
                    <LineCommentForm
                      key={`${side}:${lineNumber}`}
                      file={file}
                      line={lineNumber}
                      side={side === viewer.SplitSide.old ? "LEFT" : "RIGHT"}
                      onClose={onClose}
                    />
                  )}
                />
              </PieceErrorBoundary>
            )}
          </LazyBlock>
        );
      })}
    </div>
  );
});
