import { describe, expect, it } from "vitest";
import type { ReviewCommentEntry } from "../../../lib/github";
import {
  checkStatusSymbol,
  commentLineMap,
  commentPlaceLabel,
  insertSuggestion,
  lineTextAt,
  reviewStateLabel,
  reviewValidationError,
  suggestionFence,
  viewerPatch,
} from "../pullDetailModel";

const PATCH = [
  "@@ -10,4 +10,5 @@ function f() {",
  " keep",
  "-gone",
  "+added one",
  "+added two",
  " tail",
  "\\ No newline at end of file",
  "@@ -40 +41 @@",
  "-x",
  "+y",
].join("\r\n");

describe("lineTextAt", () => {
  it.each<[number, "LEFT" | "RIGHT", string | null]>([
    [10, "LEFT", "keep"],
    [10, "RIGHT", "keep"],
    [11, "LEFT", "gone"],
    [11, "RIGHT", "added one"],
    [12, "RIGHT", "added two"],
    [12, "LEFT", "tail"],
    [13, "RIGHT", "tail"],
    [40, "LEFT", "x"],
    [41, "RIGHT", "y"],
    // Outside every hunk, or a removed line asked for on the new side.
    [5, "RIGHT", null],
    [14, "RIGHT", null],
    [0, "RIGHT", null],
    [Number.NaN, "LEFT", null],
  ])("line %d on %s", (n, side, expected) => {
    expect(lineTextAt(PATCH, n, side)).toBe(expected);
  });

  it("counts an empty line as context and ignores lines after a broken header", () => {
    expect(lineTextAt("@@ -1,2 +1,2 @@\n\n+b", 2, "RIGHT")).toBe("b");
    expect(lineTextAt("@@ broken @@\n+a", 1, "RIGHT")).toBeNull();
  });
});

describe("suggestions", () => {
  it("fences the line once, after the text already typed", () => {
    expect(suggestionFence("const a = 1;\r\n")).toBe("```suggestion\nconst a = 1;\n```");
    const once = insertSuggestion("  Use a constant  ", "let a = 1;");
    expect(once).toBe("Use a constant\n\n```suggestion\nlet a = 1;\n```");
    expect(insertSuggestion(once, "let a = 1;")).toBe(once);
    expect(insertSuggestion("   ", "x")).toBe("```suggestion\nx\n```");
  });
});

describe("viewerPatch", () => {
  it("names the old path of a renamed file on the --- line", () => {
    const patch = viewerPatch({
      filename: "new.ts",
      previousFilename: "old.ts",
      status: "renamed",
      additions: 0,
      deletions: 0,
      changes: 0,
      patch: "@@ -1 +1 @@\n-a\n+b",
    });
    expect(patch.split("\n").slice(0, 4)).toEqual(["diff --git a/new.ts b/new.ts", "--- a/old.ts", "+++ b/new.ts", "@@ -1 +1 @@"]);
  });
});

describe("commentLineMap", () => {
  const c = (id: number, line: number | null, originalLine: number | null, side: ReviewCommentEntry["side"]): ReviewCommentEntry => ({
    id,
    user: "u",
    body: `c${id}`,
    path: "f",
    line,
    originalLine,
    side,
    createdAt: "",
    htmlUrl: "",
    inReplyToId: null,
  });
  it("keys comments by line and side, keeping list order, and leaves outdated ones out of the diff", () => {
    const map = commentLineMap([c(1, 5, 4, "RIGHT"), c(2, null, 7, "LEFT"), c(3, 5, 5, null), c(4, null, null, "RIGHT"), c(5, 5, 5, "LEFT")]);
    expect(Object.fromEntries(Object.entries(map.newFile).map(([k, v]) => [k, v.data.comments.map((x) => x.id)]))).toEqual({ 5: [1, 3] });
    expect(Object.fromEntries(Object.entries(map.oldFile).map(([k, v]) => [k, v.data.comments.map((x) => x.id)]))).toEqual({ 5: [5] });
  });

  it("marks the lines of kept line comment drafts, beside comments or alone", () => {
    const map = commentLineMap(
      [c(1, 5, 5, "RIGHT")],
      [
        { side: "RIGHT", line: 5 },
        { side: "LEFT", line: 2 },
        { side: "RIGHT", line: 0 },
      ],
    );
    expect(map.newFile["5"].data).toEqual({ comments: [c(1, 5, 5, "RIGHT")], draft: true });
    expect(map.oldFile["2"].data).toEqual({ comments: [], draft: true });
    expect(map.newFile["0"]).toBeUndefined();
  });

  it.each<[number | null, number | null, ReviewCommentEntry["side"], string]>([
    [12, 12, "RIGHT", "L12 (new)"],
    [3, 4, "LEFT", "L3 (old)"],
    [7, 7, null, "L7"],
    // GitHub's answer for a comment whose line the current diff no longer has.
    [null, 109, "RIGHT", "L109 (outdated)"],
    [null, null, "RIGHT", "file"],
  ])("places a comment with line %s, original line %s, side %s as %s", (line, original, side, label) => {
    expect(commentPlaceLabel(c(1, line, original, side))).toBe(label);
  });
});

describe("run and review texts", () => {
  it.each<[string, string | null, string]>([
    ["completed", "success", "✓"],
    ["completed", "failure", "✗"],
    ["completed", "cancelled", "⊘"],
    ["completed", "skipped", "skipped"],
    ["completed", null, "done"],
    ["in_progress", null, "…"],
    ["queued", null, "…"],
    ["waiting", null, "waiting"],
  ])("%s/%s → %s", (status, conclusion, symbol) => {
    expect(checkStatusSymbol(status, conclusion)).toBe(symbol);
  });

  it("labels review states in any case and passes unknown ones through", () => {
    expect(["approved", "CHANGES_REQUESTED", "Commented", "DISMISSED", "pending", "WEIRD"].map(reviewStateLabel)).toEqual([
      "Approved",
      "Changes requested",
      "Commented",
      "Dismissed",
      "Pending",
      "WEIRD",
    ]);
  });
});

describe("review validation mirrors the host", () => {
  const line = { body: "x", side: "RIGHT", line: 3 };
  it.each<[string, string | undefined, Array<{ body: string; side: string; line: number }>, string | null]>([
    ["APPROVE", undefined, [], null],
    ["approve", "", [], null],
    ["COMMENT", "  ", [], "A review body is required for Comment and Request changes"],
    ["REQUEST_CHANGES", undefined, [], "A review body is required for Comment and Request changes"],
    ["COMMENT", undefined, [line], null],
    ["COMMENT", "x", [{ ...line, body: " " }], "Line comments require a non-empty body"],
    ["COMMENT", "x", [{ ...line, side: "middle" }], "Line comment side must be LEFT or RIGHT"],
    ["COMMENT", "x", [{ ...line, line: 0 }], "Line comment line must be a positive number"],
    ["MERGE", "x", [], "Review event must be APPROVE, REQUEST_CHANGES, or COMMENT"],
  ])("%s with body %j", (event, body, comments, expected) => {
    expect(reviewValidationError(event, body, comments)).toBe(expected);
  });
});
