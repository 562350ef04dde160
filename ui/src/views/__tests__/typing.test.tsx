// Typing in the commit summary or the History filter must not draw a diff again:
// the diff viewer below is a counting stand-in, so any redraw (or a new model of the
// patch, which makes the real viewer draw every row anew) shows.

import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { flush, installFakeHost } from "../../test/fakeHost";
import { dispatcher } from "../../dispatcher";
import { getState, useStore } from "../../store/store";
import type { LogEntry } from "../../store/types";
import { ChangesView } from "../ChangesView";
import { HistoryView } from "../history/HistoryView";

const viewer = vi.hoisted(() => ({ draws: 0, data: new Set<unknown>() }));

vi.mock("@git-diff-view/react", () => ({
  DiffModeEnum: { SplitGitHub: 1, SplitGitLab: 2, Split: 3, Unified: 4 },
  setEnableBuildTemplate: () => undefined,
  getLang: (name: string) => name.split(".").pop() ?? "",
  highlighter: { hasRegisteredCurrentLang: () => true },
  DiffFile: class {
    constructor(
      _oldName: string,
      _oldContent: string,
      _newName: string,
      _newContent: string,
      readonly hunks: string[],
    ) {}
    initTheme() {}
    initRaw() {}
    buildSplitDiffLines() {}
    buildUnifiedDiffLines() {}
    initSyntax() {}
    clear() {}
  },
  DiffView: ({ diffFile }: { diffFile: { hunks: string[] } }) => {
    viewer.draws++;
    viewer.data.add(diffFile);
    return <pre data-testid="diff-view">{diffFile.hunks[0]}</pre>;
  },
}));

// The Changes view draws the file list's resize handle itself: a draw of the handle is
// a draw of the whole view.
const view = vi.hoisted(() => ({ draws: 0 }));
vi.mock("../../components/ResizeHandle", () => ({
  ResizeHandle: ({ label }: { label: string }) => {
    view.draws++;
    return <div role="separator" aria-label={label} />;
  },
}));

const REPO = "/work/repo";

const TWO_HUNKS = [
  "diff --git a/f.ts b/f.ts",
  "--- a/f.ts",
  "+++ b/f.ts",
  "@@ -1,2 +1,2 @@",
  "-const a = 1;",
  "+const a = 2;",
  " x",
  "@@ -20,2 +20,2 @@",
  " p",
  "-q",
  "+r",
  "",
].join("\n");

/**
 * Records every change made to the page from now on (each sets off the page's own
 * observers and style work) but attributes of `field` itself, which React writes back
 * after each of its change events and which no observer of ours watches, and changes
 * inside `expected`; answers them, as "type attribute on element", when called.
 */
function watchPage(field: Element, expected: Element | null = null): () => string[] {
  const seen: string[] = [];
  const note = (records: MutationRecord[]) => {
    for (const r of records)
      if (!(r.type === "attributes" && r.target === field) && !expected?.contains(r.target))
        seen.push(`${r.type} ${r.attributeName ?? ""} on ${r.target.nodeName}`);
  };
  const observer = new MutationObserver(note);
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  return () => {
    note(observer.takeRecords());
    observer.disconnect();
    return seen;
  };
}

beforeEach(() => {
  viewer.draws = 0;
  viewer.data.clear();
});

describe("typing in the commit summary", () => {
  async function showChanges() {
    installFakeHost()
      .on("dev_git_config_get", { value: null })
      .on("git_log", { entries: [] })
      .on("git_status", { branch: "main", staged: [], unstaged: ["f.ts"], untracked: [] });
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: [], unstaged: ["f.ts"], untracked: [] });
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false });
    render(<ChangesView />);
    await act(flush);
    expect(screen.getAllByTestId("diff-view")).toHaveLength(2);
    return screen.getByPlaceholderText("Describe your changes (Ctrl+Enter to commit)") as HTMLTextAreaElement;
  }

  it("keeps every key in order and never draws the diff again", async () => {
    const box = await showChanges();
    const drawn = viewer.draws;
    const user = userEvent.setup({ delay: null });
    await user.type(box, "Fix typo in header");
    expect(box.value).toBe("Fix typo in header");
    expect(getState().commitMessage).toBe("Fix typo in header");
    // Text the store gets from elsewhere (an AI message) shows, and typing goes on from it.
    act(() => getState().setCommitMessage("feat: generated"));
    expect(box.value).toBe("feat: generated");
    await user.type(box, "!");
    expect(getState().commitMessage).toBe("feat: generated!");
    // Emptying the box (the commit button turns off) does not touch the diff either.
    await user.clear(box);
    expect(box.value).toBe("");
    expect(viewer.draws).toBe(drawn);
    expect(viewer.data.size).toBe(2);
  });

  it("changes nothing on the page but the box's text while keys are typed", async () => {
    const box = await showChanges();
    const user = userEvent.setup({ delay: null });
    // The first key turns the commit button on, and redraws nothing else of the view.
    const button = screen.getByRole("button", { name: "Commit all changes to main" }) as HTMLButtonElement;
    expect(button.disabled).toBe(true);
    const drawn = view.draws;
    await user.type(box, "F");
    expect(button.disabled).toBe(false);
    expect(view.draws).toBe(drawn);
    // The keys after it change nothing on the page.
    const changes = watchPage(box);
    await user.type(box, "ix typo in header");
    await act(flush);
    expect(box.value).toBe("Fix typo in header");
    expect(changes()).toEqual([]);
  });

  it("shows the commit template in the box until the first edit, and never refills it", async () => {
    const box = await showChanges();
    act(() => getState().setCommitTemplate("Summary: "));
    expect(box.value).toBe("Summary: ");
    expect(screen.getByText("Pre-filled from commit.template")).toBeTruthy();
    const user = userEvent.setup({ delay: null });
    await user.type(box, "x");
    expect(box.value).toBe("Summary: x");
    expect(getState().commitTemplate).toBeNull();
    expect(screen.queryByText("Template")).toBeNull();
    await user.clear(box);
    expect(box.value).toBe("");
    expect(getState().commitMessage).toBe("");
  });

  it("lays the diff out once per content: status refreshes and busy flags leave it alone", async () => {
    await showChanges();
    const drawn = viewer.draws;
    act(() => {
      getState().setGitOpLoading(true);
      getState().setStatus({ branch: "main", staged: ["g.ts"], unstaged: ["f.ts"], untracked: [] });
      getState().setGitOpLoading(false);
    });
    expect(within(screen.getByRole("region", { name: "Staged changes" })).getByText("g.ts")).toBeTruthy();
    expect(viewer.draws).toBe(drawn);
    // A change the diff does show draws it again.
    act(() => getState().setResolvedTheme("light"));
    expect(viewer.draws).toBeGreaterThan(drawn);
    expect(viewer.data.size).toBe(2);
  });
});

