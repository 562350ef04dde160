// One GitHub pull request of the active repository: its state and mergeability,
// merge, close, reopen, ready for review and checkout, its description, the changed
// files with their line comments, the raw diff, its checks, reviews and a review form.

import { useMemo, useState, type ReactNode } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { VisibleText } from "../../components/VisibleText";
import { revealHidden } from "../../lib/hiddenText";
import { dispatcher } from "../../dispatcher";
import type { MergeInput } from "../../dispatcher/github";
import {
  labelChipStyle,
  mergeMethodLabel,
  SIGN_IN_TO_SEND,
  pullRequestMergeability,
  type PrFileEntry,
  type PullRequestView,
  type ReviewCommentEntry,
  type ReviewEntry,
  type WorkflowRunEntry,
} from "../../lib/github";
import { filterWorkflowRuns } from "../../lib/workflowRuns";
import { getState, useStore } from "../../store/store";
import { openOutside, PullFileDiff, UntrustedMarkdown, useOpenPullKey, type DiffLayout } from "./PullFileDiff";
import {
  checkStatusSymbol,
  commentPlaceLabel,
  commentsOffTheList,
  HEAD_REPO_UNKNOWN,
  isPureRename,
  missingFilesNote,
  originalPlaceLabel,
  renamedFrom,
  reviewStateLabel,
  reviewValidationError,
  type ReviewEvent,
} from "./pullDetailModel";

type Confirmation = "merge" | "close" | "reopen" | "ready";
type MergeMethod = MergeInput["mergeMethod"];

const button = "rounded border border-border px-2 py-0.5 text-xs hover:bg-surface-elevated disabled:cursor-not-allowed disabled:opacity-40";
const sectionTitle = "mb-1 text-xs font-semibold uppercase tracking-wide text-muted";

function Centred({ children }: { children: ReactNode }) {
  return <div className="m-auto flex flex-col items-center gap-2 p-6 text-sm text-muted">{children}</div>;
}

function StateBadge({ pr }: { pr: PullRequestView }) {
  const [text, colour] = pr.merged
    ? ["merged", "border-primary text-primary"]
    : pr.draft
      ? ["draft", "border-border text-muted"]
      : pr.state === "open"
        ? ["open", "border-accent text-accent"]
        : [pr.state, "border-danger text-danger"];
  return <span className={`rounded-full border px-2 py-0.5 text-xs font-semibold uppercase ${colour}`}>{text}</span>;
}

function LabelChips({ labels }: { labels: PullRequestView["labels"] }) {
  if (labels.length === 0) return null;
  return (
    <div className="flex flex-wrap gap-1 px-4 pb-2" aria-label="Labels">
      {labels.map((label) => {
        const style = labelChipStyle(label.color);
        return (
          <span key={label.name} className="rounded-full border border-border px-2 py-0.5 text-xs font-medium" style={style ?? undefined}>
            <VisibleText text={label.name} />
          </span>
        );
      })}
    </div>
  );
}

function fileCommentSuffix(k: number): string {
  return k > 0 ? ` · ${k} comment${k === 1 ? "" : "s"}` : "";
}

interface FileListProps {
  files: PrFileEntry[];
  selected: string | null;
  counts: Map<string, number>;
  /** Comments on paths the list does not hold, by path. */
  offList: Map<string, ReviewCommentEntry[]>;
  /** How many files the pull request changes, as GitHub counts them. */
  changedFiles: number;
  /** What the list says about files it does not show, or null. */
  missing: string | null;
  totalComments: number;
  onSelect: (filename: string) => void;
}

/** A file's name as the list shows it: "old → new" for a file the pull request moves. */
function FileName({ file }: { file: PrFileEntry }) {
  const from = renamedFrom(file);
  const text = from ? `${from} → ${file.filename}` : file.filename;
  return (
    <div className="truncate font-mono" title={revealHidden(text)}>
      <VisibleText text={text} />
    </div>
  );
}

