import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { ContextMenu } from "../../components/ContextMenu";
import { applyThemePreset, resolveActivePresetFor } from "../../dispatcher/appearance";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { App } from "../App";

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
    expect(within(sidebar).getAllByRole("button", { name: /alpha|beta/ }).map((b) => b.textContent)).toEqual(["alpha", "beta"]);
    expect(screen.getByText("Ready")).toBeTruthy();
    expect(screen.getByRole("region", { name: "Overview" })).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "Right rail" })).toBeTruthy();
    act(() => getState().setWorkspaceTab("dashboard"));
    expect(screen.queryByRole("complementary", { name: "Right rail" })).toBeNull();
    act(() => getState().setWorkspaceTab("something-else"));
    expect(screen.getByText("Welcome to Dravelo Desktop")).toBeTruthy();
  });

  it("shows a host failure in the banner with the host's exact text", async () => {
    startHost().fail("git_status", "fatal: not a git repository (or any of the parent directories): .git");
    render(<App />);
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "beta" }));
    await act(flush);
    expect(screen.getByTestId("error-banner-text").textContent).toBe(
      "fatal: not a git repository (or any of the parent directories): .git",
    );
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

  it("a burst of sidebar drags clamps at the limit and saves whole pixels once", async () => {
    vi.useFakeTimers();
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
