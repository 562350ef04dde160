import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { MENU_GUARD_MS } from "../../components/ContextMenu";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { amendMessage, ChangesView, operationNotice } from "../ChangesView";
import { DiffPane, DiffViewer, formatByteSize, loadDiffView } from "../../components/DiffPane";

// The diff viewer is a script of its own; loaded once here, so that every test
// draws diffs with it from the first frame.
beforeAll(() => loadDiffView(), 60_000);

const REPO = "/work/repo";

function host() {
  return installFakeHost()
    .on("dev_git_config_get", { value: null })
    .on("git_log", { entries: [] })
    .on("git_status", { branch: "main", staged: ["both.txt"], unstaged: ["both.txt", "mod.txt"], untracked: ["new.txt"] })
    .on("git_restore", null)
    .on("git_clean", null);
}

describe("Changes view", () => {
  it("welcomes the user when no repository is open", () => {
    render(<ChangesView />);
    expect(screen.getByText("Welcome to Dravelo Desktop")).toBeTruthy();
  });

  it("before the first status: empty lists, discard buttons off, unknown branch", async () => {
    host();
    getState().addRepo(REPO);
    render(<ChangesView />);
    await act(flush);
    expect(screen.getByText("Branch: unknown")).toBeTruthy();
    for (const text of ["No staged changes", "No unstaged changes", "No untracked files"]) expect(screen.getByText(text)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Discard unstaged" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Discard untracked" }) as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Create fixup" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("lists a file in both lists and discards only after confirmation", async () => {
    const h = host();
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["both.txt"], unstaged: ["both.txt", "mod.txt"], untracked: ["new.txt"] });
    render(<ChangesView />);
    await act(flush);
    expect(within(screen.getByRole("region", { name: "Staged changes" })).getByText("both.txt")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Unstaged changes" })).getByText("both.txt")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Discard mod.txt" }));
    const dialog = screen.getByRole("dialog", { name: "Discard changes?" });
    expect(dialog.textContent).toContain("Permanently discard changes to mod.txt?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(h.callsOf("git_restore")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: "Discard untracked" }));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Delete all untracked files?" })).getByRole("button", { name: "Delete all" }));
    await act(flush);
    expect(h.callsOf("git_clean")).toEqual([{ path: REPO, shown: ["new.txt"] }]);
  });

  it("a discard-all dialog counts and names its rows and acts on those it showed", async () => {
    const h = host();
    getState().addRepo(REPO);
    const untracked = ["gen/", "a.txt", "b.txt", "c.txt", "d.txt", "e.txt", "f.txt"];
    getState().setStatus({ branch: "main", staged: [], unstaged: ["mod.txt"], untracked, listedAt: "100.000000000" });
    render(<ChangesView />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Discard untracked" }));
    let dialog = screen.getByRole("dialog", { name: "Delete all untracked files?" });
    expect(within(dialog).getByText("This will permanently delete 6 untracked files and 1 untracked folder.")).toBeTruthy();
    expect(
      within(dialog)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["gen/", "a.txt", "b.txt", "c.txt", "d.txt", "and 2 more"]);
    // The list is read again while the dialog is open: the dialog keeps what it showed.
    act(() =>
      getState().setStatus({ branch: "main", staged: [], unstaged: ["mod.txt"], untracked: [...untracked, "late.txt"], listedAt: "101.000000000" }),
    );
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete all" }));
    await act(flush);
    expect(h.callsOf("git_clean")).toEqual([{ path: REPO, shown: untracked, listedAt: "100.000000000" }]);

    act(() => getState().setStatus({ branch: "main", staged: [], unstaged: ["mod.txt"], untracked: [], listedAt: "102.000000000" }));
    fireEvent.click(screen.getByRole("button", { name: "Discard unstaged" }));
    dialog = screen.getByRole("dialog", { name: "Discard all unstaged changes?" });
    expect(within(dialog).getByText("This will restore 1 modified tracked file to HEAD. This cannot be undone.")).toBeTruthy();
    expect(
      within(dialog)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["mod.txt"]);
  });

  it("Ctrl+Enter commits a non-blank summary and inserts nothing for a blank one", async () => {
    const h = host().on("git_commit", { hash: "1" });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["a"], unstaged: [], untracked: [] });
    render(<ChangesView />);
    await act(flush);
    const box = screen.getByPlaceholderText("Describe your changes (Ctrl+Enter to commit)");
    fireEvent.change(box, { target: { value: "   " } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    await act(flush);
    expect(h.callsOf("git_commit")).toHaveLength(0);
    fireEvent.change(box, { target: { value: "Add a" } });
    fireEvent.keyDown(box, { key: "Enter", ctrlKey: true });
    await act(flush);
    expect(h.callsOf("git_commit")).toEqual([{ path: REPO, message: "Add a", files: [], branch: "main", staged: ["a"] }]);
  });

  it("a generated message kept aside is offered for its own repository and used only when asked", async () => {
    const h = host();
    const pending: Array<() => void> = [];
    h.on("ai_generate_commit_message", () => new Promise((r) => pending.push(() => r({ message: "feat: generated" }))));
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["a"], unstaged: [], untracked: [] });
    render(<ChangesView />);
    await act(flush);
    const box = screen.getByPlaceholderText("Describe your changes (Ctrl+Enter to commit)") as HTMLTextAreaElement;
    fireEvent.click(screen.getByRole("button", { name: "Generate with AI" }));
    fireEvent.change(box, { target: { value: "fix: typed meanwhile" } });
    await act(async () => {
      pending.shift()!();
      await flush();
    });
    expect(box.value).toBe("fix: typed meanwhile");
    const offer = screen.getByRole("region", { name: "Generated commit message" });
    expect(offer.textContent).toContain("feat: generated");
    fireEvent.click(within(offer).getByRole("button", { name: "Use generated message" }));
    expect(box.value).toBe("feat: generated");
    expect(screen.queryByRole("region", { name: "Generated commit message" })).toBeNull();

    // Another repository does not see it.
    getState().setCommitSuggestion({ repoPath: "/work/other", message: "not here" });
    await act(flush);
    expect(screen.queryByRole("region", { name: "Generated commit message" })).toBeNull();
  });

  it("an unmerged file is one row marked conflicted, staged to resolve, never discarded", async () => {
    const h = host().on("git_add", null).on("git_diff", { patch: "", isBinary: false }).on("git_conflict_count", { conflicts: 0 });
    h.on("git_status", { branch: "main", staged: ["c.txt", "ok.txt"], unstaged: ["c.txt"], untracked: [], conflicted: ["c.txt"] });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["c.txt", "ok.txt"], unstaged: ["c.txt"], untracked: [], conflicted: ["c.txt"] });
    render(<ChangesView />);
    await act(flush);
    const conflicts = screen.getByRole("region", { name: "Conflicted files" });
    expect(within(conflicts).getByText("c.txt")).toBeTruthy();
    expect(within(conflicts).getByText("conflicted")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Staged changes" })).queryByText("c.txt")).toBeNull();
    expect(within(screen.getByRole("region", { name: "Staged changes" })).getByText("ok.txt")).toBeTruthy();
    expect(screen.getByText("No unstaged changes")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Discard c.txt" })).toBeNull();
    fireEvent.click(within(conflicts).getByText("c.txt"));
    await act(flush);
    expect(h.callsOf("git_diff")).toEqual([{ path: REPO, file: "c.txt", kind: "unstaged", ignoreWhitespace: false }]);
    fireEvent.click(screen.getByRole("button", { name: "Mark c.txt as resolved" }));
    await act(flush);
    expect(h.callsOf("git_add")).toEqual([{ path: REPO, files: ["c.txt"] }]);
  });

  it("a conflicted file still holding conflict blocks is marked resolved only once the user confirms", async () => {
    const h = host().on("git_add", null).on("git_conflict_count", { conflicts: 2 });
    h.on("git_status", {
      branch: "main",
      staged: ["src/app.c"],
      unstaged: ["src/app.c"],
      untracked: [],
      conflicted: ["src/app.c"],
      operation: "merge",
    });
    getState().addRepo(REPO);
    getState().setStatus({
      branch: "main",
      staged: ["src/app.c"],
      unstaged: ["src/app.c"],
      untracked: [],
      conflicted: ["src/app.c"],
      operation: "merge",
    });
    render(<ChangesView />);
    await act(flush);
    const mark = screen.getByRole("button", { name: "Mark src/app.c as resolved" });
    fireEvent.click(mark);
    await act(flush);
    expect(h.callsOf("git_conflict_count")).toEqual([{ path: REPO, file: "src/app.c" }]);
    let dialog = screen.getByRole("dialog", { name: "Mark as resolved?" });
    expect(dialog.textContent).toContain("src/app.c still has 2 conflicts: mark it resolved anyway?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await act(flush);
    expect(h.callsOf("git_add")).toHaveLength(0);
    h.on("git_conflict_count", { conflicts: 1 });
    fireEvent.click(mark);
    await act(flush);
    dialog = screen.getByRole("dialog", { name: "Mark as resolved?" });
    expect(dialog.textContent).toContain("src/app.c still has 1 conflict: mark it resolved anyway?");
    fireEvent.click(within(dialog).getByRole("button", { name: "Mark resolved" }));
    await act(flush);
    expect(h.callsOf("git_add")).toEqual([{ path: REPO, files: ["src/app.c"] }]);
  });

  it.each([["merge"], ["cherry-pick"], ["revert"], ["rebase"]])("amend and fixup are off with their reason during a %s", async (operation) => {
    host().on("git_log", { entries: [{ sha: "0123456789abcdef", subject: "Fix the parser" }] });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["a"], unstaged: [], untracked: [], operation });
    render(<ChangesView />);
    await act(flush);
    fireEvent.change(screen.getByTitle("Target commit for a fixup! commit"), { target: { value: "0123456789abcdef" } });
    const amend = screen.getByRole("button", { name: "Amend last commit" }) as HTMLButtonElement;
    const fixup = screen.getByRole("button", { name: "Create fixup" }) as HTMLButtonElement;
    expect(amend.disabled).toBe(true);
    expect(fixup.disabled).toBe(true);
    expect(amend.title).toMatch(/is in progress: .*the last commit cannot be amended until/);
    expect(fixup.title).toMatch(/is in progress: .*no fixup commit can be made until/);
    if (operation === "merge")
      expect(amend.title).toBe("A merge is in progress: the next commit concludes it, so the last commit cannot be amended until then.");
    act(() => getState().setStatus({ branch: "main", staged: ["a"], unstaged: [], untracked: [], operation: null }));
    expect(amend.disabled).toBe(false);
    expect(fixup.disabled).toBe(false);
    expect(amend.title).toBe("Fold staged changes into the last commit (or reword it)");
  });

  it("Git's prepared message fills an empty summary once and never replaces typed text", async () => {
    host();
    getState().addRepo(REPO);
    const merging = { branch: "main", staged: ["a"], unstaged: [], untracked: [], operation: "merge", mergeMessage: "Merge branch 'side'" };
    getState().setStatus(merging);
    render(<ChangesView />);
    await act(flush);
    const box = screen.getByPlaceholderText("Describe your changes (Ctrl+Enter to commit)") as HTMLTextAreaElement;
    expect(box.value).toBe("Merge branch 'side'");
    expect(screen.queryByRole("button", { name: "Use Git's message" })).toBeNull();
    // Emptied by the user: a status read does not put it back, it is offered instead.
    fireEvent.change(box, { target: { value: "" } });
    act(() => getState().setStatus({ ...merging }));
    expect(box.value).toBe("");
    fireEvent.change(box, { target: { value: "My own words" } });
    act(() => getState().setStatus({ ...merging }));
    expect(box.value).toBe("My own words");
    fireEvent.click(screen.getByRole("button", { name: "Use Git's message" }));
    expect(box.value).toBe("Merge branch 'side'");
    // A text typed before a cherry-pick stopped stays; its message is offered.
    fireEvent.change(box, { target: { value: "typed first" } });
    act(() => getState().setStatus({ ...merging, operation: "cherry-pick", mergeMessage: "Pick it\n\n(cherry picked from commit abc)" }));
    expect(box.value).toBe("typed first");
    expect(screen.getByRole("button", { name: "Use Git's message" })).toBeTruthy();
    act(() => getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [], operation: null }));
    expect(screen.queryByRole("button", { name: "Use Git's message" })).toBeNull();
  });

  it("a staged rename is one row naming both paths, unstaged by that row", async () => {
    const h = host().on("git_reset", null);
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["old.txt -> new.txt"], unstaged: [], untracked: [] });
    render(<ChangesView />);
    await act(flush);
    expect(within(screen.getByRole("region", { name: "Staged changes" })).getByText("old.txt -> new.txt")).toBeTruthy();
    // The file's own actions (history, copy path...) use the path it has now. The
    // menu's items come alive a moment after it opens.
    vi.useFakeTimers();
    fireEvent.contextMenu(screen.getByText("old.txt -> new.txt"));
    const item = screen.getByRole("menuitem", { name: "View file history" }) as HTMLButtonElement;
    expect(item.disabled).toBe(true);
    act(() => vi.advanceTimersByTime(MENU_GUARD_MS));
    expect(item.disabled).toBe(false);
    vi.useRealTimers();
    fireEvent.click(item);
    expect(getState().commitLogFile).toBe("new.txt");
    fireEvent.click(screen.getByRole("button", { name: "Unstage old.txt -> new.txt" }));
    await act(flush);
    expect(h.callsOf("git_reset")).toEqual([{ path: REPO, files: ["old.txt -> new.txt"] }]);
  });

  it("an operation Git stopped half-way is shown with the commands that finish or abort it", async () => {
    host();
    getState().addRepo(REPO);
    getState().setStatus({ branch: "", staged: ["c.txt"], unstaged: ["c.txt"], untracked: [], conflicted: ["c.txt"], operation: "rebase" });
    render(<ChangesView />);
    await act(flush);
    const banner = screen.getByTestId("operation-banner");
    expect(banner.textContent).toContain("A rebase is in progress.");
    expect(within(banner).getByText("git rebase --continue")).toBeTruthy();
    expect(within(banner).getByText("git rebase --abort")).toBeTruthy();
    // Finishing and aborting happen in the terminal: the view offers no buttons for them.
    expect(within(banner).queryByRole("button")).toBeNull();
    act(() => getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [], operation: null }));
    expect(screen.queryByTestId("operation-banner")).toBeNull();
  });

  it.each([
    ["merge", "A merge is in progress.", "git commit", "git merge --abort", "Amending, switching"],
    ["cherry-pick", "A cherry-pick is in progress.", "git cherry-pick --continue", "git cherry-pick --abort", "Amending, switching"],
    ["revert", "A revert is in progress.", "git revert --continue", "git revert --abort", "Amending, switching"],
    ["am", "A patch series (git am) is in progress.", "git am --continue", "git am --abort", "Committing, amending, switching"],
    ["bisect", "A bisect is in progress.", "git bisect reset", "git bisect reset", "Committing, amending, switching"],
  ])("the notice for a %s", (operation, title, finish, abort, waits) => {
    expect(operationNotice(operation)).toEqual({
      title,
      finish,
      abort,
      waiting: `${waits} branches, pulling, pushing and stashing wait until then.`,
    });
  });

  it.each([
    [["c.txt"], "A cherry-pick is in progress. Resolve and stage the conflicted files, then finish it with git cherry-pick --continue"],
    // A sequence of picks waiting between two commits, or a rebase stopped to edit a commit: nothing to resolve.
    [[], "A cherry-pick is in progress. Finish it with git cherry-pick --continue or abort it"],
  ])("the banner asks to resolve conflicts only when there are some (%j)", async (conflicted, text) => {
    host();
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: [], unstaged: conflicted, untracked: [], conflicted, operation: "cherry-pick" });
    render(<ChangesView />);
    await act(flush);
    expect(screen.getByTestId("operation-banner").textContent).toContain(text);
  });

  it("Git's status warnings stand beside the lists, and go once Git has none", async () => {
    host();
    getState().addRepo(REPO);
    const warning = "warning: could not open directory 'priv/': Permission denied";
    getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [], warnings: [warning] });
    render(<ChangesView />);
    await act(flush);
    const note = screen.getByTestId("status-warnings");
    expect(note.textContent).toContain("these lists may be incomplete");
    expect(within(note).getByText(warning)).toBeTruthy();
    act(() => getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [] }));
    expect(screen.queryByTestId("status-warnings")).toBeNull();
  });

  it("a bisect is shown with the commands that mark commits and end it", async () => {
    host();
    getState().addRepo(REPO);
    getState().setStatus({ branch: "", staged: [], unstaged: [], untracked: [], conflicted: [], operation: "bisect" });
    render(<ChangesView />);
    await act(flush);
    const banner = screen.getByTestId("operation-banner");
    expect(banner.textContent).toContain("A bisect is in progress.");
    for (const command of ["git bisect good", "git bisect bad", "git bisect reset"]) expect(within(banner).getByText(command)).toBeTruthy();
    expect(banner.textContent).not.toContain("abort");
  });

  it("the commit button says it commits every listed change while nothing is staged", async () => {
    const h = host().on("git_commit", { hash: "1" });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: [], unstaged: ["mod.txt"], untracked: ["new.txt"] });
    render(<ChangesView />);
    await act(flush);
    fireEvent.change(screen.getByPlaceholderText("Describe your changes (Ctrl+Enter to commit)"), { target: { value: "All of it" } });
    const button = screen.getByRole("button", { name: "Commit all changes to main" });
    expect(button.title).toBe("Nothing is staged: this commits every listed change, untracked files included");
    fireEvent.click(button);
    await act(flush);
    expect(h.callsOf("git_commit")).toEqual([{ path: REPO, message: "All of it", branch: "main", staged: [], shown: ["mod.txt", "new.txt"] }]);
    expect(getState().error).toBeNull();
    // Something staged, or a merge waiting for its commit: the commit is of the index alone.
    for (const status of [
      { branch: "main", staged: ["mod.txt"], unstaged: [], untracked: ["new.txt"] },
      { branch: "main", staged: [], unstaged: [], untracked: ["new.txt"], operation: "merge" },
    ]) {
      act(() => getState().setStatus(status));
      expect(screen.getByRole("button", { name: "Commit to main" }).title).toBe("Commits the staged changes");
    }
  });

  it("the amend dialog names the commit it rewrites and sends what it named", async () => {
    const h = host()
      .on("git_log", { entries: [{ sha: "0123456789abcdef", subject: "Fix the parser" }] })
      .on("git_branch_list", { branches: ["main"], current: "main" })
      .on("git_remote_ahead", { ahead: 1, behind: 0 })
      .on("git_commit_amend", { hash: "2" });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [] });
    render(<ChangesView />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Amend last commit" }));
    const dialog = screen.getByRole("dialog", { name: "Amend last commit?" });
    await act(flush);
    expect(dialog.textContent).toContain('The last commit is 0123456 "Fix the parser" on main. This rewrites the last commit');
    fireEvent.click(within(dialog).getByRole("button", { name: "Amend" }));
    await act(flush);
    expect(h.callsOf("git_commit_amend")).toEqual([{ path: REPO, branch: "main", head: "0123456789abcdef" }]);
  });

  it("the amend dialog waits for the commit it names", async () => {
    let answer!: (v: unknown) => void;
    host()
      .on("git_log", () => new Promise((resolve) => (answer = resolve)))
      .on("git_branch_list", { branches: ["main"], current: "main" });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [] });
    render(<ChangesView />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Amend last commit" }));
    const dialog = screen.getByRole("dialog", { name: "Amend last commit?" });
    expect(dialog.textContent).toContain("Reading the last commit…");
    expect((within(dialog).getByRole("button", { name: "Amend" }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      answer({ entries: [] });
      await flush();
    });
    expect(dialog.textContent).toContain("There is no commit to amend.");
    expect((within(dialog).getByRole("button", { name: "Amend" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it.each([
    [2, "msg", "This folds 2 staged file(s) into the last commit and replaces its message."],
    [2, " ", "This folds 2 staged file(s) into the last commit, keeping its message."],
    [0, "msg", "This rewrites the last commit with the message you entered."],
    [0, "", "This rewrites the last commit (no message change — it will be kept)."],
  ])("amend text for %i staged files and summary %j", (n, summary, start) => {
    expect(amendMessage(n, summary)).toBe(`${start} Only amend commits that have not been pushed.`);
  });
});

const TWO_HUNKS = [
  "diff --git a/f.ts b/f.ts",
  "index 1..2 100644",
  "--- a/f.ts",
  "+++ b/f.ts",
  "@@ -1,3 +1,3 @@",
  "-const a = 1;",
  "+const a = 2;",
  " x",
  " y",
  "@@ -20,3 +20,3 @@",
  " p",
  "-q",
  "+r",
  "",
].join("\n");

describe("diff pane", () => {
  it("draws one card per hunk and stages exactly that hunk", async () => {
    const h = installFakeHost()
      .on("git_apply_cached", null)
      .on("git_status", { branch: "main", staged: [], unstaged: ["f.ts"], untracked: [] })
      .on("git_diff", { patch: TWO_HUNKS, isBinary: false });
    getState().addRepo(REPO);
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false });
    render(<DiffPane />);
    const cards = screen.getAllByRole("article");
    expect(cards.map((c) => within(c).getByText(/^Hunk \d$/).textContent)).toEqual(["Hunk 1", "Hunk 2"]);
    fireEvent.click(within(cards[1]).getByRole("button", { name: "Stage hunk" }));
    await act(flush);
    const sent = h.callsOf("git_apply_cached")[0];
    expect(sent.mode).toBe("stage");
    expect(sent.patch).toBe("diff --git a/f.ts b/f.ts\nindex 1..2 100644\n--- a/f.ts\n+++ b/f.ts\n@@ -20,3 +20,3 @@\n p\n-q\n+r\n");
  });

  it("reads bytes that are not UTF-8 and sends the hunk and the name back as they came", async () => {
    const e9 = "\uf7e9"; // the host's form of the Latin-1 byte 0xE9
    const name = `caf${e9}.txt`;
    const patch = `diff --git a/${name} b/${name}\nindex 1..2 100644\n--- a/${name}\n+++ b/${name}\n@@ -1,2 +1,2 @@\n na${e9}ve\n-x\n+${e9}t${e9}\n`;
    const h = installFakeHost()
      .on("git_apply_cached", null)
      .on("git_add", null)
      .on("git_status", { branch: "main", staged: [], unstaged: [name], untracked: [] })
      .on("git_diff", { patch, isBinary: false });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: [], unstaged: [name], untracked: [] });
    getState().setSelectedFile(name, "unstaged");
    getState().setFileDiff({ patch, isBinary: false });
    render(<ChangesView />);
    const pane = screen.getByLabelText("Diff pane");
    expect(pane.textContent).toContain("caf\ufffd.txt");
    expect(pane.textContent).not.toContain(e9);
    fireEvent.click(within(pane).getByRole("button", { name: "Stage hunk" }));
    await act(flush);
    expect(h.callsOf("git_apply_cached")[0].patch).toBe(patch);
    // The byte is named in the button's label, so the name never reads as one holding U+FFFD.
    fireEvent.click(screen.getByRole("button", { name: "Stage caf⟨\\xE9⟩.txt" }));
    await act(flush);
    expect(h.callsOf("git_add")[0].files).toEqual([name]);
  });

  it("says when the host cut a long patch short and keeps a cut hunk away from Git", async () => {
    const h = installFakeHost().on("shell_reveal_in_explorer", null).on("shell_run_tool", null);
    getState().addRepo(REPO);
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setExternalTools([
      {
        id: "vscode",
        label: "Open in VS Code",
        targets: ["repo", "file"],
        kind: "native",
        command: "code",
        args: ["{path}"],
        enabled: true,
        builtin: true,
      },
    ]);
    // Whole hunks: every hunk can still be staged.
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false, truncated: { shownLines: 13, totalLines: 250000, partialHunk: false } });
    const view = render(<DiffPane />);
    expect(screen.getByRole("status").textContent).toContain("Showing the first 13 of 250,000 lines of this diff.");
    for (const b of screen.getAllByRole("button", { name: "Stage hunk" })) expect((b as HTMLButtonElement).disabled).toBe(false);
    fireEvent.click(within(screen.getByRole("status")).getByRole("button", { name: "Open in VS Code" }));
    fireEvent.click(within(screen.getByRole("status")).getByRole("button", { name: "Open in File Manager" }));
    await act(flush);
    expect(h.callsOf("shell_run_tool")[0].path).toBe(`${REPO}/f.ts`);
    expect(h.callsOf("shell_reveal_in_explorer")).toEqual([{ path: `${REPO}/f.ts` }]);
    view.unmount();

    // The cut fell inside the last hunk: only that one is held back.
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false, truncated: { shownLines: 13, totalLines: 250000, partialHunk: true } });
    render(<DiffPane />);
    const cards = screen.getAllByRole("article");
    expect((within(cards[0]).getByRole("button", { name: "Stage hunk" }) as HTMLButtonElement).disabled).toBe(false);
    const cut = within(cards[1]).getByRole("button", { name: "Stage hunk" }) as HTMLButtonElement;
    expect(cut.disabled).toBe(true);
    expect(cut.title).toContain("cut short");
  });

  it("asks before discarding a hunk and blocks hunk actions while whitespace is ignored", async () => {
    const h = installFakeHost().on("git_apply_cached", null);
    getState().addRepo(REPO);
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false });
    render(<DiffPane />);
    fireEvent.click(screen.getAllByRole("button", { name: "Discard hunk" })[0]);
    const dialog = screen.getByRole("dialog", { name: "Discard hunk?" });
    expect(dialog.textContent).toContain("Permanently discard this hunk in f.ts? This cannot be undone.");
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(h.calls).toHaveLength(0);
    act(() => getState().setDiffIgnoreWhitespace(true));
    for (const b of screen.getAllByRole("button", { name: /hunk/ })) expect((b as HTMLButtonElement).disabled).toBe(true);
  });

  it("draws file contents as text, never as markup", () => {
    const patch = [
      "diff --git a/x.html b/x.html",
      "--- a/x.html",
      "+++ b/x.html",
      "@@ -1 +1 @@",
      '-<img src=x onerror="window.__pwned=1">',
      "+</span><script>window.__pwned=2</script><b>bold</b>",
      "",
    ].join("\n");
    const { container } = render(<DiffViewer patch={patch} fileName="x.html" mode="split" theme="dark" />);
    expect(container.querySelector("table")).not.toBeNull();
    expect(container.querySelector("img, script, b")).toBeNull();
    expect(container.textContent).toContain("<script>window.__pwned=2</script>");
  });

  it.each([
    [undefined, "unknown size"],
    [512, "512 B"],
    [1536, "1.5 KB"],
    [2 * 1048576, "2.0 MB"],
  ])("formatByteSize(%j) = %s", (n, text) => {
    expect(formatByteSize(n as number | undefined)).toBe(text);
  });

  it("previews a staged image from HEAD and the index", async () => {
    const h = installFakeHost().on("git_blob_content", (a) => ({
      base64: a.rev === "HEAD" ? "AAAA" : null,
      sizeBytes: a.rev === "HEAD" ? 3 : 20_000_000,
    }));
    getState().addRepo(REPO);
    getState().setSelectedFile("logo.png", "staged");
    getState().setFileDiff({ patch: "Binary files differ", isBinary: true });
    render(<DiffPane />);
    await act(flush);
    expect(h.callsOf("git_blob_content").map((a) => a.rev)).toEqual(["HEAD", ":0"]);
    expect((screen.getByAltText("Before (HEAD)") as HTMLImageElement).src).toBe("data:image/png;base64,AAAA");
    expect(screen.getByText("Too large to preview (19.1 MB)")).toBeTruthy();
  });
});