function FileList({ files, selected, counts, offList, changedFiles, missing, totalComments, onSelect }: FileListProps) {
  const entry = (key: string, current: boolean, body: ReactNode) => (
    <li key={key}>
      <button
        type="button"
        className={`block w-full px-2 py-1 text-left text-xs ${current ? "bg-primary/20" : "hover:bg-surface-elevated"}`}
        aria-current={current ? "true" : undefined}
        onClick={() => onSelect(key)}
      >
        {body}
      </button>
    </li>
  );
  return (
    <nav className="w-56 shrink-0 overflow-y-auto border-r border-border" aria-label="Changed files">
      <div className="sticky top-0 bg-surface px-2 py-1 text-xs font-semibold" data-testid="files-count">
        Files ({changedFiles.toLocaleString("en-US")}){fileCommentSuffix(totalComments)}
      </div>
      {missing && (
        <p className="px-2 pb-1 text-xs text-muted" data-testid="files-missing">
          {missing}
        </p>
      )}
      <ul>
        {files.map((f) =>
          entry(
            f.filename,
            f.filename === selected,
            <>
              <FileName file={f} />
              <div className="text-muted">
                {f.status} · +{f.additions} −{f.deletions}
                {fileCommentSuffix(counts.get(f.filename) ?? 0)}
              </div>
            </>,
          ),
        )}
      </ul>
      {offList.size > 0 && (
        <section aria-label="Comments on removed files">
          <h4 className="border-t border-border px-2 pt-2 text-xs font-semibold text-muted">
            {missing ? "Comments on files not listed here" : "Comments on files no longer in the pull request"}
          </h4>
          <ul>
            {[...offList].map(([path, list]) =>
              entry(
                path,
                path === selected,
                <>
                  <div className="truncate font-mono" title={revealHidden(path)}>
                    <VisibleText text={path} />
                  </div>
                  <div className="text-muted">
                    {missing ? "not listed" : "no longer in the pull request"}
                    {fileCommentSuffix(list.length)}
                  </div>
                </>,
              ),
            )}
          </ul>
        </section>
      )}
    </nav>
  );
}

function CommentList({ comments, place }: { comments: ReviewCommentEntry[]; place: (c: ReviewCommentEntry) => string }) {
  return (
    <>
      {comments.map((c) => (
        <div key={c.id} className="mt-2 text-xs">
          <span className="font-semibold">{c.user}</span>{" "}
          <span className="font-mono text-muted">
            <VisibleText text={place(c)} />
          </span>
          <UntrustedMarkdown text={c.body} />
        </div>
      ))}
    </>
  );
}

function FileWithoutPatch({ file, comments }: { file: PrFileEntry; comments: ReviewCommentEntry[] }) {
  const from = renamedFrom(file);
  return (
    <div className="p-3 text-sm" data-testid="file-without-patch">
      <div className="font-mono">
        <VisibleText text={from ? `${from} → ${file.filename}` : file.filename} />
      </div>
      <p className="mt-1 text-muted">
        {isPureRename(file)
          ? "Renamed without changes to its content."
          : "No text patch available (binary or too large). Open on GitHub to review this file."}
      </p>
      {comments.map((c) => (
        <div key={c.id} className="mt-2 text-xs">
          <span className="font-semibold">{c.user}</span>
          {c.line !== null ? ` · line ${c.line}` : c.originalLine !== null ? ` · outdated (line ${c.originalLine})` : ""}
          <UntrustedMarkdown text={c.body} />
        </div>
      ))}
    </div>
  );
}

/** The review comments on a file that is not among the listed files, with the lines they were written on. */
function OffListComments({ path, comments, removed }: { path: string; comments: ReviewCommentEntry[]; removed: boolean }) {
  return (
    <div className="p-3 text-sm" data-testid="off-list-comments">
      <div className="font-mono">{path}</div>
      <p className="mt-1 text-muted">
        {removed
          ? "This file is no longer in the pull request. Its review comments are kept with the lines they were written on."
          : "This file is not among the files listed here. Its review comments are shown with the lines they were written on."}
      </p>
      <CommentList comments={comments} place={originalPlaceLabel} />
    </div>
  );
}

