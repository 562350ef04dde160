import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { amendMessage, ChangesView } from "../ChangesView";
import { DiffPane, DiffViewer, formatByteSize } from "../DiffPane";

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
    expect(h.callsOf("git_clean")).toEqual([{ path: REPO }]);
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
    expect(h.callsOf("git_commit")).toEqual([{ path: REPO, message: "Add a", files: [] }]);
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

  it("says when the host cut a long patch short and keeps a cut hunk away from Git", async () => {
    const h = installFakeHost().on("shell_reveal_in_explorer", null).on("shell_run_tool", null);
    getState().addRepo(REPO);
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setExternalTools([
      { id: "vscode", label: "Open in VS Code", targets: ["repo", "file"], kind: "native", command: "code", args: ["{path}"], enabled: true, builtin: true },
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
    const h = installFakeHost().on("git_blob_content", (a) => ({ base64: a.rev === "HEAD" ? "AAAA" : null, sizeBytes: a.rev === "HEAD" ? 3 : 20_000_000 }));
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
