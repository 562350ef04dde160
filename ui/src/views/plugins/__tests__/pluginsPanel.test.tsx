import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { PluginsPanel } from "../PluginsPanel";

const CATALOG = {
  plugins: [
    { id: "repo-stats", name: "Repository Stats", version: "1.0.0", permissions: ["repo:read"] },
    { id: "quiet", name: "Quiet One", version: "0.2.0", permissions: [] },
    { id: "fresh", name: "Fresh", version: "2.1.0" },
  ],
};
const INSTALLED = {
  plugins: [
    {
      id: "repo-stats",
      commands: [
        { id: "summary", title: "Repository summary" },
        { id: "todos", title: "Count TODOs" },
      ],
    },
    { id: "quiet", commands: [] },
    { id: "not-in-catalog", commands: [{ id: "x", title: "Hidden" }] },
  ],
};

async function openPanel(host: FakeHost) {
  render(<PluginsPanel />);
  await act(async () => {
    getState().setShowPlugins(true);
    await flush();
  });
  return host;
}

function row(id: string) {
  return within(document.querySelector(`[data-plugin="${id}"]`) as HTMLElement);
}

describe("plug-ins panel", () => {
  it("shows each catalog entry's state: install, command buttons, or no commands", async () => {
    await openPanel(installFakeHost().on("plugins_list_marketplace", CATALOG).on("plugins_list_installed", INSTALLED));
    expect(row("repo-stats").getByText("repo-stats · v1.0.0")).toBeTruthy();
    expect(
      row("repo-stats")
        .getAllByRole("button")
        .map((b) => [b.textContent, b.title]),
    ).toEqual([
      ["Repository summary", "summary"],
      ["Count TODOs", "todos"],
    ]);
    expect(row("quiet").getByText("Installed · no contributed commands")).toBeTruthy();
    expect(row("fresh").getByRole("button").textContent).toBe("Install");
    expect(screen.queryByText("Hidden")).toBeNull();
  });

  it("runs a command with the active repository, or an empty path without one", async () => {
    const host = installFakeHost()
      .on("plugins_list_marketplace", CATALOG)
      .on("plugins_list_installed", INSTALLED)
      .on("plugins_invoke", { result: "12 commits on main" });
    await openPanel(host);
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Repository summary" }));
      await flush();
    });
    expect(host.callsOf("plugins_invoke")).toEqual([{ id: "repo-stats", method: "summary", params: { repoPath: "" } }]);
    expect(getState().toast).toBe("12 commits on main");

    getState().setActiveRepo("/work/repo");
    host.on("plugins_invoke", { result: "" });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Count TODOs" }));
      await flush();
    });
    expect(host.callsOf("plugins_invoke")[1].params).toEqual({ repoPath: "/work/repo" });
    expect(getState().toast).toBe("Plugin invoked");

    host.fail("plugins_invoke", "Failed to spawn plugin: bun not found");
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Count TODOs" }));
      await flush();
    });
    expect(getState().error).toBe("Failed to spawn plugin: bun not found");
  });

  it("installs only after the user confirms, then shows the new commands", async () => {
    let installed = { plugins: [] as unknown[] };
    const host = installFakeHost()
      .on("plugins_list_marketplace", CATALOG)
      .on("plugins_list_installed", () => installed)
      .on("plugins_install", (args) => {
        expect(getState().loading).toBe(true);
        installed = { plugins: [{ id: args.id, commands: [{ id: "go", title: "Go" }] }] };
        return { id: args.id, path: "/data/plugins/fresh" };
      });
    await openPanel(host);
    fireEvent.click(row("repo-stats").getByRole("button", { name: "Install" }));
    const confirm = screen.getByRole("dialog", { name: "Install plugin" });
    expect(confirm.textContent).toContain("It asks for: repo:read.");
    fireEvent.click(within(confirm).getByRole("button", { name: "Cancel" }));
    expect(host.callsOf("plugins_install")).toEqual([]);

    fireEvent.click(row("fresh").getByRole("button", { name: "Install" }));
    const again = screen.getByRole("dialog", { name: "Install plugin" });
    expect(again.textContent).toContain("It declares no permissions.");
    await act(async () => {
      fireEvent.click(within(again).getByRole("button", { name: "Install" }));
      await flush(20);
    });
    expect(host.callsOf("plugins_install")).toEqual([{ id: "fresh" }]);
    expect(getState().toast).toBe("Installed plugin fresh");
    expect(getState().loading).toBe(false);
    expect(row("fresh").getByRole("button").textContent).toBe("Go");
    expect(host.names().filter((n) => n === "plugins_list_installed")).toHaveLength(2);
  });

  it("keeps the previous lists and shows the banner when loading fails", async () => {
    const host = installFakeHost().on("plugins_list_marketplace", CATALOG).on("plugins_list_installed", INSTALLED);
    await openPanel(host);
    act(() => getState().setShowPlugins(false));
    host.fail("plugins_list_installed", "");
    await act(async () => {
      getState().setShowPlugins(true);
      await flush();
    });
    expect(getState().error).toBe("Failed to load plugins");
    expect(row("repo-stats").getByRole("button", { name: "Repository summary" })).toBeTruthy();
  });

  it("says when the catalog is empty and hides on Close", async () => {
    await openPanel(installFakeHost().on("plugins_list_marketplace", { plugins: [] }).on("plugins_list_installed", INSTALLED));
    expect(screen.getByText("No plugins in marketplace catalog")).toBeTruthy();
    act(() => fireEvent.click(screen.getByRole("button", { name: "Close" })));
    expect(getState().showPlugins).toBe(false);
    expect(screen.queryByRole("region", { name: "Plugins" })).toBeNull();
  });
});