function ChecksSection({ checks, forHead }: { checks: WorkflowRunEntry[]; forHead: boolean }) {
  const activeRepoPath = useStore((s) => s.activeRepoPath);
  const [workflow, setWorkflow] = useState("");
  const [status, setStatus] = useState("");
  const shown = filterWorkflowRuns(checks, { workflow, status });
  return (
    <section aria-label="Checks">
      <h3 className={sectionTitle}>{forHead ? "Checks" : "Recent runs (not for this PR's head commit)"}</h3>
      {checks.length === 0 ? (
        <p className="text-xs text-muted">No workflow runs found</p>
      ) : (
        <>
          <div className="mb-1 flex gap-1">
            <input
              className="min-w-0 flex-1 rounded border border-border bg-surface-elevated px-2 py-0.5 text-xs"
              placeholder="Filter workflow"
              value={workflow}
              onChange={(e) => setWorkflow(e.target.value)}
            />
            <select
              aria-label="Run status"
              className="rounded border border-border bg-surface-elevated px-1 text-xs"
              value={status}
              onChange={(e) => setStatus(e.target.value)}
            >
              <option value="">All</option>
              <option value="in_progress">In progress</option>
              <option value="success">Success</option>
              <option value="failure">Failure</option>
              <option value="completed">Completed</option>
            </select>
          </div>
          {shown.length === 0 ? (
            <p className="text-xs text-muted">No runs match filters</p>
          ) : (
            <ul className="flex flex-col gap-0.5">
              {shown.map((run) => (
                <li key={run.id}>
                  <button
                    type="button"
                    className="flex w-full items-baseline gap-2 rounded px-1 py-0.5 text-left text-xs hover:bg-surface-elevated"
                    onClick={() => {
                      if (activeRepoPath) void dispatcher.watchCiRun(activeRepoPath, run.id);
                    }}
                  >
                    <span className="font-mono">{checkStatusSymbol(run.status, run.conclusion)}</span>
                    <span className="font-bold">{run.workflow}</span>
                    <span className="min-w-0 truncate text-muted">
                      <VisibleText text={run.title || run.headBranch} />
                    </span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </>
      )}
    </section>
  );
}

function LineCommentsSection({
  file,
  comments,
  offList,
  complete,
  total,
}: {
  file: string | null;
  comments: ReviewCommentEntry[];
  /** The file shown is not among the listed files. */
  offList: boolean;
  complete: boolean;
  total: number;
}) {
  return (
    <section aria-label="Line comments">
      <h3 className={sectionTitle}>{file ? `Line comments (${comments.length} in file)` : `Line comments (${comments.length})`}</h3>
      {!complete && (
        <p className="mb-1 text-xs text-muted" data-testid="comments-missing">
          Showing the first {total} line comments: the rest were too many to load. Open on GitHub to read them.
        </p>
      )}
      {!file ? (
        <p className="text-xs text-muted">Select a file</p>
      ) : comments.length === 0 ? (
        <p className="text-xs text-muted">No line comments on this file. Click + on a diff line to add one.</p>
      ) : (
        <ul className="flex max-h-48 flex-col gap-1 overflow-y-auto">
          {comments.map((c) => (
            <li key={c.id} className="text-xs">
              <span className="font-semibold">{c.user}</span>{" "}
              <span className="font-mono text-muted">{offList ? originalPlaceLabel(c) : commentPlaceLabel(c)}</span>
              <UntrustedMarkdown text={c.body} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function ReviewsSection({ reviews }: { reviews: ReviewEntry[] }) {
  return (
    <section aria-label="Reviews">
      <h3 className={sectionTitle}>Reviews</h3>
      {reviews.length === 0 ? (
        <p className="text-xs text-muted">No reviews yet</p>
      ) : (
        <ul className="flex max-h-48 flex-col gap-1 overflow-y-auto">
          {reviews.map((r) => (
            <li key={r.id} className="text-xs">
              <span className="font-semibold">{r.user}</span> <span className="text-muted">{reviewStateLabel(r.state)}</span>
              {r.body && <UntrustedMarkdown text={r.body} />}
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

/**
 * The review form. Its text is the open pull request's review draft, kept in the
 * store until GitHub took the review or the user empties the box, so leaving the
 * pull request, a failed send or being signed out loses nothing.
 */
function SubmitReviewSection() {
  const loading = useStore((s) => s.loading);
  const signedIn = useStore((s) => s.username !== null);
  const key = useOpenPullKey();
  const text = useStore((s) => (key ? s.pullDrafts[key]?.review : undefined) ?? "");
  const send = async (event: ReviewEvent) => {
    if (!key) return;
    if (!getState().username) {
      getState().setError(SIGN_IN_TO_SEND);
      return;
    }
    const trimmed = text.trim();
    const body = event === "APPROVE" && trimmed === "" ? undefined : trimmed;
    // The host's own check, made before sending so the text stays for fixing.
    const refusal = reviewValidationError(event, body);
    if (refusal) {
      getState().setError(refusal);
      return;
    }
    const sent = await dispatcher.submitPullRequestReview({ event, body });
    // Text typed while the review was on its way stays.
    if (sent && (getState().pullDrafts[key]?.review ?? "") === text) getState().setPullReviewDraft(key, "");
  };
  return (
    <section aria-label="Submit review">
      <h3 className={sectionTitle}>Submit review</h3>
      <textarea
        rows={4}
        className="w-full rounded border border-border bg-surface-elevated px-2 py-1 text-sm"
        placeholder="Leave a comment (required for Comment / Request changes)"
        value={text}
        onChange={(e) => key && getState().setPullReviewDraft(key, e.target.value)}
      />
      {!signedIn && (
        <p className="mt-1 flex flex-wrap items-center gap-2 text-xs text-muted" data-testid="review-sign-in">
          Sign in to GitHub to send this review. Your text is kept.
          <button type="button" className={button} onClick={() => void dispatcher.signInGitHub()}>
            Sign in
          </button>
        </p>
      )}
      <div className="mt-1 flex flex-wrap gap-1">
        <button type="button" className={button} disabled={loading} onClick={() => void send("COMMENT")}>
          Comment
        </button>
        <button type="button" className={`${button} border-accent text-accent`} disabled={loading} onClick={() => void send("APPROVE")}>
          Approve
        </button>
        <button type="button" className={`${button} border-danger/40 text-danger`} disabled={loading} onClick={() => void send("REQUEST_CHANGES")}>
          Request changes
        </button>
      </div>
    </section>
  );
}

function confirmationText(kind: Confirmation, pr: PullRequestView, method: MergeMethod) {
  switch (kind) {
    case "merge":
      return {
        title: `Merge #${pr.number}?`,
        message: `${mergeMethodLabel(method)} into ${revealHidden(pr.base.ref)}. This cannot be undone from Dravelo.`,
        label: "Merge",
      };
    case "close":
      return { title: `Close #${pr.number}?`, message: "The pull request will be closed without merging.", label: "Close PR" };
    case "reopen":
      return { title: `Reopen #${pr.number}?`, message: "The pull request will be marked open again.", label: "Reopen" };
    case "ready":
      return {
        title: `Mark #${pr.number} ready for review?`,
        message: "The draft flag will be cleared so reviewers can approve and merge.",
        label: "Ready for review",
      };
  }
}

export function PullRequestDetailView() {
  const number = useStore((s) => s.activePullNumber);
  const detailLoading = useStore((s) => s.pullDetailLoading);
  const pr = useStore((s) => s.pullDetail) as PullRequestView | null;
  const files = useStore((s) => s.pullFiles) as PrFileEntry[];
  const reviews = useStore((s) => s.pullReviews) as ReviewEntry[];
  const comments = useStore((s) => s.pullReviewComments) as ReviewCommentEntry[];
  const filesComplete = useStore((s) => s.pullFilesComplete);
  const commentsComplete = useStore((s) => s.pullCommentsComplete);
  const checks = useStore((s) => s.pullChecks) as WorkflowRunEntry[];
  const checksForHead = useStore((s) => s.pullChecksForHead);
  const selectedName = useStore((s) => s.pullSelectedFile);
  const showRaw = useStore((s) => s.pullShowRawDiff);
  const rawDiff = useStore((s) => s.pullRawDiff);
  const rawLoading = useStore((s) => s.pullRawDiffLoading);
  const loading = useStore((s) => s.loading);
  const theme = useStore((s) => s.resolvedTheme);

  const [mergeMethod, setMergeMethod] = useState<MergeMethod>("merge");
  const [confirming, setConfirming] = useState<Confirmation | null>(null);
  const [layout, setLayout] = useState<DiffLayout>("split");
  const [diverged, setDiverged] = useState<{ branch: string; suggested: string } | null>(null);
  // Choosing a file, even the one shown, closes the line comment form.
  const [formEpoch, setFormEpoch] = useState(0);
  const selectFile = (filename: string) => {
    getState().setPullSelectedFile(filename);
    setFormEpoch((n) => n + 1);
  };

  const counts = useMemo(() => {
    const m = new Map<string, number>();
    for (const c of comments) m.set(c.path, (m.get(c.path) ?? 0) + 1);
    return m;
  }, [comments]);
  const offList = useMemo(() => commentsOffTheList(files, comments), [files, comments]);
  const selected = files.find((f) => f.filename === selectedName) ?? null;
  const selectedOffList = !selected && selectedName !== null && offList.has(selectedName) ? selectedName : null;
  const shownPath = selected?.filename ?? selectedOffList;
  const fileComments = useMemo(() => (shownPath !== null ? comments.filter((c) => c.path === shownPath) : []), [comments, shownPath]);

  if (number === null) return <Centred>Select a pull request from the sidebar</Centred>;
  if (detailLoading && !pr) return <Centred>Loading pull request…</Centred>;
  if (!pr) {
    return (
      <Centred>
        <span>Could not load pull request #{number}</span>
        <button type="button" className={button} onClick={() => void dispatcher.refreshPullRequestDetail()}>
          Retry
        </button>
      </Centred>
    );
  }

  // Runs that are not on the head commit say nothing about this pull request.
  const checksRunning = checksForHead && checks.some((c) => c.status === "in_progress" || c.status === "queued");
  const mergeability = pullRequestMergeability({ state: pr.state, merged: pr.merged, draft: pr.draft, mergeable: pr.mergeable, checksRunning });
  const open = pr.state === "open" && !pr.merged;

  const checkout = async () => {
    const outcome = await dispatcher.checkoutPullRequestBranch();
    if (outcome.kind === "diverged") setDiverged({ branch: outcome.branch, suggested: outcome.suggested });
  };

  const runConfirmed = (kind: Confirmation) => {
    setConfirming(null);
    if (kind === "merge") void dispatcher.mergePullRequest({ mergeMethod });
    else if (kind === "close") void dispatcher.updatePullRequest({ state: "closed" });
    else if (kind === "reopen") void dispatcher.updatePullRequest({ state: "open" });
    else void dispatcher.updatePullRequest({ draft: false });
  };

  const confirmation = confirming ? confirmationText(confirming, pr, mergeMethod) : null;
  const missing = missingFilesNote(files.length, pr.changedFiles, filesComplete);

  return (
    <div className="flex min-h-0 flex-1 flex-col overflow-y-auto" aria-label="Pull request">
      <header className="flex flex-wrap items-start gap-x-4 gap-y-2 border-b border-border px-4 py-3">
        <div className="min-w-[16rem] flex-1">
          <div className="flex items-center gap-2">
            <button type="button" className="text-sm text-primary hover:underline" onClick={() => dispatcher.closePullRequestDetail()}>
              ← Back
            </button>
            <StateBadge pr={pr} />
          </div>
          <h1 className="mt-1 text-lg font-semibold">
            #{pr.number} <VisibleText text={pr.title} />
          </h1>
          <p className="text-xs text-muted">
            {pr.user} wants to merge{" "}
            {pr.head.label ? (
              <span className="font-mono">
                <VisibleText text={pr.head.label} />
              </span>
            ) : (
              <span className="italic">{HEAD_REPO_UNKNOWN}</span>
            )}{" "}
            into{" "}
            <span className="font-mono">
              <VisibleText text={pr.base.label} />
            </span>
          </p>
        </div>
        <div className="flex flex-wrap items-center gap-1.5">
          <span
            className={`rounded-full border px-2 py-0.5 text-xs ${mergeability.canMerge ? "border-accent text-accent" : "border-border text-muted"}`}
            title={mergeability.reason ?? undefined}
            data-testid="mergeability"
          >
            {mergeability.label}
          </span>
          {open && !pr.draft && (
            <>
              <select
                aria-label="Merge method"
                className="rounded border border-border bg-surface-elevated px-1 py-0.5 text-xs disabled:opacity-40"
                value={mergeMethod}
                disabled={loading || !mergeability.canMerge}
                onChange={(e) => setMergeMethod(e.target.value as MergeMethod)}
              >
                <option value="merge">Merge commit</option>
                <option value="squash">Squash</option>
                <option value="rebase">Rebase</option>
              </select>
              <button
                type="button"
                className={`${button} border-accent bg-accent text-white`}
                disabled={loading || !mergeability.canMerge}
                title={mergeability.reason ?? undefined}
                onClick={() => setConfirming("merge")}
              >
                Merge
              </button>
            </>
          )}
          {open && pr.draft && (
            <button type="button" className={button} disabled={loading} onClick={() => setConfirming("ready")}>
              Ready for review
            </button>
          )}
          {open ? (
            <button type="button" className={`${button} text-danger`} disabled={loading} onClick={() => setConfirming("close")}>
              Close
            </button>
          ) : (
            // GitHub refuses to reopen a merged pull request.
            !pr.merged && (
              <button type="button" className={button} disabled={loading} onClick={() => setConfirming("reopen")}>
                Reopen
              </button>
            )
          )}
          <button type="button" className={button} disabled={loading} onClick={() => void checkout()}>
            Checkout branch
          </button>
          <button type="button" className={button} onClick={() => void dispatcher.refreshPullRequestDetail()}>
            Refresh
          </button>
          <a href={pr.url} target="_blank" rel="noopener noreferrer" className={`${button} text-primary`} onClick={(e) => openOutside(e, pr.url)}>
            Open on GitHub
          </a>
        </div>
      </header>
      <LabelChips labels={pr.labels} />

      <div className="flex min-h-0 flex-1 flex-wrap gap-4 p-4">
        <div className="flex min-w-[min(36rem,100%)] flex-[3] flex-col gap-3">
          {pr.body.trim() !== "" && (
            <section aria-label="Description">
              <h3 className={sectionTitle}>Description</h3>
              <div className="max-h-40 overflow-y-auto break-words rounded border border-border p-2">
                <UntrustedMarkdown text={pr.body} />
              </div>
            </section>
          )}
          <div className="flex flex-wrap items-center gap-1 text-xs" role="group" aria-label="Diff source">
            <button
              type="button"
              className={`rounded px-2 py-0.5 ${!showRaw ? "bg-primary/20 text-primary" : "text-muted"}`}
              aria-pressed={!showRaw}
              onClick={() => void dispatcher.setPullShowRawDiff(false)}
            >
              Per-file
            </button>
            <button
              type="button"
              className={`rounded px-2 py-0.5 ${showRaw ? "bg-primary/20 text-primary" : "text-muted"}`}
              aria-pressed={showRaw}
              title="Show the full unified PR diff from GitHub"
              onClick={() => void dispatcher.setPullShowRawDiff(true)}
            >
              Raw unified
            </button>
            {!showRaw && (
              <span className="ml-auto flex gap-1" role="group" aria-label="Diff layout">
                {(["split", "unified"] as const).map((m) => (
                  <button
                    key={m}
                    type="button"
                    className={`rounded px-2 py-0.5 ${layout === m ? "bg-primary/20 text-primary" : "text-muted"}`}
                    aria-pressed={layout === m}
                    onClick={() => setLayout(m)}
                  >
                    {m === "split" ? "Split" : "Unified"}
                  </button>
                ))}
              </span>
            )}
          </div>
          {showRaw ? (
            rawLoading ? (
              <p className="text-sm text-muted">Loading unified diff…</p>
            ) : rawDiff === null || rawDiff.trim() === "" ? (
              <p className="text-sm text-muted">No unified diff available</p>
            ) : (
              <pre className="overflow-x-auto whitespace-pre rounded border border-border p-2 font-mono text-xs">{rawDiff}</pre>
            )
          ) : (
            <div className="flex min-h-[20rem] rounded border border-border">
              <FileList
                files={files}
                selected={selectedName}
                counts={counts}
                offList={offList}
                changedFiles={Math.max(files.length, pr.changedFiles ?? 0)}
                missing={missing}
                totalComments={comments.length}
                onSelect={selectFile}
              />
              <div className="min-w-0 flex-1 overflow-auto">
                {selectedOffList !== null ? (
                  <OffListComments path={selectedOffList} comments={fileComments} removed={missing === null} />
                ) : !selected ? (
                  <Centred>Select a file</Centred>
                ) : selected.patch ? (
                  <>
                    {renamedFrom(selected) && (
                      <p className="border-b border-border px-3 py-1 font-mono text-xs text-muted" data-testid="renamed-from">
                        Renamed: <VisibleText text={`${renamedFrom(selected)} → ${selected.filename}`} />
                      </p>
                    )}
                    <PullFileDiff key={formEpoch} file={selected} comments={fileComments} layout={layout} theme={theme} />
                  </>
                ) : (
                  <FileWithoutPatch file={selected} comments={fileComments} />
                )}
              </div>
            </div>
          )}
        </div>
        <aside className="flex min-w-[16rem] flex-1 flex-col gap-4">
          <ChecksSection checks={checks} forHead={checksForHead} />
          <LineCommentsSection
            file={shownPath}
            comments={fileComments}
            offList={selectedOffList !== null}
            complete={commentsComplete}
            total={comments.length}
          />
          <ReviewsSection reviews={reviews} />
          <SubmitReviewSection />
        </aside>
      </div>

      {confirming && confirmation && (
        <ConfirmDialog
          title={confirmation.title}
          message={confirmation.message}
          confirmLabel={confirmation.label}
          onConfirm={() => runConfirmed(confirming)}
          onCancel={() => setConfirming(null)}
        />
      )}
      {diverged && (
        <ConfirmDialog
          title={`Keep local branch ${revealHidden(diverged.branch)}?`}
          message={`Local branch ${revealHidden(diverged.branch)} has commits that are not in the pull request. Check out the pull request as ${revealHidden(diverged.suggested)} instead? ${revealHidden(diverged.branch)} stays as it is.`}
          confirmLabel={`Check out as ${revealHidden(diverged.suggested)}`}
          onConfirm={() => {
            const localName = diverged.suggested;
            setDiverged(null);
            void dispatcher.checkoutPullRequestBranch({ localName });
          }}
          onCancel={() => setDiverged(null)}
        />
      )}
    </div>
  );
}
