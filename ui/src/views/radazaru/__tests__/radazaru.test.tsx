import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { avatarInitials, subjectKind } from "../radazaruModel";
import { RadazaruView } from "../RadazaruView";

describe("avatar initials", () => {
  it.each([
    ["octo/hello-world", "OH"],
    ["alpha", "AL"],
    ["@", "?"],
    ["", "?"],
    ["@mona_lisa", "ML"],
    ["a", "A"],
    ["//--  __", "?"],
    ["big  team/x", "BT"],
  ])("%j gives %s", (label, initials) => {
    expect(avatarInitials(label)).toBe(initials);
  });

  it.each([
    ["PullRequest", "pullrequest"],
    ["RELEASE", "release"],
    ["Issue", "issue"],
    ["Discussion", "other"],
    ["", "other"],
  ])("subject type %s draws the %s glyph", (type, kind) => {
    expect(subjectKind(type)).toBe(kind);
  });
});

const note = (id: string, partial: Record<string, unknown> = {}) => ({
  id,
  title: `Thread ${id}`,
  reason: "mention",
  unread: true,
  updatedAt: "2026-12-16T08:00:00Z",
  repo: "octo/hello-world",
  url: `https://github.com/octo/hello-world/issues/${id}`,
  subjectType: "Issue",
  avatarUrl: "",
  ...partial,
});

const item = (fullName: string, partial: Record<string, unknown> = {}) => ({
  fullName,
  description: "",
  stars: 5,
  forks: 1,
  language: "",
  avatarUrl: "",
  cloneUrl: "",
  private: false,
  url: `https://github.com/${fullName}`,
  updatedAt: "",
  ...partial,
});

function signedIn(tab: Parameters<ReturnType<typeof getState>["setRadazaruTab"]>[0] = "notifications"): FakeHost {
  getState().setAuth("octocat");
  getState().setRadazaruTab(tab);
  return installFakeHost()
    .on("github_list_notifications", { notifications: [], unreadCount: 0 })
    .on("github_list_feed", { events: [] })
    .on("github_search_repos", { repos: [] })
    .on("github_list_my_repos", { repos: [] })
    .on("github_trending", { repos: [] })
    .on("github_mark_notification_read", null)
    .on("shell_open_external", null);
}

/** Renders the view and lets its 0 ms load timer fire and its answer land. */
async function show() {
  vi.useFakeTimers();
  const view = render(<RadazaruView />);
  await act(async () => {
    vi.advanceTimersByTime(0);
    await flush();
  });
  return view;
}

async function tick() {
  await act(async () => {
    vi.advanceTimersByTime(0);
    await flush();
  });
}

