// One changed file of a pull request in the diff viewer, with the review comments
// drawn under the lines they are about, a "+" on every line that opens the line
// comment form, and the form itself. What is typed in a form is the pull request's
// line comment draft for that line: a form closed by choosing another file comes
// back with its text, under its line, until it is sent or cancelled.

import { memo, useEffect, useMemo, useRef, useState, type Dispatch, type MouseEvent, type ReactNode, type SetStateAction } from "react";
import "@git-diff-view/react/styles/diff-view-pure.css";
import { useDiffView } from "../../components/DiffPane";
import { ErrorBoundary } from "../../components/ErrorBoundary";
import { LazyBlock } from "../../components/LazyBlock";
import { BidiNotice } from "../../components/VisibleText";
import { dispatcher, failureText } from "../../dispatcher";
import { lineDraftPlace, pullDraftKey, SIGN_IN_TO_SEND, type PrFileEntry, type ReviewCommentEntry } from "../../lib/github";
import { displayChunks, hunkHeaderLine, splitPatchIntoHunks } from "../../lib/hunks";
import { highlightLanguage } from "../../lib/diffLanguage";
import { hasBidiControls, patchHasBidiControls, revealHidden } from "../../lib/hiddenText";
import { getState, useStore } from "../../store/store";
import { MarkdownDocument } from "../../components/LazyMarkdownDocument";
import { commentLineMap, commentSideLabel, insertSuggestion, lineTextAt, viewerPatch, type LineExtra } from "./pullDetailModel";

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

/** The draft key of the pull request shown, or null when none is. */
export function useOpenPullKey(): string | null {
  const number = useStore((s) => s.activePullNumber);
  const owner = useStore((s) => s.activePullOwner);
  const repo = useStore((s) => s.activePullRepo);
  return number !== null && owner && repo ? pullDraftKey(owner, repo, number) : null;
}

/** Markdown written by other people: raw HTML shows as text, links open outside. */
export function UntrustedMarkdown({ text }: { text: string }) {
  return (
    <>
      {hasBidiControls(text) && <BidiNotice of="text" />}
      <MarkdownDocument text={text} path="" onOpenFile={noFile} />
    </>
  );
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
  /** The form opened from a line's "+": focused, and its place kept by the diff while shown. */
  onShown?: Dispatch<SetStateAction<string | null>>;
}

