import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { flush, installFakeHost } from "../../../test/fakeHost";
import { getState } from "../../../store/store";
import type { LogEntry } from "../../../store/types";
import { DiffViewer, loadDiffView } from "../../../components/DiffPane";
import { GRAPH_MARKER_COLUMN, graphCellWidth } from "../../../lib/graph";
import { HistoryView } from "../HistoryView";
import { dispatcher } from "../../../dispatcher";
import { filterCommits, splitPatchByFile } from "../historyModel";

const REPO = "/work/repo";

const entry = (i: number, extra: Partial<LogEntry> = {}): LogEntry => ({
  sha: `${i.toString(16).padStart(4, "0")}aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa`,
  subject: `subject ${i}`,
  author: "Ada",
  date: "2024-01-01",
  graph: "* >",
  graphExtra: [],
  ...extra,
});

const LOG = [
  entry(1, { sha: "ABCDEF1234567890abcdef1234567890abcdef12", subject: "Fix the parser", author: "Grace" }),
  entry(2, { subject: "Add tests", date: "2023-12-31" }),
  entry(3, { subject: "Initial commit" }),
];

describe("filterCommits", () => {
  it.each([
    ["", 3],
    ["  ", 3],
    ["PARSER", 1], // subject, either case
    ["grace", 1], // author
    ["2023-12", 1], // date
    ["abcdef1", 1], // SHA written in capitals by Git's caller
    ["ABCDEF", 1],
    ["nothing like this", 0],
  ])("%j keeps %i", (query, count) => {
    expect(filterCommits(LOG, query)).toHaveLength(count);
  });
});

describe("splitPatchByFile", () => {
  it("cuts a commit patch into one patch per file, named by its new path", () => {
    const patch = [
      "diff --git a/src/a.ts b/src/a.ts",
      "index 1..2 100644",
      "--- a/src/a.ts",
      "+++ b/src/a.ts",
      "@@ -1 +1 @@",
      "-old",
      "+new",
      "diff --git a/gone.txt b/gone.txt",
      "deleted file mode 100644",
      "--- a/gone.txt",
      "+++ /dev/null",
      "@@ -1 +0,0 @@",
      "--- a line that starts with two dashes",
      "diff --git a/logo.png b/logo.png",
      "new file mode 100644",
      "Binary files /dev/null and b/logo.png differ",
      "",
    ].join("\n");
    const files = splitPatchByFile(patch);
    expect(files.map((f) => f.file)).toEqual(["src/a.ts", "gone.txt", "logo.png"]);
    expect(files[0].patch).toBe("diff --git a/src/a.ts b/src/a.ts\nindex 1..2 100644\n--- a/src/a.ts\n+++ b/src/a.ts\n@@ -1 +1 @@\n-old\n+new\n");
    expect(files[1].patch.endsWith("--- a line that starts with two dashes\n")).toBe(true);
    expect(splitPatchByFile("")).toEqual([]);
  });
});

function host() {
  return installFakeHost()
    .on("git_log", { entries: LOG })
    .on("git_show", { patch: "diff --git a/a b/a\n--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n", isBinary: false })
    .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] });
}

async function showHistory() {
  getState().addRepo(REPO);
  render(<HistoryView />);
  await act(flush);
}

const list = () => screen.getByRole("list", { name: "Commits" });
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
// The pager below the commit rows, still found by role and name but only within its
// own wrapper: naming every row of the list as well costs seconds of CPU in jsdom.
const pager = (name: string) =>
  within(screen.getByText(name, { selector: "button" }).parentElement!).getByRole("button", { name }) as HTMLButtonElement;

