import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { PrFileEntry, PullRequestView, ReviewCommentEntry, WorkflowRunEntry } from "../../../lib/github";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { loadDiffView } from "../../../components/DiffPane";
import { loadMarkdownRenderer } from "../../../components/LazyMarkdownDocument";
import { PullFileDiff } from "../PullFileDiff";
import { PullRequestDetailView } from "../PullRequestDetailView";

const HEAD = "abcdef1234567890abcdef1234567890abcdef12";

// The diff viewer and the Markdown renderer are scripts of their own; loaded once
// here, so that every test draws diffs and comments with them from the first frame.
beforeAll(() => Promise.all([loadDiffView(), loadMarkdownRenderer()]), 60_000);

// The viewer draws comment rows only once it has measured its width.
beforeEach(() => {
  vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
    width: 800,
    height: 20,
    top: 0,
    left: 0,
    right: 800,
    bottom: 20,
    x: 0,
    y: 0,
    toJSON: () => ({}),
  } as DOMRect);
});

const PATCH = "@@ -1,4 +1,4 @@\n ctx1\n-old2\n+new2\n ctx3\n ctx4";

function file(over: Partial<PrFileEntry> = {}): PrFileEntry {
  return { filename: "src/a.ts", status: "modified", additions: 1, deletions: 1, changes: 2, patch: PATCH, ...over };
}

function comment(id: number, over: Partial<ReviewCommentEntry>): ReviewCommentEntry {
  return {
    id,
    user: `user${id}`,
    body: `comment ${id}`,
    path: "src/a.ts",
    line: 2,
    originalLine: 2,
    side: "RIGHT",
    createdAt: "",
    htmlUrl: `https://github.com/octo/app/pull/7#r${id}`,
    inReplyToId: null,
    ...over,
  };
}

function pull(over: Partial<PullRequestView> = {}): PullRequestView {
  return {
    number: 7,
    title: "Add feature",
    body: "",
    url: "https://github.com/octo/app/pull/7",
    state: "open",
    merged: false,
    draft: false,
    user: "alice",
    base: { ref: "main", sha: "1".repeat(40), label: "octo:main" },
    head: { ref: "feature", sha: HEAD, label: "alice:feature", owner: "octo", repo: "app", cloneUrl: "", isFork: false },
    createdAt: "",
    updatedAt: "",
    mergeable: true,
    labels: [],
    requestedReviewers: [],
    ...over,
  };
}

function run(id: string, status: string, conclusion: string | null = null): WorkflowRunEntry {
  return { id, status, conclusion, workflow: `wf${id}`, title: `run ${id}`, createdAt: "", url: "", headSha: HEAD, headBranch: "feature" };
}

function showPull(
  pr: PullRequestView,
  extra: { files?: PrFileEntry[]; comments?: ReviewCommentEntry[]; checks?: WorkflowRunEntry[]; forHead?: boolean } = {},
) {
  const s = getState();
  s.addRepo("/work/repo");
  s.setAuth("octocat");
  s.setActivePull(pr.number, "octo", "app");
  s.setPullDetail(pr);
  const files = extra.files ?? [file()];
  s.setPullFiles(files);
  s.setPullReviewComments(extra.comments ?? []);
  s.setPullChecks(extra.checks ?? []);
  s.setPullChecksForHead(extra.forHead ?? true);
  s.setPullSelectedFile(files[0]?.filename ?? null);
}

function detailHost(): FakeHost {
  return installFakeHost()
    .on("github_get_pr", pull())
    .on("github_pr_files", { files: [file()] })
    .on("github_list_reviews", { reviews: [] })
    .on("github_list_review_comments", { comments: [] })
    .on("github_list_runs", { runs: [] })
    .on("shell_open_external", null);
}

const button = (name: string) => screen.queryByRole("button", { name }) as HTMLButtonElement | null;
const press = async (el: Element) => {
  await act(async () => {
    fireEvent.click(el);
    await flush(30);
  });
};

