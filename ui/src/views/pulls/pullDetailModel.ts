// What the pull request detail view derives from the host's records: the viewer's
// patch of a changed file, where line comments sit, the short texts of runs and
// reviews, the line text a suggestion starts from, and the checks the host applies
// to a review before sending it.

import type { PrFileEntry, ReviewCommentEntry } from "../../lib/github";

/** The unified patch the diff viewer draws for one changed file. */
export function viewerPatch(file: PrFileEntry): string {
  const header = [
    `diff --git a/${file.filename} b/${file.filename}`,
    `--- a/${file.previousFilename || file.filename}`,
    `+++ b/${file.filename}`,
  ].join("\n");
  return `${header}\n${file.patch ?? ""}`;
}

/** GitHub lists at most this many files of a pull request. */
export const GITHUB_FILE_LIST_LIMIT = 3000;

/** The old name of a file the pull request moves, or null when it keeps its name. */
export function renamedFrom(file: PrFileEntry): string | null {
  const old = file.previousFilename;
  return old && old !== file.filename ? old : null;
}

/** A file moved without a change to its content: GitHub gives it no patch. */
export function isPureRename(file: PrFileEntry): boolean {
  return renamedFrom(file) !== null && !file.patch && file.changes === 0;
}

/**
 * What the file list says about files it does not show: null when it shows them
 * all. `changedFiles` is GitHub's count of the pull request's files, `complete`
 * whether the host read every page GitHub offered.
 */
export function missingFilesNote(listed: number, changedFiles: number | null | undefined, complete: boolean): string | null {
  const total = typeof changedFiles === "number" ? changedFiles : null;
  if (total !== null && total > listed) {
    const why = listed >= GITHUB_FILE_LIST_LIMIT ? ` (GitHub lists at most ${GITHUB_FILE_LIST_LIMIT.toLocaleString("en-US")})` : "";
    return `Showing ${listed.toLocaleString("en-US")} of ${total.toLocaleString("en-US")} files${why}. Open on GitHub to review the others.`;
  }
  if (!complete) return `Showing the first ${listed.toLocaleString("en-US")} files: the rest were too many to load. Open on GitHub to review them.`;
  return null;
}

/** The review comments on paths that are not among the listed files, by path in list order. */
export function commentsOffTheList(files: readonly PrFileEntry[], comments: readonly ReviewCommentEntry[]): Map<string, ReviewCommentEntry[]> {
  const listed = new Set(files.map((f) => f.filename));
  const out = new Map<string, ReviewCommentEntry[]>();
  for (const c of comments) {
    if (listed.has(c.path)) continue;
    const list = out.get(c.path);
    if (list) list.push(c);
    else out.set(c.path, [c]);
  }
  return out;
}

/** Where a comment on a file no longer in the pull request was written: "original line 12", or "file". */
export function originalPlaceLabel(c: Pick<ReviewCommentEntry, "line" | "originalLine">): string {
  const line = c.originalLine ?? c.line;
  return line !== null && line !== undefined ? `original line ${line}` : "file";
}

/** Shown where a pull request's head repository was deleted and GitHub names no head. */
export const HEAD_REPO_UNKNOWN = "an unknown repository (deleted)";

/**
 * An outdated comment: GitHub no longer places it on the current diff (its line is
 * null) and only knows the line it was written on.
 */
export function isOutdatedComment(c: Pick<ReviewCommentEntry, "line">): boolean {
  return c.line === null || c.line === undefined;
}

/**
 * Where a comment is, as the line comments list shows it: "L12 (new)", "L3 (old)",
 * "L109 (outdated)" for one written on a line the current diff no longer has, and
 * "file" for one on the whole file.
 */
export function commentPlaceLabel(c: Pick<ReviewCommentEntry, "line" | "originalLine" | "side">): string {
  if (isOutdatedComment(c)) return c.originalLine !== null && c.originalLine !== undefined ? `L${c.originalLine} (outdated)` : "file";
  return `L${c.line}${c.side === "LEFT" ? " (old)" : c.side === "RIGHT" ? " (new)" : ""}`;
}

/** What is drawn under one line of the diff: its comments, and whether a kept line comment draft sits there. */
export interface LineExtra {
  comments: ReviewCommentEntry[];
  draft: boolean;
}

export interface CommentLineMap {
  oldFile: Record<string, { data: LineExtra }>;
  newFile: Record<string, { data: LineExtra }>;
}

/**
 * The comments of one file keyed by line number and side, in list order: a comment
 * sits at its line, on the old side when its side is LEFT and on the new side
 * otherwise. An outdated comment (no current line) sits nowhere in the diff: its
 * original line belongs to an older version of the file. Line comment drafts of
 * the file mark their lines in the same way.
 */