export function LineCommentForm({ file, line, side, onClose, onShown }: LineCommentFormProps) {
  const loading = useStore((s) => s.loading);
  const key = useOpenPullKey();
  const place = lineDraftPlace(file.filename, side, line);
  const text = useStore((s) => (key ? s.pullDrafts[key]?.lines[place]?.body : undefined) ?? "");
  const setText = (body: string) => {
    if (key) getState().setPullLineDraft(key, place, { path: file.filename, line, side, body });
  };
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    if (!onShown) return;
    area.current?.focus();
    onShown(place);
    return () => onShown((shown) => (shown === place ? null : shown));
  }, [place, onShown]);
  // Looked up once per line, never per key typed: the patch may have tens of thousands of lines.
  const lineText = useMemo(() => lineTextAt(file.patch ?? "", line, side), [file.patch, line, side]);

  const discard = () => {
    if (key) getState().setPullLineDraft(key, place, null);
    onClose();
  };

  const submit = async () => {
    if (!key) return;
    if (!getState().username) {
      getState().setError(SIGN_IN_TO_SEND);
      return;
    }
    const body = text.trim();
    const sent = await dispatcher.submitPullRequestReview({
      event: "COMMENT",
      body,
      comments: [{ path: file.filename, body, line, side, subjectType: "line" }],
    });
    if (!sent) return;
    // Text typed while the comment was on its way stays.
    if ((getState().pullDrafts[key]?.lines[place]?.body ?? "") === text) getState().setPullLineDraft(key, place, null);
    onClose();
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
        <button type="button" className="rounded border border-border px-2 py-0.5 text-xs" onClick={discard}>
          Cancel
        </button>
        {lineText !== null && (
          <button
            type="button"
            className="rounded border border-border px-2 py-0.5 text-xs disabled:opacity-40"
            disabled={loading}
            title="Insert a GitHub suggested-change fence seeded with this line"
            onClick={() => setText(insertSuggestion(text, lineText))}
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
const PIECE_LINES = 40;
const LINE_HEIGHT = 19;

/** The part of the viewer's widget store used here: closing its open form. */
interface WidgetStore {
  getReadonlyState(): { setWidget(props: object): void };
}

/**
 * Forgets a piece's widget store once the piece is let go: a store held on to keeps
 * the whole dropped piece alive with it, so a long scroll would keep every piece.
 */
function ForgetWhenDropped({ stores, index, children }: { stores: Map<number, WidgetStore>; index: number; children: ReactNode }) {
  useEffect(() => () => void stores.delete(index), [stores, index]);
  return children;
}

/**
 * The rows a piece takes in the viewer: one a line unified; split, a run of removed
 * lines sits beside the added lines that follow it.
 */
export function pieceRows(piece: string, layout: DiffLayout): number {
  let rows = 0;
  let removed = 0;
  let added = 0;
  const flush = () => {
    rows += layout === "split" ? Math.max(removed, added) : removed + added;
    removed = added = 0;
  };
  for (const line of piece.split("\n")) {
    if (line.startsWith("-") && !line.startsWith("---")) removed++;
    else if (line.startsWith("+") && !line.startsWith("+++")) added++;
    else if (line.startsWith(" ")) {
      flush();
      rows++;
    }
  }
  flush();
  return Math.max(rows, 1);
}

/**
 * The file's diff with its comment threads and the line comment form. The patch is
 * drawn hunk by hunk (long hunks in pieces), the first at once and the others as
 * they come near the visible part; pieces far from it are let go again, so a file of
 * tens of thousands of lines scrolls and takes typing as a small one does. One line
 * comment form is open at a time across the pieces.
 */
export const PullFileDiff = memo(function PullFileDiff({ file, comments, layout, theme }: PullFileDiffProps) {
  // Hidden characters in the lines are drawn as their marks; the line comment form
  // still quotes the lines as they are.
  const pieces = useMemo(() => splitPatchIntoHunks(revealHidden(viewerPatch(file))).flatMap((hunk) => displayChunks(hunk, PIECE_LINES)), [file]);
  const bidi = useMemo(() => patchHasBidiControls(file.patch ?? ""), [file]);
  // Kept drafts show as forms under their lines, except the one open from a "+".
  const key = useOpenPullKey();
  const [widgetPlace, setWidgetPlace] = useState<string | null>(null);
  const draftsHere = useStore((s) => {
    const lines = key ? s.pullDrafts[key]?.lines : undefined;
    if (!lines) return "";
    return Object.entries(lines)
      .filter(([place, d]) => d.path === file.filename && place !== widgetPlace)
      .map(([, d]) => `${d.side}:${d.line}`)
      .sort()
      .join(",");
  });
  const extendData = useMemo(() => {
    const drafts = draftsHere === "" ? [] : draftsHere.split(",").map((x) => ({ side: x.split(":")[0], line: Number(x.split(":")[1]) }));
    return commentLineMap(comments, drafts);
  }, [comments, draftsHere]);
  const widgets = useRef(new Map<number, WidgetStore>());
  const closeOthers = (open: number) => {
    for (const [i, store] of widgets.current) if (i !== open) store.getReadonlyState().setWidget({});
  };
  const viewer = useDiffView();
  // The same objects on every drawing: new ones would make the viewer start over and
  // close an open line comment form.
  const pieceData = useMemo(
    () =>
      pieces.map((piece) => ({
        oldFile: {
          fileName: file.previousFilename || file.filename,
          fileLang: viewer ? highlightLanguage(file.previousFilename || file.filename, viewer) : undefined,
        },
        newFile: { fileName: file.filename, fileLang: viewer ? highlightLanguage(file.filename, viewer) : undefined },
        hunks: [piece],
      })),
    [pieces, file, viewer],
  );

  return (
    <div className="dravelo-diff overflow-x-auto" data-testid="pull-file-diff">
      {bidi && (
        <div className="px-2 pt-2">
          <BidiNotice />
        </div>
      )}
      {pieces.map((piece, i) => {
        const plain = <pre className="overflow-x-auto whitespace-pre px-2 py-1 font-mono text-xs">{piece}</pre>;
        return (
          <LazyBlock
            key={`${file.filename}\u0000${layout}\u0000${i}`}
            eager={i === 0}
            windowed
            estimatedHeight={pieceRows(piece, layout) * LINE_HEIGHT}
          >
            {hunkHeaderLine(piece) === null || !viewer ? (
              plain
            ) : (
              <ErrorBoundary fallback={() => plain}>
                <ForgetWhenDropped stores={widgets.current} index={i}>
                  <viewer.DiffView<LineExtra>
                    data={pieceData[i]}
                    diffViewMode={layout === "split" ? viewer.DiffModeEnum.Split : viewer.DiffModeEnum.Unified}
                    diffViewTheme={theme}
                    diffViewHighlight
                    diffViewFontSize={12}
                    diffViewAddWidget
                    extendData={extendData}
                    onCreateUseWidgetHook={(store) => widgets.current.set(i, store as unknown as WidgetStore)}
                    onAddWidgetClick={() => closeOthers(i)}
                    // The split view asks for both sides of a row that has extras on one.
                    renderExtendLine={({ data, side, lineNumber }) =>
                      data && (
                        <>
                          {data.comments.length > 0 && (
                            <CommentThread comments={data.comments} side={side === viewer.SplitSide.old ? "old" : "new"} line={lineNumber} />
                          )}
                          {data.draft && (
                            <LineCommentForm file={file} line={lineNumber} side={side === viewer.SplitSide.old ? "LEFT" : "RIGHT"} onClose={noFile} />
                          )}
                        </>
                      )
                    }
                    renderWidgetLine={({ side, lineNumber, onClose }) => (
                      <LineCommentForm
                        key={`${side}:${lineNumber}`}
                        file={file}
                        line={lineNumber}
                        side={side === viewer.SplitSide.old ? "LEFT" : "RIGHT"}
                        onClose={onClose}
                        onShown={setWidgetPlace}
                      />
                    )}
                  />
                </ForgetWhenDropped>
              </ErrorBoundary>
            )}
          </LazyBlock>
        );
      })}
    </div>
  );
});