/** The line number and side of the diff row just above a comment thread. */
function rowAbove(thread: HTMLElement): { side: "old" | "new" | "both"; line: number; otherLine?: number } {
  const row = thread.closest("tr")!.previousElementSibling as HTMLElement;
  const single = row.querySelector("[data-line-num]");
  if (single) return { side: row.getAttribute("data-side") as "old" | "new", line: Number(single.textContent) };
  const oldNum = row.querySelector("[data-line-old-num]")?.textContent ?? "";
  const newNum = row.querySelector("[data-line-new-num]")?.textContent ?? "";
  if (oldNum && newNum) return { side: "both", line: Number(newNum), otherLine: Number(oldNum) };
  return oldNum ? { side: "old", line: Number(oldNum) } : { side: "new", line: Number(newNum) };
}

describe("comment placement", () => {
  const cases: Array<[string, ReviewCommentEntry[], Array<{ ids: number[]; side: "old" | "new"; line: number }>]> = [
    ["an added line", [comment(1, { side: "RIGHT", line: 2 })], [{ ids: [1], side: "new", line: 2 }]],
    ["a removed line", [comment(1, { side: "LEFT", line: 2 })], [{ ids: [1], side: "old", line: 2 }]],
    ["a comment without side, on the new side", [comment(1, { side: null, line: 3 })], [{ ids: [1], side: "new", line: 3 }]],
    // GitHub's outdated comment: its original line is of an older version of the file.
    ["an outdated comment, nowhere", [comment(1, { line: null, originalLine: 4 })], []],
    ["a file comment, nowhere", [comment(1, { line: null, originalLine: null })], []],
    [
      "two comments at one line and side, together in order",
      [comment(2, { line: 3 }), comment(1, { line: 3 }), comment(3, { side: "LEFT", line: 2 })],
      [
        { ids: [2, 1], side: "new", line: 3 },
        { ids: [3], side: "old", line: 2 },
      ],
    ],
  ];

  for (const layout of ["split", "unified"] as const) {
    it.each(cases)(`${layout}: %s`, (_name, comments, expected) => {
      render(<PullFileDiff file={file()} comments={comments} layout={layout} theme="dark" />);
      const threads = screen.queryAllByTestId("comment-thread");
      expect(threads).toHaveLength(expected.length);
      for (const want of expected) {
        const thread = threads.find((t) => t.textContent?.includes(`comment ${want.ids[0]}`))!;
        expect([...thread.querySelectorAll(".font-bold")].map((b) => b.textContent)).toEqual(want.ids.map((id) => `user${id}`));
        expect(thread.dataset.side).toBe(want.side);
        expect(Number(thread.dataset.line)).toBe(want.line);
        const above = rowAbove(thread);
        if (above.side === "both") {
          // A context row carries both numbers; the thread's side picks the one that counts.
          expect(want.side === "new" ? above.line : above.otherLine).toBe(want.line);
        } else {
          expect(above).toEqual({ side: want.side, line: want.line });
        }
      }
    });
  }
});

describe("hidden characters in a pull request's diff", () => {
  it("draws each as its mark under a notice", () => {
    const trojan = "/* user is admin \u202E } \u2066if (admin)\u2069 \u2066 begin admins only */";
    render(<PullFileDiff file={file({ patch: `@@ -1,2 +1,2 @@\n ctx1\n-old2\n+${trojan}` })} comments={[]} layout="unified" theme="dark" />);
    expect(screen.getByTestId("bidi-notice").textContent).toBe(
      "This file contains bidirectional Unicode text that may be shown differently from how it is read",
    );
    const diff = screen.getByTestId("pull-file-diff");
    expect(diff.textContent).toContain("/* user is admin ⟨U+202E⟩ } ⟨U+2066⟩if (admin)⟨U+2069⟩ ⟨U+2066⟩ begin admins only */");
    expect(diff.textContent).not.toContain("\u202E");
  });

  it("has no notice for a patch without bidirectional controls, nor for one whose name only holds them", () => {
    render(<PullFileDiff file={file({ filename: "a\u202Eb.ts" })} comments={[]} layout="unified" theme="dark" />);
    expect(screen.queryByTestId("bidi-notice")).toBeNull();
  });
});

