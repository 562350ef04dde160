import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { App } from "../App";

// The Overview fails to draw while `broken` holds, as a view may on data nobody foresaw.
const overview = vi.hoisted(() => ({ broken: true }));
vi.mock("../overview/OverviewView", () => ({
  OverviewView: () => {
    if (overview.broken) throw new Error("cannot draw this tree");
    return <section aria-label="Overview">tree drawn</section>;
  },
}));

function startHost() {
  return installFakeHost()
    .on("app_get_repos", { repos: [{ path: "/work/alpha" }] })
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

describe("a view that fails to draw", () => {
  it("shows its error in its place while the rest of the window works, and draws again when tried", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    startHost();
    render(<App />);
    await act(flush);
    const failed = screen.getByRole("alert", { name: "The Overview failed" });
    expect(failed.textContent).toContain("The Overview could not be drawn.");
    expect(failed.textContent).toContain("cannot draw this tree");
    // The sidebar, the header and the right rail are all there and answer.
    const sidebar = screen.getByRole("navigation", { name: "Repositories sidebar" });
    expect(within(sidebar).getByRole("button", { name: "alpha" })).toBeTruthy();
    expect(screen.getByRole("complementary", { name: "Right rail" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("group", { name: "Workspace tabs" })).getByRole("button", { name: "History" }));
    expect(screen.queryByRole("alert", { name: "The Overview failed" })).toBeNull();
    expect(screen.getByRole("region", { name: "History" })).toBeTruthy();
    // Back on the Overview it is tried again; once it can draw, it does.
    act(() => getState().setWorkspaceTab("overview"));
    overview.broken = false;
    fireEvent.click(within(screen.getByRole("alert", { name: "The Overview failed" })).getByRole("button", { name: "Try again" }));
    expect(screen.getByText("tree drawn")).toBeTruthy();
    vi.restoreAllMocks();
  });
});