describe("status reads while files change outside", () => {
  const STATUS = { branch: "main", staged: ["g.ts"], unstaged: ["f.ts"], untracked: [] };

  it("a read that finds nothing new changes nothing on the page; one that does redraws only what changed", async () => {
    // Every answer a new object, as the host's are.
    let status: object = STATUS;
    const host = installFakeHost()
      .on("dev_git_config_get", { value: null })
      .on("git_log", { entries: [] })
      .on("git_status", () => structuredClone(status))
      .on("git_diff", () => ({ patch: TWO_HUNKS, isBinary: false }));
    getState().addRepo(REPO);
    getState().setStatus(structuredClone(STATUS));
    getState().setSelectedFile("f.ts", "unstaged");
    getState().setFileDiff({ patch: TWO_HUNKS, isBinary: false });
    render(<ChangesView />);
    await act(flush);
    const [shownStatus, shownDiff, viewDraws, diffDraws] = [getState().status, getState().fileDiff, view.draws, viewer.draws];
    const busy: boolean[] = [];
    const stop = useStore.subscribe((now, before) => {
      if (now.loading !== before.loading) busy.push(now.loading);
    });

    const changes = watchPage(document.body);
    await act(() => dispatcher.refreshStatus());
    expect(host.callsOf("git_diff")).toHaveLength(1);
    expect(changes()).toEqual([]);
    expect([getState().status, getState().fileDiff]).toEqual([shownStatus, shownDiff]);
    expect(getState().status).toBe(shownStatus);
    expect(getState().fileDiff).toBe(shownDiff);
    expect([view.draws, viewer.draws]).toEqual([viewDraws, diffDraws]);

    // A file that appears outside shows in its list, and "Discard untracked" turns on;
    // nothing else on the page changes.
    status = { ...STATUS, untracked: ["new.txt"] };
    const untracked = screen.getByRole("region", { name: "Untracked files" });
    const elsewhere = watchPage(document.body, untracked);
    await act(() => dispatcher.refreshStatus());
    expect(within(untracked).getByText("new.txt")).toBeTruthy();
    expect(elsewhere()).toEqual(["attributes disabled on BUTTON"]);
    expect((screen.getByRole("button", { name: "Discard untracked" }) as HTMLButtonElement).disabled).toBe(false);
    expect(getState().status!.unstaged).toBe(shownStatus!.unstaged);
    expect(getState().fileDiff).toBe(shownDiff);
    expect(viewer.draws).toBe(diffDraws);
    stop();
    expect(busy).toEqual([]);
  });
});

describe("typing in the History filter", () => {
  const entry = (sha: string, subject: string): LogEntry => ({
    sha: sha.padEnd(40, "0"),
    subject,
    author: "Ada",
    date: "2024-01-01",
    graph: "*",
    graphExtra: [],
  });
  const LOG = [entry("b35f4eb1", "Fix the parser"), entry("4ebb0000", "Add tests"), entry("35f00000", "Initial commit")];

  it("keeps every key in order, filters the list and never draws the commit's diff again", async () => {
    installFakeHost()
      .on("git_log", { entries: LOG })
      .on("git_show", { patch: TWO_HUNKS, isBinary: false })
      .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] });
    getState().addRepo(REPO);
    render(<HistoryView />);
    await act(flush);
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByText("Initial commit"));
    await act(flush);
    expect(screen.getAllByTestId("diff-view").length).toBeGreaterThan(0);
    const drawn = viewer.draws;

    const field = screen.getByPlaceholderText("Filter by message, author, date…") as HTMLInputElement;
    const rows = () => within(screen.getByRole("list", { name: "Commits" })).getAllByRole("listitem");
    // The keys themselves change nothing else on the page.
    const changes = watchPage(field);
    await user.type(field, "b35f4eb");
    expect(field.value).toBe("b35f4eb");
    expect(changes()).toEqual([]);
    // The list follows once the text has settled.
    await waitFor(() => expect(rows().map((r) => r.textContent)).toEqual([expect.stringContaining("Fix the parser")]), {
      timeout: 10_000,
    });
    await user.type(field, "{Backspace>7/}35f");
    expect(field.value).toBe("35f");
    await waitFor(() => expect(rows()).toHaveLength(2), { timeout: 10_000 });
    await user.keyboard("{Escape}");
    expect(field.value).toBe("");
    expect(rows()).toHaveLength(3);
    expect(viewer.draws).toBe(drawn);
  }, 20_000);
});