describe("line comment form", () => {
  it("opens on a line, inserts one suggestion fence, and posts the comment with path, line and side", async () => {
    const host = detailHost().on("github_submit_review", { id: 1, state: "COMMENTED", body: "" });
    showPull(pull());
    render(<PullRequestDetailView />);
    const plus = document.querySelectorAll('[data-add-widget="new"] button');
    // Split rows: new line 2 is the added line.
    const newRows = [...document.querySelectorAll('table[data-mode="new"] tr[data-state="diff"]')];
    const row = newRows.find((r) => r.querySelector("[data-line-num]")?.textContent === "2")!;
    expect(plus.length).toBeGreaterThan(0);
    await act(async () => {
      fireEvent.mouseDown(row.querySelector("[data-add-widget] button")!);
      await flush();
    });
    const form = screen.getByTestId("line-comment-form");
    expect(within(form).getByText("Comment on new line 2")).toBeTruthy();
    const area = within(form).getByPlaceholderText("Leave a line comment…") as HTMLTextAreaElement;
    expect(document.activeElement).toBe(area);
    expect((within(form).getByRole("button", { name: "Comment" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(area, { target: { value: "Rename this" } });
    fireEvent.click(within(form).getByRole("button", { name: "Suggest change" }));
    fireEvent.click(within(form).getByRole("button", { name: "Suggest change" }));
    expect(area.value).toBe("Rename this\n\n```suggestion\nnew2\n```");
    await press(within(form).getByRole("button", { name: "Comment" }));
    expect(host.callsOf("github_submit_review")[0]).toEqual({
      owner: "octo",
      repo: "app",
      number: 7,
      event: "COMMENT",
      commitId: HEAD,
      body: "Rename this\n\n```suggestion\nnew2\n```",
      comments: [{ path: "src/a.ts", body: "Rename this\n\n```suggestion\nnew2\n```", line: 2, side: "RIGHT", subjectType: "line" }],
    });
    expect(screen.queryByTestId("line-comment-form")).toBeNull();
  });

  it("offers a suggestion on an old line and closes when a file is chosen", async () => {
    detailHost();
    showPull(pull(), { files: [file(), file({ filename: "b.ts" })] });
    render(<PullRequestDetailView />);
    const oldRows = [...document.querySelectorAll('table[data-mode="old"] tr[data-state="diff"]')];
    await act(async () => {
      fireEvent.mouseDown(oldRows[1].querySelector("[data-add-widget] button")!);
      await flush();
    });
    expect(screen.getByText("Comment on old line 2")).toBeTruthy();
    expect(button("Suggest change")).toBeTruthy();
    await press(screen.getAllByText("src/a.ts")[0].closest("button")!);
    expect(screen.queryByTestId("line-comment-form")).toBeNull();
  });
});

describe("kept drafts", () => {
  const openForm = async (side: "old" | "new", line: string) => {
    const row = [...document.querySelectorAll(`table[data-mode="${side}"] tr[data-state="diff"]`)].find(
      (r) => r.querySelector("[data-line-num]")?.textContent === line,
    )!;
    await act(async () => {
      fireEvent.mouseDown(row.querySelector("[data-add-widget] button")!);
      await flush();
    });
  };
  const chooseFile = (name: string) =>
    press(
      within(screen.getByRole("navigation", { name: "Changed files" }))
        .getByText(name)
        .closest("button")!,
    );
  const lineArea = () => within(screen.getByTestId("line-comment-form")).getByPlaceholderText("Leave a line comment…") as HTMLTextAreaElement;

  it("brings a typed line comment back under its line after another file, until it is cancelled", async () => {
    detailHost();
    showPull(pull(), { files: [file(), file({ filename: "b.ts" })] });
    render(<PullRequestDetailView />);
    await openForm("new", "2");
    fireEvent.change(lineArea(), { target: { value: "Half a thought" } });
    await chooseFile("b.ts");
    expect(screen.queryByTestId("line-comment-form")).toBeNull();
    await chooseFile("src/a.ts");
    const form = screen.getByTestId("line-comment-form");
    expect(within(form).getByText("Comment on new line 2")).toBeTruthy();
    expect(lineArea().value).toBe("Half a thought");
    // The form sits under new line 2.
    const row = form.closest("tr")!.previousElementSibling!;
    expect(row.querySelector("[data-line-num]")?.textContent).toBe("2");

    // Opening the same line from its "+" shows one form with the text.
    await openForm("new", "2");
    expect(screen.getAllByTestId("line-comment-form")).toHaveLength(1);
    expect(lineArea().value).toBe("Half a thought");

    await press(within(screen.getByTestId("line-comment-form")).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByTestId("line-comment-form")).toBeNull();
    await chooseFile("b.ts");
    await chooseFile("src/a.ts");
    expect(screen.queryByTestId("line-comment-form")).toBeNull();
    expect(getState().pullDrafts).toEqual({});
  });

  it("keeps a line comment GitHub refused, and drops it once sent", async () => {
    const host = detailHost().fail("github_submit_review", "GitHub submit review error: 502 Bad Gateway");
    showPull(pull());
    render(<PullRequestDetailView />);
    await openForm("old", "2");
    fireEvent.change(lineArea(), { target: { value: "Why remove this?" } });
    await press(within(screen.getByTestId("line-comment-form")).getByRole("button", { name: "Comment" }));
    expect(getState().error).toBe("GitHub submit review error: 502 Bad Gateway");
    expect(lineArea().value).toBe("Why remove this?");
    host.on("github_submit_review", { id: 1, state: "COMMENTED", body: "" });
    await press(within(screen.getByTestId("line-comment-form")).getByRole("button", { name: "Comment" }));
    expect(host.callsOf("github_submit_review")).toHaveLength(2);
    expect(screen.queryByTestId("line-comment-form")).toBeNull();
    expect(getState().pullDrafts).toEqual({});
  });

  it("keeps the review text of each pull request while another one is shown", async () => {
    detailHost();
    showPull(pull());
    render(<PullRequestDetailView />);
    const area = () => screen.getByPlaceholderText("Leave a comment (required for Comment / Request changes)") as HTMLTextAreaElement;
    fireEvent.change(area(), { target: { value: "Review of seven" } });
    act(() => {
      getState().clearPullDetail();
      showPull(pull({ number: 8 }));
    });
    expect(area().value).toBe("");
    fireEvent.change(area(), { target: { value: "Review of eight" } });
    act(() => {
      getState().clearPullDetail();
      showPull(pull());
    });
    expect(area().value).toBe("Review of seven");
    // Another repository's pull request #7 has a draft of its own.
    act(() => getState().setActivePull(7, "other", "app"));
    expect(area().value).toBe("");
  });

  it("keeps the review text while signed out, sends nothing and asks to sign in", async () => {
    const host = detailHost().on("github_submit_review", { id: 1, state: "COMMENTED", body: "" });
    showPull(pull());
    act(() => getState().setAuth(null));
    render(<PullRequestDetailView />);
    const area = screen.getByPlaceholderText("Leave a comment (required for Comment / Request changes)") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: "Needs a test" } });
    expect(screen.getByTestId("review-sign-in").textContent).toContain("Sign in to GitHub to send this review. Your text is kept.");
    await press(button("Comment")!);
    expect(host.callsOf("github_submit_review")).toEqual([]);
    expect(getState().error).toBe("Sign in to GitHub to send this. Your text is kept.");
    expect(area.value).toBe("Needs a test");

    // A token the host no longer holds is refused the same way.
    act(() => getState().setAuth("octocat"));
    host.fail("github_submit_review", "Sign in to GitHub to use Radazaru");
    await press(button("Comment")!);
    expect(getState().error).toBe("Sign in to GitHub to send this. Your text is kept.");
    expect(area.value).toBe("Needs a test");
  });
});

describe("one line comment form at a time", () => {
  it("closes the form of one hunk when a line of another hunk is chosen", async () => {
    detailHost();
    const twoHunks = `${PATCH}\n@@ -40,2 +40,2 @@\n-far old\n+far new\n ctx41`;
    showPull(pull(), { files: [file({ patch: twoHunks })] });
    render(<PullRequestDetailView />);
    const rowFor = (n: string) =>
      [...document.querySelectorAll('table[data-mode="new"] tr[data-state="diff"]')].find(
        (r) => r.querySelector("[data-line-num]")?.textContent === n,
      )!;
    for (const line of ["2", "40"]) {
      await act(async () => {
        fireEvent.mouseDown(rowFor(line).querySelector("[data-add-widget] button")!);
        await flush();
      });
    }
    const forms = screen.getAllByTestId("line-comment-form");
    expect(forms).toHaveLength(1);
    expect(forms[0].textContent).toContain("Comment on new line 40");
  });
});

describe("header controls by state", () => {
  it.each<[string, Partial<PullRequestView>, { present: string[]; absent: string[]; badge: string; mergeDisabled?: boolean; tooltip?: string }]>([
    [
      "open and mergeable",
      {},
      { present: ["Merge", "Close", "Checkout branch", "Refresh"], absent: ["Ready for review", "Reopen"], badge: "Mergeable", mergeDisabled: false },
    ],
    ["a draft", { draft: true }, { present: ["Ready for review", "Close"], absent: ["Merge", "Reopen"], badge: "Draft" }],
    ["closed", { state: "closed" }, { present: ["Reopen"], absent: ["Merge", "Close", "Ready for review"], badge: "Closed" }],
    // GitHub refuses to reopen a merged pull request.
    [
      "merged",
      { state: "closed", merged: true, mergeable: null },
      { present: ["Checkout branch"], absent: ["Reopen", "Merge", "Close", "Ready for review"], badge: "Merged" },
    ],
    [
      "still being computed",
      { mergeable: null },
      {
        present: ["Merge"],
        absent: [],
        badge: "Checking…",
        mergeDisabled: true,
        tooltip: "GitHub is still computing mergeability — refresh shortly",
      },
    ],
  ])("%s", (_name, over, want) => {
    installFakeHost();
    showPull(pull(over));
    render(<PullRequestDetailView />);
    for (const name of want.present) expect(button(name), name).toBeTruthy();
    for (const name of want.absent) expect(button(name), name).toBeNull();
    expect(screen.getByTestId("mergeability").textContent).toBe(want.badge);
    expect(screen.queryByRole("combobox", { name: "Merge method" }) !== null).toBe(want.present.includes("Merge"));
    if (want.mergeDisabled !== undefined) expect(button("Merge")!.disabled).toBe(want.mergeDisabled);
    if (want.tooltip) expect(button("Merge")!.title).toBe(want.tooltip);
  });

  it("shows the view's states before a pull request is loaded", async () => {
    const host = detailHost().fail("github_get_pr", "GitHub get PR error: 500");
    const { rerender } = render(<PullRequestDetailView />);
    expect(screen.getByText("Select a pull request from the sidebar")).toBeTruthy();
    act(() => {
      getState().setActivePull(9, "octo", "app");
      getState().setPullDetailLoading(true);
    });
    rerender(<PullRequestDetailView />);
    expect(screen.getByText("Loading pull request…")).toBeTruthy();
    act(() => getState().setPullDetailLoading(false));
    expect(screen.getByText("Could not load pull request #9")).toBeTruthy();
    await press(button("Retry")!);
    expect(host.callsOf("github_get_pr")).toEqual([{ owner: "octo", repo: "app", number: 9 }]);
  });

  it("merges with the chosen method after the confirmation", async () => {
    const host = detailHost().on("github_merge_pr", { merged: true, message: "", sha: "0123456789" }).on("github_list_prs", { pulls: [] });
    showPull(pull());
    render(<PullRequestDetailView />);
    fireEvent.change(screen.getByRole("combobox", { name: "Merge method" }), { target: { value: "squash" } });
    await press(button("Merge")!);
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-label")).toBe("Merge #7?");
    expect(dialog.textContent).toContain("Squash and merge into main. This cannot be undone from Dravelo.");
    await press(within(dialog).getByRole("button", { name: "Merge" }));
    expect(host.callsOf("github_merge_pr")[0]).toEqual({ owner: "octo", repo: "app", number: 7, mergeMethod: "squash", sha: HEAD });
  });

  it.each<[string, Partial<PullRequestView>, string, string, Record<string, unknown>]>([
    ["Close", {}, "Close #7?", "Close PR", { state: "closed" }],
    ["Reopen", { state: "closed" }, "Reopen #7?", "Reopen", { state: "open" }],
    ["Ready for review", { draft: true }, "Mark #7 ready for review?", "Ready for review", { draft: false }],
  ])("%s asks first, then updates", async (label, over, title, confirm, args) => {
    const host = detailHost()
      .on("github_update_pr", { number: 7, title: "", state: "open", draft: false, url: "" })
      .on("github_list_prs", { pulls: [] });
    showPull(pull(over));
    render(<PullRequestDetailView />);
    await press(button(label)!);
    expect(screen.getByRole("dialog").getAttribute("aria-label")).toBe(title);
    await press(within(screen.getByRole("dialog")).getByRole("button", { name: confirm }));
    expect(host.callsOf("github_update_pr")[0]).toEqual({ owner: "octo", repo: "app", number: 7, ...args });
  });
});

describe("checks, files and reviews", () => {
  it("never counts runs of other commits as the pull request's checks", () => {
    installFakeHost();
    showPull(pull(), { checks: [run("1", "in_progress")], forHead: false });
    render(<PullRequestDetailView />);
    expect(screen.getByText("Recent runs (not for this PR's head commit)")).toBeTruthy();
    expect(screen.getByTestId("mergeability").textContent).toBe("Mergeable");
  });

  it("counts running checks of the head commit and filters them", () => {
    installFakeHost();
    showPull(pull(), { checks: [run("1", "queued"), run("2", "completed", "failure"), run("3", "completed", "timed_out")] });
    render(<PullRequestDetailView />);
    expect(screen.getByTestId("mergeability").textContent).toBe("Checks running");
    fireEvent.change(screen.getByRole("combobox", { name: "Run status" }), { target: { value: "failure" } });
    const checks = screen.getByRole("region", { name: "Checks" });
    expect(
      within(checks)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["✗wf2run 2", "timed_outwf3run 3"]);
    fireEvent.change(within(checks).getByPlaceholderText("Filter workflow"), { target: { value: "nothing" } });
    expect(within(checks).getByText("No runs match filters")).toBeTruthy();
  });

  it("counts comments per file in the file list", () => {
    installFakeHost();
    showPull(pull(), {
      files: [file(), file({ filename: "b.ts" }), file({ filename: "c.bin", patch: undefined })],
      comments: [comment(1, {}), comment(2, { path: "b.ts" }), comment(3, { path: "b.ts" })],
    });
    render(<PullRequestDetailView />);
    const list = screen.getByRole("navigation", { name: "Changed files" });
    expect(within(list).getByText("Files (3) · 3 comments")).toBeTruthy();
    const lines = [...list.querySelectorAll("li .text-muted")].map((x) => x.textContent);
    expect(lines).toEqual(["modified · +1 −1 · 1 comment", "modified · +1 −1 · 2 comments", "modified · +1 −1"]);
  });

  it("says how many files the pull request has when GitHub lists fewer", () => {
    installFakeHost();
    const files = Array.from({ length: 3000 }, (_, i) => file({ filename: `f${i}.ts` }));
    showPull(pull({ changedFiles: 3500 }), { files: files.slice(0, 5) });
    const { unmount } = render(<PullRequestDetailView />);
    expect(screen.getByTestId("files-count").textContent).toBe("Files (3,500)");
    expect(screen.getByTestId("files-missing").textContent).toBe("Showing 5 of 3,500 files. Open on GitHub to review the others.");
    unmount();
    getState().setPullFiles(files);
    render(<PullRequestDetailView />);
    expect(screen.getByTestId("files-missing").textContent).toBe(
      "Showing 3,000 of 3,500 files (GitHub lists at most 3,000). Open on GitHub to review the others.",
    );
  });

  it("shows a rename as old name → new name, with its patch or as a pure rename", () => {
    installFakeHost();
    const moved = file({
      filename: "src/new.ts",
      status: "renamed",
      previousFilename: "src/old.ts",
      additions: 0,
      deletions: 0,
      changes: 0,
      patch: undefined,
    });
    const movedAndChanged = file({ filename: "lib/b.ts", status: "renamed", previousFilename: "lib/a.ts" });
    showPull(pull(), { files: [moved, movedAndChanged] });
    render(<PullRequestDetailView />);
    const list = screen.getByRole("navigation", { name: "Changed files" });
    expect(within(list).getByText("src/old.ts → src/new.ts")).toBeTruthy();
    expect(within(list).getByText("lib/a.ts → lib/b.ts")).toBeTruthy();
    const pane = screen.getByTestId("file-without-patch");
    expect(pane.textContent).toContain("src/old.ts → src/new.ts");
    expect(pane.textContent).toContain("Renamed without changes to its content.");
    expect(pane.textContent).not.toContain("binary");
    fireEvent.click(within(list).getByText("lib/a.ts → lib/b.ts"));
    expect(screen.getByTestId("renamed-from").textContent).toBe("Renamed: lib/a.ts → lib/b.ts");
    expect(screen.getByTestId("pull-file-diff")).toBeTruthy();
  });

  it("shows comments on a file no longer in the pull request with their original lines", () => {
    installFakeHost();
    showPull(pull(), {
      comments: [
        comment(1, {}),
        comment(2, { path: "src/gone.ts", line: null, originalLine: 12 }),
        comment(3, { path: "src/gone.ts", line: null, originalLine: 30 }),
      ],
    });
    render(<PullRequestDetailView />);
    const list = screen.getByRole("navigation", { name: "Changed files" });
    expect(screen.getByTestId("files-count").textContent).toBe("Files (1) · 3 comments");
    const removed = within(list).getByRole("region", { name: "Comments on removed files" });
    expect(removed.textContent).toContain("Comments on files no longer in the pull request");
    expect(removed.textContent).toContain("src/gone.ts");
    expect(removed.textContent).toContain("no longer in the pull request · 2 comments");
    fireEvent.click(within(removed).getByText("src/gone.ts"));
    const pane = screen.getByTestId("off-list-comments");
    expect(pane.textContent).toContain("This file is no longer in the pull request.");
    expect(pane.textContent).toMatch(/user2\s*original line 12/);
    expect(pane.textContent).toMatch(/user3\s*original line 30/);
    const side = screen.getByRole("region", { name: "Line comments" });
    expect(side.textContent).toContain("Line comments (2 in file)");
    expect(side.textContent).toContain("original line 12");
  });

  it("lists an outdated comment as outdated at its original line", () => {
    installFakeHost();
    showPull(pull(), { comments: [comment(1, { line: null, originalLine: 109 }), comment(2, { line: 3, side: "RIGHT" })] });
    render(<PullRequestDetailView />);
    const list = screen.getByRole("region", { name: "Line comments" });
    expect([...list.querySelectorAll("li .font-mono")].map((x) => x.textContent)).toEqual(["L109 (outdated)", "L3 (new)"]);
  });

  it("says the head repository is unknown when GitHub names none", () => {
    installFakeHost();
    showPull(pull({ head: { ref: "feature", sha: HEAD, label: "", owner: "octo", repo: "app", cloneUrl: "", isFork: false } }));
    render(<PullRequestDetailView />);
    expect(screen.getByText(/alice wants to merge/).textContent).toBe("alice wants to merge an unknown repository (deleted) into octo:main");
  });

  it("draws labels filled with their colour and lettered for contrast", () => {
    installFakeHost();
    showPull(
      pull({
        labels: [
          { name: "dark", color: "000000" },
          { name: "light", color: "ededed" },
          { name: "odd", color: "nope" },
        ],
      }),
    );
    render(<PullRequestDetailView />);
    const chip = (name: string) => within(screen.getByLabelText("Labels")).getByText(name) as HTMLElement;
    expect(chip("dark").style.backgroundColor).toBe("rgb(0, 0, 0)");
    expect(chip("dark").style.color).toBe("rgb(255, 255, 255)");
    expect(chip("light").style.color).toBe("rgb(0, 0, 0)");
    expect(chip("odd").getAttribute("style")).toBeNull();
  });

  it("shows a file without a patch with its comments", async () => {
    installFakeHost();
    showPull(pull(), { files: [file({ filename: "img.png", patch: undefined })], comments: [comment(1, { path: "img.png", line: 4 })] });
    render(<PullRequestDetailView />);
    expect(screen.getByText("No text patch available (binary or too large). Open on GitHub to review this file.")).toBeTruthy();
    expect(screen.getAllByText(/· line 4/).length).toBe(1);
  });

  it("checks the review form as the host does and clears it once sent", async () => {
    const host = detailHost().on("github_submit_review", { id: 1, state: "APPROVED", body: "" });
    showPull(pull());
    render(<PullRequestDetailView />);
    const area = screen.getByPlaceholderText("Leave a comment (required for Comment / Request changes)") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: "   " } });
    await press(button("Request changes")!);
    expect(getState().error).toBe("A review body is required for Comment and Request changes");
    expect(host.callsOf("github_submit_review")).toEqual([]);

    await press(button("Approve")!);
    expect(host.callsOf("github_submit_review")[0]).toEqual({ owner: "octo", repo: "app", number: 7, event: "APPROVE", commitId: HEAD });
    fireEvent.change(area, { target: { value: " Looks good " } });
    await press(button("Comment")!);
    expect(host.callsOf("github_submit_review")[1].body).toBe("Looks good");
    expect(area.value).toBe("");
  });
});

