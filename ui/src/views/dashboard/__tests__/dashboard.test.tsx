import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { defaultRepoMetrics, getState } from "../../../store/store";
import type { RepoEntry } from "../../../store/types";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { dashboardOrder, formatUpdatedAgo, runStatusColor, runStatusSymbol, syncText } from "../../../lib/dashboardModel";
import { ReposDashboard } from "../ReposDashboard";

function repo(path: string, partial: Partial<RepoEntry> = {}): RepoEntry {
  return {
    path,
    name: path.split("/").pop() ?? path,
    pinned: false,
    lastOpenedAt: null,
    ...defaultRepoMetrics(),
    ...partial,
  };
}

describe("dashboard order", () => {
  it("puts pinned first, then further behind, then further ahead, then the most recently opened", () => {
    const repos = [
      repo("/r/never-opened"),
      repo("/r/old", { lastOpenedAt: "2026-01-01T00:00:00Z" }),
      repo("/r/new", { lastOpenedAt: "2026-06-01T00:00:00Z" }),
      repo("/r/ahead2", { aheadCount: 2, behindCount: 0 }),
      repo("/r/behind1", { aheadCount: 5, behindCount: 1 }),
      repo("/r/behind3", { aheadCount: 0, behindCount: 3 }),
      repo("/r/pinned", { pinned: true }),
      repo("/r/unreadable-time", { lastOpenedAt: "not a time" }),
    ];
    expect(dashboardOrder(repos).map((r) => r.path)).toEqual([
      "/r/pinned",
      "/r/behind3",
      "/r/behind1",
      "/r/ahead2",
      "/r/new",
      "/r/old",
      "/r/never-opened",
      "/r/unreadable-time",
    ]);
  });
});

describe("formatUpdatedAgo", () => {
  const now = Date.parse("2026-12-17T12:00:00Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  it.each([
    [null, "Never updated"],
    ["garbage", "Just now"],
    [ago(-60_000), "Just now"],
    [ago(59_999), "Just now"],
    [ago(60_000), "Updated 1 min ago"],
    [ago(59 * 60_000), "Updated 59 min ago"],
    [ago(60 * 60_000), "Updated 1h ago"],
    [ago(23 * 3_600_000 + 59 * 60_000), "Updated 23h ago"],
    [ago(48 * 3_600_000), "Updated 2d ago"],
  ])("%s gives %s", (time, text) => {
    expect(formatUpdatedAgo(time, now)).toBe(text);
  });
});

describe("run status", () => {
  it.each([
    ["completed", "success", "✓", "text-accent"],
    ["completed", "failure", "✗", "text-danger"],
    ["completed", "cancelled", "cancelled", "text-muted"],
    ["completed", null, "•", "text-muted"],
    ["in_progress", null, "…", "text-primary"],
    ["queued", null, "…", "text-primary"],
    ["waiting", null, "•", "text-muted"],
  ])("%s / %s shows %s in %s", (status, conclusion, symbol, colour) => {
    const run = { status, conclusion };
    expect([runStatusSymbol(run), runStatusColor(run)]).toEqual([symbol, colour]);
  });

  it("sync text counts a missing side as 0 and says when nothing is tracked", () => {
    expect(syncText({ aheadCount: null, behindCount: null })).toBe("no tracking branch");
    expect(syncText({ aheadCount: 2, behindCount: null })).toBe("↑2 ↓0");
  });
});

function dashboardHost(): FakeHost {
  return installFakeHost()
    .on("git_fetch", null)
    .on("git_remote_ahead", { ahead: null, behind: null })
    .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] })
    .on("git_branch_list", { branches: ["main"], current: "main" })
    .on("git_get_remote_origin", { url: null })
    .on("app_save_repos", null);
}

const card = (path: string) => document.querySelector(`[data-repo-card="${path}"]`) as HTMLElement;

