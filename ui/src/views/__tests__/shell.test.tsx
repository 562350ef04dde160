import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ContextMenu, placeMenu } from "../../components/ContextMenu";
import { applyThemePreset, resolveActivePresetFor } from "../../dispatcher/appearance";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { App } from "../App";
import { actionsToMove } from "../Header";
import { fitPanes, MIN_CONTENT_WIDTH, PANE_FLOORS } from "../../components/paneLayout";

const JSDOM_WIDTH = window.innerWidth;
function setWindowWidth(width: number) {
  Object.defineProperty(window, "innerWidth", { configurable: true, writable: true, value: width });
  window.dispatchEvent(new Event("resize"));
}
afterEach(() => setWindowWidth(JSDOM_WIDTH));

function startHost() {
  return installFakeHost()
    .on("app_get_repos", { repos: [{ path: "/work/alpha", pinned: true }, { path: "/work/beta" }] })
    .on("app_get_settings", { theme: "dark", onboardingCompleted: true })
    .on("auth_get_token", { username: null })
    .on("app_get_explorer_menu", { enabled: false })
    .on("app_set_theme", null)
    .on("app_take_pending_action", null)
    .on("app_set_settings", null)
    .on("app_save_repos", null)
    .on("app_watch_repo", null)
    .on("git_branch_list", { branches: [], current: "" })
    .on("git_get_remote_origin", { url: null })
    .on("git_stash_list", { entries: [] })
    .on("git_tag_list", { entries: [] })
    .on("git_log", { entries: [] })
    .on("dev_git_config_get", { value: null });
}