describe("History view", () => {
  // The commits below change a file without an extension, for which the diff
  // viewer's highlighter guesses the language by trying every grammar it has; the
  // first guess in a test file compiles them all, which takes seconds on a busy
  // machine. It is done once here, with room for that, so that each test times only
  // its own work.
  beforeAll(async () => {
    await loadDiffView();
    render(<DiffViewer patch={"--- a/a\n+++ b/a\n@@ -1 +1 @@\n-x\n+y\n"} fileName="a" mode="split" theme="dark" />).unmount();
  }, 60_000);

  it("asks for a repository when none is open", () => {
    render(<HistoryView />);
    expect(screen.getByText("Open a repository to view history")).toBeTruthy();
  });

  it("loads the first page when shown, even after paging further elsewhere", async () => {
    const h = host();
    getState().setCommitLogLimit(400);
    await showHistory();
    expect(h.callsOf("git_log")).toEqual([{ path: REPO, limit: 80, walk: "" }]);
    expect(within(list()).getAllByRole("listitem")).toHaveLength(3);
    expect(screen.getByText("Recent commits on this branch")).toBeTruthy();
    expect(screen.getAllByTestId("graph-cell")).toHaveLength(3);
  });

  it("shows the first page just read when opened, reading it again only when the list held is not that page", async () => {
    const h = host();
    const page = Array.from({ length: 80 }, (_, i) => entry(i));
    h.on("git_log", { entries: page });
    // Opening the repository reads the first page while another view is on screen.
    getState().addRepo(REPO);
    await act(() => dispatcher.refreshCommitLog({ join: true }));
    expect(h.callsOf("git_log")).toHaveLength(1);

    // The History then draws that list at once, "Load older" with it, and asks nothing.
    const view = render(<HistoryView />);
    expect(within(list()).getAllByRole("listitem").length).toBeGreaterThan(0);
    expect(pager("Load older")).toBeTruthy();
    await act(flush);
    expect(h.callsOf("git_log")).toHaveLength(1);
    view.unmount();

    // A list paged further, or one that is no longer the page read (another
    // repository's, or emptied), is read again when the History opens.
    const older = () => {
      getState().setCommitLogLimit(160);
      getState().setCommitLog([...page, ...page.map((e) => ({ ...e, sha: `b${e.sha.slice(1)}` }))]);
    };
    for (const change of [older, () => getState().setCommitLog(page.slice(1))]) {
      change();
      const calls = h.callsOf("git_log").length;
      render(<HistoryView />).unmount();
      await act(flush);
      expect(h.callsOf("git_log").slice(calls)).toEqual([{ path: REPO, limit: 80, walk: "" }]);
    }
  });

  it("filters, says when nothing matches, and Escape empties the filter", async () => {
    host();
    await showHistory();
    // The list follows the text once it has settled.
    vi.useFakeTimers();
    const settle = () => act(() => vi.runOnlyPendingTimers());
    const field = screen.getByPlaceholderText("Filter by message, author, date…");
    fireEvent.input(field, { target: { value: "ABCDEF" } });
    expect(within(list()).getAllByRole("listitem")).toHaveLength(3);
    settle();
    expect(
      within(list())
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual([expect.stringContaining("Fix the parser")]);
    fireEvent.input(field, { target: { value: "zzz" } });
    settle();
    expect(screen.getByText("No commits match your filter.")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect((field as HTMLInputElement).value).toBe("");
    expect(within(list()).getAllByRole("listitem")).toHaveLength(3);
    // Escape before a text has settled: the text never reaches the list.
    fireEvent.input(field, { target: { value: "parser" } });
    fireEvent.keyDown(field, { key: "Escape" });
    settle();
    expect(within(list()).getAllByRole("listitem")).toHaveLength(3);
  });

  it("changes nothing on the page while a burst of keys is typed, then filters the list once", async () => {
    host();
    await showHistory();
    fireEvent.click(list().querySelector("[data-sha]")!);
    await act(flush);
    vi.useFakeTimers();
    const view = screen.getByRole("region", { name: "History" });
    const changes = new MutationObserver(() => undefined);
    changes.observe(view, { subtree: true, childList: true, attributes: true, characterData: true });
    const field = screen.getByPlaceholderText("Filter by message, author, date…");
    // Keys 30 ms apart, as a fast typist's: the field alone takes them.
    for (const text of ["p", "pa", "par", "pars", "parse", "parser"]) {
      fireEvent.input(field, { target: { value: text } });
      act(() => vi.advanceTimersByTime(30));
    }
    expect(changes.takeRecords()).toEqual([]);
    // The text settles: the list follows it, and the commit pane stays as it was.
    act(() => vi.runOnlyPendingTimers());
    const changed = changes.takeRecords();
    expect(changed.length).toBeGreaterThan(0);
    expect(changed.every((r) => screen.getByTestId("commit-list").contains(r.target))).toBe(true);
    expect(
      within(list())
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual([expect.stringContaining("Fix the parser")]);
    changes.disconnect();
  });

  it("says so when the log is empty, and not while its first page loads", async () => {
    let release!: () => void;
    installFakeHost().on("git_log", () => new Promise((r) => (release = () => r({ entries: [] }))));
    await showHistory();
    expect(screen.queryByText("No commits found")).toBeNull();
    release();
    await act(flush);
    expect(screen.getByText("No commits found")).toBeTruthy();
  });

  it("draws only the rows near the visible part of a 2,000-commit log, those on screen first", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, "requestAnimationFrame").mockImplementation((frame) => frames.push(frame));
    installFakeHost().on("git_log", { entries: Array.from({ length: 2000 }, (_, i) => entry(i)) });
    await showHistory();
    // The first frame: the rows on screen and, at the top, two below them.
    expect(within(list()).getAllByRole("listitem")).toHaveLength(Math.ceil(480 / 56) + 2);
    // Once it is painted, the rows around them for scrolling.
    await act(async () => {
      for (const frame of frames.splice(0)) frame(performance.now());
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(within(list()).getAllByRole("listitem")).toHaveLength(Math.ceil(480 / 56) + 24);
    const scroller = screen.getByTestId("commit-list");
    scroller.scrollTop = 2000 * 56 - 480;
    fireEvent.scroll(scroller);
    const items = within(list()).getAllByRole("listitem");
    expect(items).toHaveLength(Math.ceil(480 / 56) + 12);
    expect(items.at(-1)!.textContent).toContain("subject 1999");
  });

  it("sizes the graph cell from the rows on screen, never wider than the lane bound", async () => {
    // A narrow first page, then forty branches side by side further down.
    const wide = (i: number) => Array.from({ length: 40 }, (_, l) => (l === i % 40 ? "*" : "|")).join(" ") + " >";
    const entries = Array.from({ length: 200 }, (_, i) => entry(i, i < 100 ? {} : { graph: wide(i) }));
    installFakeHost().on("git_log", { entries });
    await showHistory();
    const width = () => list().style.getPropertyValue("--graph-cell-width");
    const scrollTo = (top: number) => {
      const scroller = screen.getByTestId("commit-list");
      scroller.scrollTop = top;
      fireEvent.scroll(scroller);
    };
    expect(width()).toBe(`${graphCellWidth(3)}px`);
    expect(screen.queryAllByTestId("graph-cut")).toHaveLength(0);

    scrollTo(150 * 56);
    expect(width()).toBe(`${graphCellWidth(GRAPH_MARKER_COLUMN + 1)}px`);
    expect(screen.queryAllByTestId("graph-cut").length).toBeGreaterThan(0);
    // The wide rows drawn out of sight just below the view do not widen the rows on screen.
    scrollTo(100 * 56 - 480);
    expect(width()).toBe(`${graphCellWidth(3)}px`);
    scrollTo(0);
    expect(width()).toBe(`${graphCellWidth(3)}px`);
  });

  it("pages to older commits with 'Load older', which reads 'Loading…' while loading", async () => {
    const h = host();
    h.on("git_log", (args) => ({ entries: Array.from({ length: Number(args.limit) }, (_, i) => entry(i)) }));
    await showHistory();
    fireEvent.click(pager("Load older"));
    expect(pager("Loading…").disabled).toBe(true);
    await act(flush);
    expect(h.callsOf("git_log").map((c) => c.limit)).toEqual([80, 160]);
  });

  it("asks only for the commits after those shown when the host names its walk", async () => {
    const h = host();
    // A host that continues walk "w1" and answers whole for anything else.
    h.on("git_log", (args) => {
      const all = Array.from({ length: Number(args.limit) }, (_, i) => entry(i));
      if (args.walk === "w1") return { entries: all.slice(Number(args.skip)), walk: "w1", continued: true };
      return { entries: all, walk: "w1" };
    });
    await showHistory();
    fireEvent.click(pager("Load older"));
    await act(flush);
    fireEvent.click(pager("Load older"));
    await act(flush);
    expect(h.callsOf("git_log").map((c) => [c.walk, c.skip, c.limit])).toEqual([
      ["", undefined, 80],
      ["w1", 80, 160],
      ["w1", 160, 240],
    ]);
    expect(getState().commitLog.map((e) => e.sha)).toEqual(Array.from({ length: 240 }, (_, i) => entry(i).sha));

    // A new walk (the branch moved) answers whole: the list is replaced.
    h.on("git_log", (args) => ({ entries: Array.from({ length: Number(args.limit) }, (_, i) => entry(i + 1)), walk: "w2" }));
    fireEvent.click(pager("Load older"));
    await act(flush);
    expect(getState().commitLog.map((e) => e.sha)).toEqual(Array.from({ length: 320 }, (_, i) => entry(i + 1).sha));
  });

  it("draws the lanes of the last row held on into a page of older commits", async () => {
    const h = host();
    h.on("git_log", (args) => {
      const all = Array.from({ length: Number(args.limit) }, (_, i) => entry(i));
      return args.walk === "w1" ? { entries: all.slice(Number(args.skip)), walk: "w1", continued: true } : { entries: all, walk: "w1" };
    });
    await showHistory();
    const scroller = screen.getByTestId("commit-list");
    scroller.scrollTop = 80 * 56 - 480;
    fireEvent.scroll(scroller);
    // Lines drawn from the node down to the row's bottom edge.
    const downLines = (sha: string) =>
      [...list().querySelectorAll(`[data-sha="${sha}"] [data-testid="graph-cell"] path`)].filter((p) => / 26L[\d.]+ 56$/.test(p.getAttribute("d")!));
    expect(downLines(entry(79).sha)).toHaveLength(0);
    fireEvent.click(pager("Load older"));
    await act(flush);
    expect(getState().commitLog).toHaveLength(160);
    expect(downLines(entry(79).sha)).toHaveLength(1);
    expect(downLines(entry(78).sha)).toHaveLength(1);
  });

  it("selects a commit, shows its diff and copies its SHA and message", async () => {
    const h = host();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await showHistory();
    expect(screen.getByText("Select a commit to view its diff")).toBeTruthy();
    fireEvent.click(within(list()).getAllByRole("button")[0]);
    await act(flush);
    expect(h.callsOf("git_show")).toEqual([{ path: REPO, sha: LOG[0].sha }]);
    expect(screen.getByRole("toolbar", { name: "Commit actions" }).textContent).toMatch(/^Commit ABCDEF1/);
    expect(screen.getByRole("article", { name: "a" })).toBeTruthy();
    fireEvent.click(button("Copy SHA"));
    expect(writeText).toHaveBeenLastCalledWith(LOG[0].sha);
    expect(getState().toast).toBe("Commit SHA copied");
    fireEvent.click(button("Copy message"));
    expect(writeText).toHaveBeenLastCalledWith("Fix the parser");
    expect(getState().toast).toBe("Commit message copied");
  });

  it("names the commit's files as they were made and reads bytes that are not UTF-8", async () => {
    const e9 = "\uf7e9"; // the host's form of the Latin-1 byte 0xE9
    const h = installFakeHost()
      .on("git_log", { entries: [entry(1, { subject: `Caf${e9} au lait` })] })
      .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] });
    await showHistory();
    h.on("git_show", {
      patch: [
        'diff --git "a/tab\\there.txt" "b/tab\\there.txt"',
        '--- "a/tab\\there.txt"',
        '+++ "b/tab\\there.txt"',
        "@@ -1 +1 @@",
        "-x",
        "+y",
        "diff --git a/two  spaces.txt b/two  spaces.txt",
        "--- a/two  spaces.txt\t",
        "+++ b/two  spaces.txt\t",
        "@@ -1 +1 @@",
        `-caf${e9}`,
        "+café",
        "",
      ].join("\n"),
      isBinary: false,
    });
    const row = within(list()).getAllByRole("button")[0];
    expect(row.textContent).toContain("Caf\ufffd au lait");
    fireEvent.click(row);
    await act(flush);
    const names = screen.getAllByTestId("commit-file-name");
    expect(names.map((n) => n.textContent)).toEqual(["tab\there.txt", "two  spaces.txt"]);
    // Drawn with their blanks, never run together.
    for (const n of names) expect(n.className).toContain("whitespace-pre");
    const second = names[1].closest("article")!;
    expect(second.textContent).toContain("caf\ufffd");
    expect(second.textContent).not.toContain(e9);
  });

  it("says when a commit's patch was cut short", async () => {
    const h = host();
    await showHistory();
    h.on("git_show", {
      patch: "diff --git a/a b/a\n@@ -1 +1 @@\n-x\n+y\n",
      isBinary: false,
      truncated: { shownLines: 4, totalLines: 90000, partialHunk: true },
    });
    fireEvent.click(within(list()).getAllByRole("button")[0]);
    await act(flush);
    expect(screen.getByRole("status").textContent).toBe("Showing the first 4 of 90,000 lines of this diff.");
  });

  it("copies nothing for a selected commit that is no longer in the log", async () => {
    host();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await showHistory();
    act(() => getState().setSelectedCommitSha("0123456789"));
    fireEvent.click(button("Copy SHA"));
    expect(writeText).not.toHaveBeenCalled();
    expect(getState().toast).toBeNull();
  });

  it("keeps Revert and Cherry-pick off while the diff loads and when it failed; Fixup stays on", async () => {
    const h = host();
    let settle: (v: unknown) => void = () => {};
    h.on("git_show", () => new Promise((r) => (settle = r)));
    await showHistory();
    fireEvent.click(within(list()).getAllByRole("button")[1]);
    await act(flush);
    expect(screen.getByText("Loading commit diff…")).toBeTruthy();
    expect(button("Revert").disabled).toBe(true);
    expect(button("Cherry-pick").disabled).toBe(true);
    expect(button("Fixup").disabled).toBe(false);
    await act(async () => {
      settle({ patch: "", isBinary: true });
      await flush();
    });
    expect(screen.getByText("Binary changes in commit")).toBeTruthy();
    expect(button("Revert").disabled).toBe(false);
    h.fail("git_show", "fatal: bad object");
    fireEvent.click(within(list()).getAllByRole("button")[2]);
    await act(flush);
    expect(getState().error).toBe("fatal: bad object");
    expect(screen.getByText("No diff available")).toBeTruthy();
    expect(button("Revert").disabled).toBe(true);
    expect(button("Cherry-pick").disabled).toBe(true);
  });

  it.each([
    [
      "Revert",
      "Revert this commit?",
      "Create a new commit that undoes ABCDEF1? This is safe for shared history, unlike rewriting it.",
      "Revert",
      "git_revert",
    ],
    [
      "Cherry-pick",
      "Cherry-pick this commit?",
      "Apply ABCDEF1 onto release? Conflicts will need manual resolution.",
      "Cherry-pick",
      "git_cherry_pick",
    ],
    [
      "Fixup",
      "Create fixup commit?",
      "Commit staged changes as fixup! ABCDEF1. Stage the files first; use rebase --autosquash later to fold them in.",
      "Create fixup",
      "git_commit_fixup",
    ],
  ])("%s asks first, and runs with the full SHA only once confirmed", async (label, title, message, confirm, command) => {
    const h = host().on(command, command === "git_commit_fixup" ? { hash: "1" } : null);
    getState().setBranches(["main", "release"], "release");
    await showHistory();
    fireEvent.click(within(list()).getAllByRole("button")[0]);
    await act(flush);
    fireEvent.click(button(label));
    let dialog = screen.getByRole("dialog", { name: title });
    expect(dialog.textContent).toContain(message);
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(h.callsOf(command)).toHaveLength(0);
    fireEvent.click(button(label));
    dialog = screen.getByRole("dialog", { name: title });
    fireEvent.click(within(dialog).getByRole("button", { name: confirm }));
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(flush);
    expect(h.callsOf(command)).toEqual([{ path: REPO, sha: LOG[0].sha }]);
  });

  it("marks a selected commit the branch switched to does not have: Cherry-pick stays, Revert and Fixup go off with why", async () => {
    const h = host();
    getState().setBranches(["main", "release"], "main");
    await showHistory();
    fireEvent.click(within(list()).getAllByRole("button")[0]);
    await act(flush);
    expect(screen.queryByTestId("commit-elsewhere")).toBeNull();
    expect(button("Revert").disabled).toBe(false);
    // Switched to release, whose history lacks the selected commit.
    h.on("git_log", { entries: LOG.slice(1) });
    h.on("git_branch_checkout", { name: "release" });
    await act(() => dispatcher.checkoutBranch("release"));
    await act(flush);
    getState().setBranches(["main", "release"], "release");
    await act(flush);
    expect(screen.getByTestId("commit-elsewhere").textContent).toBe("This commit is not on the current branch, release.");
    expect(button("Cherry-pick").disabled).toBe(false);
    expect(button("Revert").disabled).toBe(true);
    expect(button("Revert").title).toBe("This commit is not on the current branch, release. Revert undoes a commit of the current branch.");
    expect(button("Fixup").disabled).toBe(true);
    expect(button("Fixup").title).toContain("A fixup commit targets a commit of the current branch.");
    // Back on a branch that has it: the actions come back.
    h.on("git_log", { entries: LOG });
    await act(() => dispatcher.refreshCommitLog());
    expect(screen.queryByTestId("commit-elsewhere")).toBeNull();
    expect(button("Fixup").disabled).toBe(false);
    // During a merge the next commit concludes it: no fixup, with why.
    act(() => getState().setStatus({ branch: "main", staged: ["a"], unstaged: [], untracked: [], operation: "merge" }));
    expect(button("Fixup").disabled).toBe(true);
    expect(button("Fixup").title).toBe("A merge is in progress: the next commit concludes it, so no fixup commit can be made until then.");
  });

  it("names 'the current branch' when the branch is unknown", async () => {
    host();
    await showHistory();
    fireEvent.click(within(list()).getAllByRole("button")[0]);
    await act(flush);
    fireEvent.click(button("Cherry-pick"));
    expect(screen.getByRole("dialog").textContent).toContain("Apply ABCDEF1 onto the current branch?");
  });

  it("shows a file history and goes back to the branch log with 'Clear file filter'", async () => {
    const h = host();
    getState().addRepo(REPO);
    render(<HistoryView />);
    await act(flush);
    await act(async () => {
      getState().setCommitLogLimit(160);
      (await import("../../../dispatcher")).dispatcher.openFileHistory("src\\main.ts");
      await flush();
    });
    expect(screen.getByText("Commits touching")).toBeTruthy();
    expect(screen.getByText("src/main.ts")).toBeTruthy();
    expect(h.callsOf("git_log").at(-1)).toEqual({ path: REPO, limit: 80, file: "src/main.ts", walk: "" });
    fireEvent.click(button("Clear file filter"));
    await act(flush);
    expect(screen.getByText("Recent commits on this branch")).toBeTruthy();
    expect(h.callsOf("git_log").at(-1)).toEqual({ path: REPO, limit: 80, walk: "" });
    expect(getState().selectedCommitSha).toBeNull();
  });

  it("gives another repository its own filter, and keeps each one's across a visit elsewhere", async () => {
    host();
    await showHistory();
    const field = () => screen.getByPlaceholderText("Filter by message, author, date…") as HTMLInputElement;
    fireEvent.input(field(), { target: { value: "parser" } });
    fireEvent.click(within(list()).getAllByRole("button")[0]);
    fireEvent.click(button("Revert"));
    await act(async () => {
      getState().addRepo("/work/other");
      await flush();
    });
    expect(field().value).toBe("");
    expect(screen.queryByRole("dialog")).toBeNull();
    await act(async () => {
      getState().setActiveRepo(REPO);
      await flush();
    });
    expect(field().value).toBe("parser");

    // The view left (the Dashboard) and drawn again: the filter and the list it keeps.
    cleanup();
    render(<HistoryView />);
    await act(() => flush(200));
    expect(field().value).toBe("parser");
    expect(within(list()).getAllByRole("button")).toHaveLength(1);
  });

  it("says in the Revert question that a merge is reverted against its first parent", async () => {
    host().on("git_show", { patch: "diff --git a/t b/t\n", isBinary: false, merge: true });
    await showHistory();
    fireEvent.click(within(list()).getAllByRole("button")[0]);
    await act(flush);
    fireEvent.click(button("Revert"));
    expect(screen.getByRole("dialog", { name: "Revert this commit?" }).textContent).toContain(
      "Create a new commit that undoes ABCDEF1? It is a merge: it is reverted against its first parent, so the new commit takes out what the merge brought into the branch (the changes shown).",
    );
  });
});