describe("untrusted text", () => {
  const HOSTILE = [
    "Hello <script>window.__pwned = 1</script>",
    '<img src="x" onerror="window.__pwned = 2">',
    "[click me](javascript:window.__pwned=3) and [docs](https://example.com/docs)",
  ].join("\n\n");

  it("renders a hostile body and comment inert, and opens web links outside", async () => {
    const host = detailHost();
    showPull(
      pull({
        body: HOSTILE,
        labels: [
          { name: "ok", color: "00ff00" },
          { name: "bad", color: "red;background:url(https://x)" },
        ],
      }),
      {
        comments: [comment(1, { body: HOSTILE })],
      },
    );
    render(<PullRequestDetailView />);
    await act(async () => flush());
    const view = screen.getByLabelText("Pull request");
    expect(view.querySelector("script")).toBeNull();
    expect(view.querySelector("[onerror]")).toBeNull();
    expect(view.querySelector("img")).toBeNull();
    expect(screen.getAllByText(/<script>window.__pwned = 1<\/script>/).length).toBeGreaterThan(0);
    for (const a of view.querySelectorAll("a")) expect(a.getAttribute("href") ?? "").not.toMatch(/^javascript:/i);
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();

    const description = screen.getByRole("region", { name: "Description" });
    await press(within(description).getByText("docs"));
    await press(within(description).getByText("click me"));
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://example.com/docs" }]);

    const labels = screen.getByLabelText("Labels");
    expect(within(labels).getByText("ok").style.backgroundColor).toBe("rgb(0, 255, 0)");
    expect(within(labels).getByText("bad").getAttribute("style")).toBeNull();
  });

  it("opens the pull request's page and a comment's page outside the window", async () => {
    const host = detailHost();
    showPull(pull(), { comments: [comment(5, { line: 2 })] });
    render(<PullRequestDetailView />);
    await press(screen.getByText("Open on GitHub"));
    await press(screen.getByText("GitHub"));
    expect(host.callsOf("shell_open_external")).toEqual([
      { url: "https://github.com/octo/app/pull/7" },
      { url: "https://github.com/octo/app/pull/7#r5" },
    ]);
  });
});

describe("checkout from the view", () => {
  it("offers another local name when the local branch has commits of its own", async () => {
    const host = detailHost()
      .on("git_get_remote_origin", { url: "https://github.com/octo/app.git" })
      .on("git_fetch", null)
      .on("git_branch_list", { branches: ["main", "feature"], current: "main" })
      .on("git_log", { entries: [{ sha: "x" }] })
      .on("git_branch_checkout", null)
      .on("git_status", { branch: "pr-7", staged: [], unstaged: [], untracked: [] });
    showPull(pull());
    render(<PullRequestDetailView />);
    await press(button("Checkout branch")!);
    const dialog = screen.getByRole("dialog");
    expect(dialog.getAttribute("aria-label")).toBe("Keep local branch feature?");
    expect(host.callsOf("git_branch_checkout")).toEqual([]);
    await press(within(dialog).getByRole("button", { name: "Check out as pr-7" }));
    expect(host.callsOf("git_branch_checkout")).toEqual([{ path: "/work/repo", name: "pr-7", startPoint: "origin/feature" }]);
  });
});