describe("application shell", () => {
  it("shows the browser-only message when opened outside the desktop shell", async () => {
    render(<App />);
    await act(flush);
    expect(screen.getByRole("alert").textContent).toContain("Running in browser only");
  });

  it("lays out the sidebar with the loaded repositories, the header and the workspace regions", async () => {
    startHost();
    render(<App />);
    await act(flush);
    const sidebar = screen.getByRole("navigation", { name: "Repositories sidebar" });
    expect(
      within(sidebar)
        .getAllByRole("button", { name: /alpha|beta/ })
        .map((b) => b.textContent),
    ).toEqual(["alpha", "beta"]);
    expect(screen.getByText("Ready")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Overview" })).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "Right rail" })).toBeTruthy();
    act(() => getState().setWorkspaceTab("dashboard"));
    expect(screen.queryByRole("complementary", { name: "Right rail" })).toBeNull();
    act(() => getState().setWorkspaceTab("something-else"));
    expect(screen.getByText("Welcome to Dravelo Desktop")).toBeTruthy();
  });

  it.each<[string, boolean, MouseEventInit]>([
    ["the main button", true, { button: 0 }],
    ["another button", false, { button: 2 }],
    ["the main button with Ctrl", false, { button: 0, ctrlKey: true }],
  ])("a press of %s on a header tab selects it before the release: %s", async (_name, selects, press) => {
    startHost();
    render(<App />);
    await act(flush);
    const tabs = screen.getByRole("group", { name: "Workspace tabs" });
    const history = within(tabs).getByRole("button", { name: "History" });
    act(() => void fireEvent.mouseDown(history, press));
    expect(getState().workspaceTab).toBe(selects ? "history" : "overview");
    // The click (or Enter and Space on the focused tab) selects it in any case.
    act(() => void fireEvent.click(history));
    expect(getState().workspaceTab).toBe("history");
    act(() => void fireEvent.mouseDown(within(tabs).getByRole("button", { name: "Changes" })));
    expect(getState().workspaceTab).toBe("changes");
  });

  it("shows a host failure in the banner with the host's exact text", async () => {
    startHost().fail("git_status", "fatal: not a git repository (or any of the parent directories): .git");
    render(<App />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "beta" }));
    await act(flush);
    expect(screen.getByTestId("error-banner-text").textContent).toBe("fatal: not a git repository (or any of the parent directories): .git");
    fireEvent.click(within(screen.getByRole("alert")).getByRole("button", { name: "Dismiss" }));
    expect(getState().error).toBeNull();
  });

  it.each([
    [0, null],
    [5, "5"],
    [100, "99+"],
  ])("unread count %i shows badge %s", async (count, badge) => {
    startHost();
    render(<App />);
    await act(flush);
    act(() => getState().setUnreadNotifications(count));
    expect(screen.queryByTestId("unread-badge")?.textContent ?? null).toBe(badge);
  });

  it("the header names a status read once it has run half a second, and the window's own switch", async () => {
    vi.useFakeTimers();
    startHost();
    render(<App />);
    await act(flush);
    const activity = () => screen.getByTestId("activity").textContent;
    act(() => getState().setActiveRepo("/repos/alpha"));
    act(() => getState().setStatusRead(Date.now()));
    expect(activity()).toBe("Ready");
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(activity()).toBe("Reading status…");
    act(() => getState().setGitOpLoading(true));
    expect(activity()).toBe("Working…");
    act(() => getState().setSwitchingTo({ repoPath: "/repos/alpha", branch: "topic" }));
    expect(activity()).toBe("Switching to topic…");
    act(() => {
      getState().setSwitchingTo(null);
      getState().setGitOpLoading(false);
      getState().setStatusRead(null);
    });
    expect(activity()).toBe("Ready");
  });

  it("a toast stays 4 s from its last setting", async () => {
    vi.useFakeTimers();
    startHost();
    render(<App />);
    await act(flush);
    act(() => getState().showToast("one"));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    act(() => getState().showToast("two"));
    await act(() => vi.advanceTimersByTimeAsync(3999));
    expect(screen.getByRole("status").textContent).toBe("two");
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("what Git printed lies folded under the toast; unfolded, the toast stays until closed", async () => {
    vi.useFakeTimers();
    startHost();
    render(<App />);
    await act(flush);
    act(() => getState().showToast("Commit created", "WARNING 2 files have lint warnings"));
    expect(screen.getByRole("status").textContent).toBe("Commit created");
    const toast = screen.getByTestId("toast");
    const details = toast.querySelector("details")!;
    expect(details.open).toBe(false);
    expect(within(toast).getByTestId("toast-details").textContent).toBe("WARNING 2 files have lint warnings");
    act(() => {
      details.open = true;
      details.dispatchEvent(new Event("toggle"));
    });
    await act(() => vi.advanceTimersByTimeAsync(10_000));
    expect(screen.getByRole("status")).toBeTruthy();
    fireEvent.click(within(screen.getByTestId("toast")).getByRole("button", { name: "Close" }));
    expect(screen.queryByTestId("toast")).toBeNull();
    // A toast without anything printed has nothing to unfold.
    act(() => getState().showToast("Pushed"));
    expect(screen.getByTestId("toast").querySelector("details")).toBeNull();
  });

  it("a burst of sidebar drags clamps at the limit and saves whole pixels once", async () => {
    vi.useFakeTimers();
    setWindowWidth(1920);
    const host = startHost();
    render(<App />);
    await act(flush);
    const handle = screen.getByRole("separator", { name: "Resize sidebar" });
    fireEvent.pointerDown(handle, { clientX: 100, pointerId: 1 });
    for (const x of [150, 250.5, 600]) fireEvent.pointerMove(window, { clientX: x });
    fireEvent.pointerUp(window);
    expect(getState().sidebarWidth).toBe(420);
    await act(() => vi.advanceTimersByTimeAsync(250));
    const saves = host.callsOf("app_set_settings");
    expect(saves).toEqual([{ sidebarWidth: 420, fileListWidth: 280, rightRailWidth: 224, terminalHeight: 192 }]);
  });
});

describe("themes", () => {
  it.each<[string, string, boolean, string]>([
    ["system", "dim", false, "dim"],
    ["system", "github-dark", false, "github-light"],
    ["system", "github-light", true, "github-dark"],
    ["dark", "github-light", false, "github-dark"],
    ["light", "high-contrast", true, "github-light"],
    ["dark", "high-contrast", false, "high-contrast"],
  ])("mode %s with preset %s (OS dark %s) draws %s", (theme, preset, dark, expected) => {
    expect(resolveActivePresetFor(theme as never, preset as never, dark)).toBe(expected);
  });

  it("choosing a preset leaves the system mode, saves both keys and marks the document", async () => {
    const host = installFakeHost().on("app_set_settings", null);
    await applyThemePreset("high-contrast");
    expect(host.callsOf("app_set_settings")).toEqual([{ themePreset: "high-contrast", theme: "dark" }]);
    expect(document.documentElement.dataset.theme).toBe("high-contrast");
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    await applyThemePreset("github-light");
    expect(getState().resolvedTheme).toBe("light");
    expect(document.documentElement.classList.contains("light")).toBe(true);
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});

describe("context menu", () => {
  it("ignores a click in the first 280 ms and closes on Escape", () => {
    vi.useFakeTimers();
    const onSelect = vi.fn();
    const onClose = vi.fn();
    render(<ContextMenu x={10} y={10} items={[{ id: "a", label: "First" }]} onSelect={onSelect} onClose={onClose} />);
    fireEvent.click(screen.getByRole("menuitem", { name: "First" }));
    expect(onSelect).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(280));
    fireEvent.click(screen.getByRole("menuitem", { name: "First" }));
    expect(onSelect).toHaveBeenCalledWith("a");
    fireEvent.keyDown(window, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});

describe("pane layout", () => {
  const defaults = { sidebar: 256, fileList: 280, rightRail: 224 };

  it.each<[string, number, typeof defaults | Record<string, number | null>, Record<string, number | null>]>([
    ["a wide window draws the stored widths", 1600, defaults, { sidebar: 256, fileList: 280, rightRail: 224 }],
    [
      "at 1280 the rail gives way first, then the file list, each keeping room for its texts",
      1280,
      defaults,
      { sidebar: 256, fileList: 246, rightRail: 196 },
    ],
    ["at 1024 every pane gives way down to its floor", 1024, defaults, { sidebar: 152, fileList: 150, rightRail: 140 }],
    ["a collapsed sidebar leaves room for the others", 1024, { ...defaults, sidebar: null }, { sidebar: null, fileList: 250, rightRail: 196 }],
    ["without a file list the rail keeps more", 1024, { ...defaults, fileList: null }, { sidebar: 250, fileList: null, rightRail: 196 }],
    ["a wide rail never pushes the main view below its room", 1280, { ...defaults, rightRail: 400 }, { sidebar: 256, fileList: 246, rightRail: 196 }],
  ])("%s", (_name, width, stored, expected) => {
    const layout = fitPanes(width, stored as never);
    expect({ sidebar: layout.sidebar, fileList: layout.fileList, rightRail: layout.rightRail }).toEqual(expected);
    const handles = Object.values(expected).filter((v) => v !== null).length * 4;
    const panes = Object.values(expected).reduce<number>((sum, v) => sum + (v ?? 0), 0);
    expect(layout.content).toBe(width - handles - panes);
    if (width >= 1024) expect(layout.content).toBeGreaterThanOrEqual(MIN_CONTENT_WIDTH);
  });

  it("the window's minimum width squeezes the panes no further than their floors", () => {
    const layout = fitPanes(960, defaults);
    expect([layout.sidebar, layout.fileList, layout.rightRail]).toEqual([PANE_FLOORS.sidebar, PANE_FLOORS.fileList, PANE_FLOORS.rightRail]);
    expect(layout.content).toBe(960 - 12 - 440);
  });

  it("draws the panes at their fitted widths and a rail drag cannot take the main view's room", async () => {
    vi.useFakeTimers();
    setWindowWidth(1024);
    startHost();
    render(<App />);
    await act(flush);
    const rail = screen.getByRole("complementary", { name: "Right rail" });
    const sidebar = screen.getByRole("navigation", { name: "Repositories sidebar" });
    // No repository is open, so there is no file list: the rail gives way, then the sidebar.
    expect(sidebar.style.width).toBe("250px");
    expect(rail.style.width).toBe("196px");
    const handle = screen.getByRole("separator", { name: "Resize right rail" });
    fireEvent.pointerDown(handle, { clientX: 800, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 700 });
    fireEvent.pointerUp(window);
    expect(rail.style.width).toBe("196px");
    // Trying to widen it changed nothing stored either.
    expect(getState().rightRailWidth).toBe(224);
    // Narrowing works from the width on screen at once.
    fireEvent.pointerDown(handle, { clientX: 700, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 720 });
    fireEvent.pointerUp(window);
    expect(getState().rightRailWidth).toBe(176);
    expect(rail.style.width).toBe("176px");
    expect(sidebar.style.width).toBe("256px");
    // A wider window has room, so the same drag widens the rail.
    act(() => setWindowWidth(1600));
    fireEvent.pointerDown(handle, { clientX: 700, pointerId: 1 });
    fireEvent.pointerMove(window, { clientX: 600 });
    fireEvent.pointerUp(window);
    expect(getState().rightRailWidth).toBe(276);
    expect(rail.style.width).toBe("276px");
  });
});

describe("context menu placement", () => {
  const viewport = { width: 1024, height: 680 };
  const size = { width: 200, height: 300 };
  it.each<[string, number, number, typeof size, { left: number; top: number; maxHeight?: number }]>([
    ["opens below and right of the pointer when it fits", 100, 100, size, { left: 102, top: 102 }],
    ["flips above the pointer near the bottom edge", 100, 672, size, { left: 102, top: 370 }],
    ["flips left of the pointer near the right edge", 1000, 100, size, { left: 798, top: 102 }],
    ["is pushed inside when it fits on neither side", 100, 200, { width: 200, height: 500 }, { left: 102, top: 176 }],
    ["scrolls when it is taller than the window", 100, 300, { width: 200, height: 900 }, { left: 102, top: 4, maxHeight: 672 }],
  ])("%s", (_name, x, y, menu, expected) => {
    expect(placeMenu(x, y, menu, viewport)).toEqual(expected);
  });

  it("a menu opened at the bottom of the window is drawn inside it", () => {
    const height = window.innerHeight;
    const rect = vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockReturnValue({
      width: 180,
      height: 120,
      top: 0,
      left: 0,
      right: 180,
      bottom: 120,
      x: 0,
      y: 0,
      toJSON: () => ({}),
    });
    render(<ContextMenu x={20} y={height - 8} items={[{ id: "a", label: "First" }]} onSelect={() => {}} onClose={() => {}} />);
    const menu = screen.getByRole("menu");
    rect.mockRestore();
    expect(parseFloat(menu.style.top) + 120).toBeLessThanOrEqual(height);
    expect(menu.style.visibility).toBe("");
  });
});

describe("header actions", () => {
  // Widths of the five actions; each also takes a 6 px gap.
  const widths = { fileManagerMenu: 170, theme: 80, plugins: 45, terminal: 85, settings: 65 };
  const all = 170 + 80 + 45 + 85 + 65 + 5 * 6;
  it.each<[string, number, number]>([
    ["all stay in the row when they fit", 500 + all, 0],
    ["the file-manager switch moves first, the menu button taking its place", 500 + all - 1, 1],
    ["then the theme switch", 500 + all - 170 - 6 - 1 + 30 + 6, 2],
    ["at worst every action is in the menu", 500, 5],
  ])("%s", (_name, available, moved) => {
    expect(actionsToMove(available, 500, widths, 30)).toBe(moved);
  });
});