describe("Radazaru", () => {
  it("without a user shows only the sign-in text, and signing in loads the current tab", async () => {
    const host = signedIn("feed");
    act(() => getState().setAuth(null));
    await show();
    expect(screen.getByText("Sign in to GitHub to see notifications, your feed, explore, and trending repos.")).toBeTruthy();
    expect(host.calls).toEqual([]);
    act(() => getState().setAuth("octocat"));
    await tick();
    expect(host.names()).toEqual(["github_list_feed"]);
    expect(screen.getByText("No recent activity")).toBeTruthy();
  });

  it("quick tab switching loads only the last tab", async () => {
    const host = signedIn("notifications");
    vi.useFakeTimers();
    render(<RadazaruView />);
    act(() => getState().setRadazaruTab("feed"));
    act(() => getState().setRadazaruTab("notifications"));
    await tick();
    expect(host.names()).toEqual(["github_list_notifications"]);
    expect(host.callsOf("github_list_notifications")).toEqual([{ all: true }]);
  });

  it("lists notifications with initials, icon and unread mark; marking one read sets the count from the others", async () => {
    const host = signedIn("notifications").on("github_list_notifications", {
      notifications: [note("1"), note("2", { subjectType: "PullRequest" }), note("3", { unread: false }), note("4")],
      unreadCount: 7,
    });
    await show();
    expect(getState().unreadNotifications).toBe(7);
    const rows = screen.getAllByRole("listitem");
    expect(within(rows[0]).getByTestId("avatar-initials").textContent).toBe("OH");
    expect(rows[0].querySelector("[data-subject]")?.getAttribute("data-subject")).toBe("issue");
    expect(rows[1].querySelector("[data-subject]")?.getAttribute("data-subject")).toBe("pullrequest");
    expect(within(rows[0]).getByText("● Thread 1")).toBeTruthy();
    expect(within(rows[2]).getByText("Thread 3")).toBeTruthy();
    expect(within(rows[2]).queryByRole("button", { name: "Mark read" })).toBeNull();
    expect(rows[0].textContent).toContain("octo/hello-world · mention ·");

    fireEvent.click(within(rows[0]).getByRole("button", { name: "Mark read" }));
    await act(flush);
    expect(host.callsOf("github_mark_notification_read")).toEqual([{ id: "1" }]);
    expect(getState().unreadNotifications).toBe(2);
    expect(within(screen.getAllByRole("listitem")[0]).getByText("Thread 1")).toBeTruthy();
  });

  it("a failed mark-read shows in the view's box; a failed load shows the host's text", async () => {
    const host = signedIn("notifications")
      .on("github_list_notifications", { notifications: [note("1")], unreadCount: 1 })
      .fail("github_mark_notification_read", "");
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Mark read" }));
    await act(flush);
    expect(screen.getByTestId("radazaru-error").textContent).toBe("Mark read failed");
    host.fail("github_list_feed", "GitHub feed error: 502 Bad Gateway");
    act(() => getState().setRadazaruTab("feed"));
    await tick();
    expect(screen.getByTestId("radazaru-error").textContent).toBe("GitHub feed error: 502 Bad Gateway");
    expect(getState().error).toBeNull();
  });

  it("opening an unread notification hands it to the dispatcher, shows it read and lowers the bell count", async () => {
    const host = signedIn("notifications").on("github_list_notifications", { notifications: [note("9"), note("10")], unreadCount: 2 });
    await show();
    fireEvent.click(screen.getByRole("button", { name: /Thread 9/ }));
    await act(flush);
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://github.com/octo/hello-world/issues/9" }]);
    expect(host.callsOf("github_mark_notification_read")).toEqual([{ id: "9" }]);
    expect(screen.getByText("Thread 9")).toBeTruthy();
    expect(within(screen.getAllByRole("listitem")[0]).queryByRole("button", { name: "Mark read" })).toBeNull();
    expect(getState().unreadNotifications).toBe(1);
    // A notification already read changes nothing.
    fireEvent.click(screen.getByRole("button", { name: /Thread 9/ }));
    await act(flush);
    expect(host.callsOf("github_mark_notification_read")).toHaveLength(1);
    expect(getState().unreadNotifications).toBe(1);
  });

  it.each([
    ["GitHub refuses", "GitHub my repos error: 403 Forbidden: API rate limit exceeded for user ID 1."],
    ["the answer cannot be read", "error decoding response body"],
  ])("a failed My repos load after Trending shows the error and no list when %s", async (_case, failure) => {
    const host = signedIn("trending").on("github_trending", { repos: [item("hot/trend")] });
    await show();
    expect(screen.getByText("hot/trend")).toBeTruthy();
    host.fail("github_list_my_repos", failure);
    act(() => getState().setRadazaruTab("my-repos"));
    await tick();
    expect(screen.getByTestId("radazaru-error").textContent).toBe(failure);
    expect(screen.queryByText("hot/trend")).toBeNull();
    expect(screen.queryByRole("list", { name: "Repositories" })).toBeNull();
    // Loaded again, the list is the user's own.
    host.on("github_list_my_repos", { repos: [item("octocat/mine")] });
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await tick();
    expect(screen.queryByTestId("radazaru-error")).toBeNull();
    expect(screen.getByText("octocat/mine")).toBeTruthy();
  });

  it("drops an answer for the previous tab when it lands after the switch", async () => {
    let answerNotifications!: () => void;
    const host = signedIn("notifications").on(
      "github_list_notifications",
      () => new Promise((r) => (answerNotifications = () => r({ notifications: [note("1")], unreadCount: 5 }))),
    );
    host.on("github_search_repos", { repos: [item("octo/found")] });
    await show();
    expect(screen.getByText("Loading…")).toBeTruthy();
    act(() => getState().setRadazaruTab("explore"));
    await tick();
    expect(screen.getByText("octo/found")).toBeTruthy();
    answerNotifications();
    await act(flush);
    expect(getState().unreadNotifications).toBe(0);
    expect(screen.getByText("octo/found")).toBeTruthy();
    expect(screen.queryByText("Loading…")).toBeNull();
  });

  it("explore searches the typed query; a quick query fills the field and replaces the list, a failing one leaves it", async () => {
    const host = signedIn("explore").on("github_search_repos", (args) =>
      args.query === "topic:rust"
        ? { repos: [item("rust/lang", { private: true, language: "Rust", stars: 90, forks: 12 })] }
        : { repos: [item("first/one")] },
    );
    await show();
    expect(host.callsOf("github_search_repos")).toEqual([{ query: "stars:>1000" }]);
    const field = screen.getByRole("searchbox", { name: "Search repositories" }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "cli tools" } });
    fireEvent.keyDown(field, { key: "Enter" });
    await act(flush);
    expect(host.callsOf("github_search_repos").at(-1)).toEqual({ query: "cli tools" });

    fireEvent.click(screen.getByRole("button", { name: "topic:rust" }));
    await act(flush);
    expect((screen.getByRole("searchbox") as HTMLInputElement).value).toBe("topic:rust");
    const row = screen.getByText("rust/lang").closest("li") as HTMLElement;
    expect(row.textContent).toContain("private");
    expect(row.textContent).toContain("No description");
    expect(row.textContent).toContain("★ 90 · forks 12 · Rust");
    expect(within(row).getByTestId("avatar-initials").textContent).toBe("RL");

    host.fail("github_search_repos", "GitHub search error: 422");
    fireEvent.click(screen.getByRole("button", { name: "topic:typescript" }));
    await act(flush);
    expect(screen.getByText("rust/lang")).toBeTruthy();
    expect(screen.queryByTestId("radazaru-error")).toBeNull();
  });

  it("trending leaves the language out for all and loads again when the language changes", async () => {
    const host = signedIn("trending");
    await show();
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "Rust" } });
    await tick();
    expect(host.callsOf("github_trending")).toEqual([{}, { language: "Rust" }]);
    expect(screen.getByText("No repositories found")).toBeTruthy();
  });

  it("clones a listed repository without a clone address from its full name into the chosen folder", async () => {
    const host = signedIn("my-repos")
      .on("github_list_my_repos", { repos: [item("octo/hello-world")] })
      .on("dialog_save_directory", "/home/me/src/hello-world")
      .on("git_clone", { path: "/home/me/src/hello-world" })
      .on("app_save_repos", null)
      .on("app_set_settings", null)
      .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] })
      .on("git_branch_list", { branches: ["main"], current: "main" })
      .on("git_get_remote_origin", { url: "https://github.com/octo/hello-world.git" })
      .on("github_list_prs", { pulls: [] });
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Clone" }));
    await act(() => flush(30));
    expect(host.callsOf("dialog_save_directory")).toEqual([{ title: "Clone Repository", defaultPath: "hello-world" }]);
    expect(host.callsOf("git_clone")).toEqual([{ url: "https://github.com/octo/hello-world.git", dir: "/home/me/src/hello-world" }]);
    expect(getState().repos.map((r) => r.path)).toEqual(["/home/me/src/hello-world"]);
  });

  it("a cancelled folder dialog clones nothing; a clone address that reads as an option never reaches Git", async () => {
    const host = signedIn("explore")
      .on("github_search_repos", { repos: [item("evil/x", { cloneUrl: "--upload-pack=touch /tmp/pwned" })] })
      .on("dialog_save_directory", null);
    await show();
    fireEvent.click(screen.getByRole("button", { name: "Clone" }));
    await act(flush);
    expect(host.callsOf("git_clone")).toEqual([]);
    host.on("dialog_save_directory", "/home/me/src/x");
    fireEvent.click(screen.getByRole("button", { name: "Clone" }));
    await act(flush);
    expect(host.callsOf("git_clone")).toEqual([]);
    expect(getState().error).toBe("Invalid repository URL");
  });

  it("feed rows open the event's address outside", async () => {
    const host = signedIn("feed").on("github_list_feed", {
      events: [
        {
          id: "e1",
          type: "PushEvent",
          actor: "mona",
          avatarUrl: "",
          repo: "octo/app",
          createdAt: "2026-12-16T08:00:00Z",
          summary: "pushed 2 commits",
          url: "https://github.com/octo/app",
        },
      ],
    });
    await show();
    const row = screen.getByRole("button", { name: /@mona pushed 2 commits octo\/app/ });
    expect(row.textContent).toContain("PushEvent · ");
    fireEvent.click(row);
    await act(flush);
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://github.com/octo/app" }]);
  });

  it("leaving and returning starts empty and loads again", async () => {
    const host = signedIn("feed");
    const view = await show();
    view.unmount();
    render(<RadazaruView />);
    await tick();
    expect(host.callsOf("github_list_feed")).toHaveLength(2);
  });
});