describe("Repos dashboard", () => {
  it("with no repositories offers to open one and refreshes nothing", async () => {
    const host = dashboardHost();
    render(<ReposDashboard />);
    await act(flush);
    expect(screen.getByText("No repositories yet")).toBeTruthy();
    expect(screen.getByText("Open or clone a repository to see it here.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Refresh all" }) as HTMLButtonElement).disabled).toBe(true);
    expect(host.calls).toEqual([]);
  });

  it("refreshes every repository once when shown, not on later redraws", async () => {
    const host = dashboardHost();
    getState().setRepos([repo("/r/a"), repo("/r/b")]);
    const view = render(<ReposDashboard />);
    await act(() => flush(40));
    expect(
      host
        .callsOf("git_fetch")
        .map((a) => a.path)
        .sort(),
    ).toEqual(["/r/a", "/r/b"]);
    expect(host.callsOf("app_save_repos")).toHaveLength(1);
    view.rerender(<ReposDashboard />);
    act(() => getState().updateRepoMetrics("/r/a", { dirty: true }));
    await act(() => flush(40));
    expect(host.callsOf("git_fetch")).toHaveLength(2);
  });

  it("draws the badges: counts, colours, no upstream, dirty and the refresh state", async () => {
    dashboardHost().on("git_fetch", () => new Promise(() => undefined));
    getState().setRepos([repo("/r/behind", { aheadCount: 0, behindCount: 3, pinned: true }), repo("/r/none", { dirty: true })]);
    render(<ReposDashboard />);
    await act(flush);
    const behind = within(card("/r/behind"));
    expect(behind.getByText("↑0").className).toContain("text-muted");
    expect(behind.getByText("↓3").className).toContain("text-danger");
    expect(behind.getByTitle("Pinned").textContent).toBe("★");
    const none = within(card("/r/none"));
    expect(none.getByText("No upstream")).toBeTruthy();
    expect(none.getByText("dirty")).toBeTruthy();
    // The refresh on showing is still running: every card says so and nothing can start another.
    expect(none.getByText("Updating…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Refreshing…" }) as HTMLButtonElement).disabled).toBe(true);
    expect((none.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(true);
  });

  it("disables Refresh all while a single card refreshes", async () => {
    const host = dashboardHost();
    getState().setRepos([repo("/r/a", { lastFetchedAt: null })]);
    render(<ReposDashboard />);
    await act(() => flush(40));
    let release!: () => void;
    host.on("git_fetch", () => new Promise<null>((r) => (release = () => r(null))));
    fireEvent.click(within(card("/r/a")).getByRole("button", { name: "Refresh" }));
    await act(flush);
    expect((screen.getByRole("button", { name: "Refreshing…" }) as HTMLButtonElement).disabled).toBe(true);
    release();
    await act(() => flush(40));
    expect((screen.getByRole("button", { name: "Refresh all" }) as HTMLButtonElement).disabled).toBe(false);
    expect(within(card("/r/a")).getByText("Just now")).toBeTruthy();
  });

  it("an opened card lists unpushed and incoming commits from the two log ranges", async () => {
    const host = dashboardHost()
      .on("git_remote_ahead", { ahead: 1, behind: 1 })
      .on("git_log", (args) =>
        args.range === "@{u}..HEAD"
          ? { entries: [{ sha: "abcdef1234567", subject: "Local work", author: "Ada", date: "2026-12-01", graph: "*", graphExtra: [] }] }
          : { entries: [{ sha: "1234567abcdef", subject: "Their work", author: "Ann \u202Eeb", date: "2026-12-02", graph: "*", graphExtra: [] }] },
      );
    getState().setRepos([repo("/r/a", { aheadCount: 1, behindCount: 1 })]);
    render(<ReposDashboard />);
    await act(() => flush(40));
    fireEvent.click(within(card("/r/a")).getByRole("button", { name: "Expand" }));
    await act(flush);
    expect(host.callsOf("git_log")).toEqual(
      expect.arrayContaining([
        { path: "/r/a", limit: 10, range: "@{u}..HEAD" },
        { path: "/r/a", limit: 10, range: "HEAD..@{u}" },
      ]),
    );
    const ahead = within(screen.getByRole("list", { name: "Ahead (local not pushed)" }));
    expect(ahead.getByText("abcdef1")).toBeTruthy();
    expect(ahead.getByText("Ada · 2026-12-01")).toBeTruthy();
    const behind = screen.getByRole("list", { name: "Behind (remote not pulled)" });
    expect(within(behind).getByText("Their work")).toBeTruthy();
    // An author's override is drawn as its mark, so the date after it reads as written.
    expect([...behind.querySelectorAll(".hidden-char")].map((m) => m.getAttribute("data-hidden-char"))).toEqual(["U+202E"]);
  });

  it("a repository without upstream shows empty lists and no tracking branch without asking for a log", async () => {
    const host = dashboardHost();
    getState().setRepos([repo("/r/a")]);
    render(<ReposDashboard />);
    await act(() => flush(40));
    const c = within(card("/r/a"));
    fireEvent.click(c.getByRole("button", { name: "Expand" }));
    expect(c.getByText("No unpushed commits")).toBeTruthy();
    expect(c.getByText("No incoming commits")).toBeTruthy();
    fireEvent.click(c.getByRole("tab", { name: "Branch" }));
    expect(c.getByText("no tracking branch")).toBeTruthy();
    expect(c.getByText("main")).toBeTruthy();
    expect(c.getByText("none")).toBeTruthy();
    expect(c.getByText("clean")).toBeTruthy();
    expect(host.callsOf("git_log")).toEqual([]);
  });

  it("drops a commit list that arrives after the entry changed again, and a failed log shows as empty", async () => {
    const pending: Array<(subject: string) => void> = [];
    dashboardHost()
      .on("git_remote_ahead", { ahead: 1, behind: 0 })
      .on("git_log", (args) =>
        args.range === "@{u}..HEAD"
          ? new Promise((r) =>
              pending.push((subject) => r({ entries: [{ sha: "feedbeef00000", subject, author: "A", date: "d", graph: "", graphExtra: [] }] })),
            )
          : Promise.reject("fatal: no upstream configured"),
      );
    getState().setRepos([repo("/r/a", { aheadCount: 1, behindCount: 0, lastFetchedAt: "2026-12-17T00:00:00Z" })]);
    render(<ReposDashboard />);
    await act(() => flush(40));
    const c = within(card("/r/a"));
    fireEvent.click(c.getByRole("button", { name: "Expand" }));
    await act(flush);
    expect(c.getByText("Loading commits…")).toBeTruthy();
    act(() => getState().updateRepoMetrics("/r/a", { lastFetchedAt: "2026-12-17T01:00:00Z" }));
    await act(flush);
    expect(pending).toHaveLength(2);
    act(() => pending[1]("Newer answer"));
    await act(flush);
    act(() => pending[0]("Older answer"));
    await act(flush);
    expect(c.getByText("Newer answer")).toBeTruthy();
    expect(c.queryByText("Older answer")).toBeNull();
    expect(c.getByText("No incoming commits")).toBeTruthy();
  });

  it("the CI tab opens a run outside and the name selects the repository", async () => {
    const host = dashboardHost()
      .on("shell_open_external", null)
      .on("app_watch_repo", null)
      .on("git_stash_list", { entries: [] })
      .on("git_tag_list", { entries: [] })
      .on("git_log", { entries: [] })
      .on("app_get_settings", {});
    getState().setRepos([
      repo("/r/a", {
        ciRuns: [
          {
            id: "7",
            status: "completed",
            conclusion: "failure",
            workflow: "CI",
            title: "Fix build",
            createdAt: "2026-12-01T10:00:00Z",
            url: "https://github.com/o/a/actions/runs/7",
          },
        ],
      }),
    ]);
    render(<ReposDashboard />);
    await act(() => flush(40));
    const c = within(card("/r/a"));
    fireEvent.click(c.getByRole("button", { name: "Expand" }));
    fireEvent.click(c.getByRole("tab", { name: "CI" }));
    const run = c.getByRole("button", { name: /CI — Fix build/ });
    expect(run.textContent).toContain("✗");
    expect(run.textContent).toContain("completed / failure ·");
    fireEvent.click(run);
    await act(flush);
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://github.com/o/a/actions/runs/7" }]);
    fireEvent.click(c.getByRole("button", { name: "a" }));
    await act(() => flush(40));
    expect(getState().activeRepoPath).toBe("/r/a");
  });
});