const newFile = (path: string, body: string[]) =>
  [
    `diff --git a/${path} b/${path}`,
    "new file mode 100644",
    "index 0000000..1111111",
    "--- /dev/null",
    `+++ b/${path}`,
    `@@ -0,0 +1,${body.length} @@`,
    ...body.map((l) => "+" + l),
  ].join("\n") + "\n";

describe("diff pane: folders and conflicts", () => {
  it("an untracked folder shows each file inside as a new file, each staged alone", async () => {
    const patch =
      newFile("docs/a.md", ["# A"]) +
      newFile("docs/b.txt", ["b1", "b2"]) +
      "diff --git a/docs/i.png b/docs/i.png\nnew file mode 100644\nindex 0000000..2222222\nBinary files /dev/null and b/docs/i.png differ\n";
    const h = installFakeHost()
      .on("git_add", null)
      .on("git_apply_cached", null)
      .on("git_diff", { patch, isBinary: true })
      .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: ["docs/"] });
    getState().addRepo(REPO);
    getState().setSelectedFile("docs/", "untracked");
    getState().setFileDiff({ patch, isBinary: true });
    render(<DiffPane />);
    const sections = ["docs/a.md", "docs/b.txt", "docs/i.png"].map((name) => screen.getByRole("region", { name }));
    expect(within(sections[2]).getByText("Binary file")).toBeTruthy();
    expect(within(sections[0]).queryByRole("button", { name: "Discard hunk" })).toBeNull();
    fireEvent.click(within(sections[1]).getByRole("button", { name: "Stage file" }));
    await act(flush);
    expect(h.callsOf("git_add")).toEqual([{ path: REPO, files: ["docs/b.txt"] }]);
    // The folder's diff was loaded again after the file left it.
    expect(h.callsOf("git_diff")).toEqual([{ path: REPO, file: "docs/", kind: "untracked", ignoreWhitespace: false }]);
    fireEvent.click(within(screen.getByRole("region", { name: "docs/a.md" })).getByRole("button", { name: "Stage hunk" }));
    await act(flush);
    expect(h.callsOf("git_apply_cached")[0].patch).toBe(newFile("docs/a.md", ["# A"]));
  });

  it("a conflicted file's diff offers no hunk actions", () => {
    installFakeHost();
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["f.ts"], unstaged: ["f.ts"], untracked: [], conflicted: ["f.ts"] });
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false });
    render(<DiffPane />);
    expect(screen.getAllByRole("article")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: /hunk/ })).toBeNull();
    expect(screen.getByText("conflicted")).toBeTruthy();
  });

  it("a rename's hunks are shown without hunk actions", () => {
    installFakeHost();
    getState().addRepo(REPO);
    const patch = TWO_HUNKS.replace("index 1..2 100644", "similarity index 90%\nrename from e.ts\nrename to f.ts\nindex 1..2 100644");
    getState().setSelectedFile("e.ts -> f.ts", "staged");
    getState().setFileDiff({ patch, isBinary: false });
    render(<DiffPane />);
    expect(screen.getAllByRole("article")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: /hunk/ })).toBeNull();
  });

  it("a link replaced by a file is shown in its two parts without hunk actions", () => {
    installFakeHost();
    getState().addRepo(REPO);
    const patch = [
      "diff --git a/cfg b/cfg",
      "deleted file mode 120000",
      "index 1111111..0000000",
      "--- a/cfg",
      "+++ /dev/null",
      "@@ -1 +0,0 @@",
      "-target.txt",
      "\\ No newline at end of file",
      "diff --git a/cfg b/cfg",
      "new file mode 100644",
      "index 0000000..2222222",
      "--- /dev/null",
      "+++ b/cfg",
      "@@ -0,0 +1 @@",
      "+real",
      "",
    ].join("\n");
    getState().setSelectedFile("cfg", "unstaged");
    getState().setFileDiff({ patch, isBinary: false });
    render(<DiffPane />);
    expect(screen.getAllByRole("article")).toHaveLength(2);
    expect(screen.queryByRole("button", { name: /hunk/ })).toBeNull();
    expect(screen.getByText(/This file changed type/)).toBeTruthy();
  });

  it("an untracked folder names the nested repositories its diff left out", () => {
    installFakeHost();
    getState().addRepo(REPO);
    getState().setSelectedFile("d/", "untracked");
    const patch = newFile("d/a.txt", ["a"]);
    getState().setFileDiff({ patch, isBinary: false, leftOut: ["d/inner"] });
    const { unmount } = render(<DiffPane />);
    expect(screen.getByTestId("left-out").textContent).toBe(
      "Left out: d/inner is a separate Git repository inside this folder, not a submodule. Open it on its own, add it as a submodule, or list it in .gitignore.",
    );
    expect(screen.getByRole("region", { name: "d/a.txt" })).toBeTruthy();
    unmount();
    // A folder holding nothing but nested repositories.
    getState().setFileDiff({ patch: "", isBinary: false, leftOut: ["d/empty", "d/inner"] });
    render(<DiffPane />);
    expect(screen.getByTestId("left-out").textContent).toContain("d/empty, d/inner are separate Git repositories");
  });

  it("a hunk waiting for its discard confirmation is dropped when the repository changes", async () => {
    const h = installFakeHost().on("git_apply_cached", null);
    getState().addRepo(REPO);
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false });
    render(<DiffPane />);
    fireEvent.click(screen.getAllByRole("button", { name: "Discard hunk" })[0]);
    expect(screen.getByRole("dialog", { name: "Discard hunk?" })).toBeTruthy();
    act(() => getState().addRepo("/work/other"));
    expect(screen.queryByRole("dialog", { name: "Discard hunk?" })).toBeNull();
    expect(h.calls).toHaveLength(0);
  });
});
