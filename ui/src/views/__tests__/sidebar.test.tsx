import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { defaultExternalTools } from "../../store/defaults";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { repoMenuItems, Sidebar } from "../Sidebar";

const names = () =>
  screen
    .getAllByRole("button")
    .filter((b) => b.title.startsWith("/"))
    .map((b) => b.textContent);

describe("repository sidebar", () => {
  it("orders pinned repositories first and finds a folder named only in the path", () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date("2026-12-01T00:00:00Z"));
    getState().addRepo("/src/work/alpha");
    vi.setSystemTime(new Date("2026-12-02T00:00:00Z"));
    getState().addRepo("/src/clients/beta");
    vi.setSystemTime(new Date("2026-12-03T00:00:00Z"));
    getState().addRepo("/src/work/gamma");
    getState().toggleRepoPin("/src/work/alpha");
    getState().toggleRepoPin("/src/clients/beta");
    render(<Sidebar />);
    expect(names()).toEqual(["beta", "alpha", "gamma"]);
    fireEvent.change(screen.getByPlaceholderText("Search repositories"), { target: { value: " CLIENTS " } });
    expect(names()).toEqual(["beta"]);
    fireEvent.change(screen.getByPlaceholderText("Search repositories"), { target: { value: "zzz" } });
    expect(screen.getByText("No repositories match your search.")).toBeTruthy();
  });

  it("says how to start when there are no repositories", () => {
    render(<Sidebar />);
    expect(screen.getByText("No repositories yet. Open or clone one to get started.")).toBeTruthy();
    expect(screen.queryByPlaceholderText("Search repositories")).toBeNull();
  });

  it.each([
    [[], ["explorer", "terminal", "sep-rest", "copy-path"]],
    [
      ["vscode", "wsl"],
      ["explorer", "terminal", "sep-tools", "tool:vscode", "tool:wsl", "sep-rest", "copy-path"],
    ],
  ])("menu with enabled tools %j", (enabled, firstIds) => {
    const tools = defaultExternalTools().map((t) => ({ ...t, enabled: enabled.includes(t.id) }));
    const items = repoMenuItems(tools, undefined);
    expect(items.slice(0, firstIds.length).map((i) => i.id)).toEqual(firstIds);
    expect(items.at(-1)).toMatchObject({ id: "remove", label: "Remove from list", danger: true });
  });

  it("acts on the right-clicked repository: unmute it, then remove it without leaving it active", async () => {
    vi.useFakeTimers();
    const host = installFakeHost().on("app_save_repos", null);
    getState().addRepo("/r/muted");
    getState().setRepoNotificationsEnabled("/r/muted", false);
    render(<Sidebar />);
    const open = () => fireEvent.contextMenu(screen.getByRole("button", { name: "muted" }), { clientX: 5, clientY: 5 });
    open();
    await act(() => vi.advanceTimersByTimeAsync(300));
    fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Unmute notifications" }));
    await act(flush);
    expect(getState().repos[0].notificationsEnabled).toBe(true);
    open();
    await act(() => vi.advanceTimersByTimeAsync(300));
    fireEvent.click(within(screen.getByRole("menu")).getByRole("menuitem", { name: "Remove from list" }));
    await act(flush);
    expect(getState().repos).toEqual([]);
    expect(getState().activeRepoPath).toBeNull();
    expect(host.callsOf("app_save_repos")).toHaveLength(2);
  });
});