export function commentLineMap(comments: readonly ReviewCommentEntry[], drafts: ReadonlyArray<{ side: string; line: number }> = []): CommentLineMap {
  const map: CommentLineMap = { oldFile: {}, newFile: {} };
  const at = (side: string | null, line: number) =>
    ((side === "LEFT" ? map.oldFile : map.newFile)[String(line)] ??= { data: { comments: [], draft: false } }).data;
  for (const c of comments) {
    if (isOutdatedComment(c)) continue;
    at(c.side, c.line as number).comments.push(c);
  }
  for (const d of drafts) if (Number.isInteger(d.line) && d.line > 0) at(d.side, d.line).draft = true;
  return map;
}

export function checkStatusSymbol(status: string, conclusion: string | null): string {
  if (status === "completed") {
    if (conclusion === "success") return "✓";
    if (conclusion === "failure") return "✗";
    if (conclusion === "cancelled") return "⊘";
    return conclusion || "done";
  }
  if (status === "in_progress" || status === "queued") return "…";
  return status;
}

export function commentSideLabel(side: string | null | undefined): string {
  if (side === "LEFT") return "old";
  if (side === "RIGHT") return "new";
  return "";
}

const REVIEW_STATES: Record<string, string> = {
  APPROVED: "Approved",
  CHANGES_REQUESTED: "Changes requested",
  COMMENTED: "Commented",
  DISMISSED: "Dismissed",
  PENDING: "Pending",
};

export function reviewStateLabel(state: string): string {
  return REVIEW_STATES[state.toUpperCase()] ?? state;
}

const HUNK_HEADER = /^@@\s+-(\d+)(?:,\d+)?\s+\+(\d+)(?:,\d+)?\s*@@/;

/**
 * The text of line `n` on one side of a patch (without its leading mark), or null
 * when that line is not shown in any hunk. The new side sees added and context
 * lines, the old side removed and context lines.
 */
export function lineTextAt(patch: string, n: number, side: "LEFT" | "RIGHT"): string | null {
  if (!Number.isFinite(n) || n < 1) return null;
  let oldLine = 0;
  let newLine = 0;
  let inHunk = false;
  for (const line of patch.replace(/\r\n/g, "\n").split("\n")) {
    if (line.startsWith("@@")) {
      const m = HUNK_HEADER.exec(line);
      inHunk = m !== null;
      if (m) {
        oldLine = Number(m[1]);
        newLine = Number(m[2]);
      }
      continue;
    }
    if (!inHunk || line.startsWith("\\")) continue;
    if (line === "" || line.startsWith(" ")) {
      if ((side === "LEFT" && oldLine === n) || (side === "RIGHT" && newLine === n)) return line.slice(1);
      oldLine++;
      newLine++;
    } else if (line.startsWith("-")) {
      if (side === "LEFT" && oldLine === n) return line.slice(1);
      oldLine++;
    } else if (line.startsWith("+")) {
      if (side === "RIGHT" && newLine === n) return line.slice(1);
      newLine++;
    }
  }
  return null;
}

export function suggestionFence(text: string): string {
  const body = text.replace(/\r\n/g, "\n").replace(/\n$/, "");
  return ["```suggestion", body, "```"].join("\n");
}

/** Adds a suggested-change fence seeded with the line's text, once. */
export function insertSuggestion(body: string, lineText: string): string {
  if (/```suggestion\b/.test(body)) return body;
  const fence = suggestionFence(lineText);
  return body.trim() === "" ? fence : `${body.trim()}\n\n${fence}`;
}

export type ReviewEvent = "COMMENT" | "APPROVE" | "REQUEST_CHANGES";

/**
 * Why the host would refuse this review, in the host's own words, or null when it
 * would take it.
 */
export function reviewValidationError(
  event: string,
  body: string | undefined,
  comments: ReadonlyArray<{ body: string; side: string; line: number }> = [],
): string | null {
  const e = event.toUpperCase();
  if (e !== "APPROVE" && e !== "REQUEST_CHANGES" && e !== "COMMENT") return "Review event must be APPROVE, REQUEST_CHANGES, or COMMENT";
  for (const c of comments) {
    if (c.body.trim() === "") return "Line comments require a non-empty body";
    const side = c.side.toUpperCase();
    if (side !== "LEFT" && side !== "RIGHT") return "Line comment side must be LEFT or RIGHT";
    if (!(c.line > 0)) return "Line comment line must be a positive number";
  }
  if ((e === "COMMENT" || e === "REQUEST_CHANGES") && (body ?? "").trim() === "" && comments.length === 0)
    return "A review body is required for Comment and Request changes";
  return null;
}
