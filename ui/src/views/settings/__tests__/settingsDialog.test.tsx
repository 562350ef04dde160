import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { Overlays } from "../../Overlays";

function host(): FakeHost {
  return installFakeHost().on("app_set_settings", null).on("app_set_theme", null).on("app_watch_repo", null).on("app_save_repos", null);
}

async function openSettings(tab?: string) {
  act(() => getState().setShowSettings(true));
  if (tab) fireEvent.click(screen.getByRole("tab", { name: tab }));
  await act(flush);
  return screen.getByRole("dialog", { name: "Settings" });
}

const key = (init: KeyboardEventInit) => fireEvent.keyDown(window, init);

describe("Settings dialog frame", () => {
  it("opens on General with drafts from the store every time", async () => {
    host();
    render(<Overlays />);
    await openSettings("Hotkeys");
    fireEvent.change(screen.getByLabelText("Command palette"), { target: { value: "Ctrl+Alt+X" } });
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
    await openSettings();
    expect(screen.getByRole("tab", { name: "General" }).getAttribute("aria-selected")).toBe("true");
    fireEvent.click(screen.getByRole("tab", { name: "Hotkeys" }));
    expect((screen.getByLabelText("Command palette") as HTMLInputElement).value).toBe("Ctrl+Shift+P");
    expect(screen.getAllByRole("tab").map((t) => t.textContent)).toEqual(["General", "Theme", "Hotkeys", "Tools", "AI", "Developer"]);
  });
});

describe("Settings dialog opened before the stored settings arrive", () => {
  it("shows the stored hot keys once they load, and keeps a draft the user typed", async () => {
    host();
    render(<Overlays />);
    await openSettings("Hotkeys");
    const showApp = () => (screen.getByLabelText("Show / focus app (global)") as HTMLInputElement).value;
    const palette = () => (screen.getByLabelText("Command palette") as HTMLInputElement).value;
    expect([showApp(), palette()]).toEqual(["Ctrl+Alt+G", "Ctrl+Shift+P"]);
    fireEvent.change(screen.getByLabelText("Command palette"), { target: { value: "Ctrl+Alt+X" } });
    act(() => {
      getState().setHotkeyShowApp("Ctrl+Alt+J");
      getState().setHotkeyCommandPalette("Ctrl+Alt+P");
    });
    expect([showApp(), palette()]).toEqual(["Ctrl+Alt+J", "Ctrl+Alt+X"]);
  });
});

describe("General tab", () => {
  it.each<[string, (d: HTMLElement) => void, Record<string, unknown>]>([
    ["tray", (d) => fireEvent.click(within(d).getByLabelText(/Minimize to tray/)), { minimizeToTray: true }],
    ["shell", (d) => fireEvent.change(within(d).getByLabelText("Built-in terminal shell"), { target: { value: "cmd" } }), { terminalShell: "cmd" }],
    ["fetch", (d) => fireEvent.click(within(d).getByLabelText(/^Background fetch/)), { backgroundFetchEnabled: false }],
    [
      "interval",
      (d) => fireEvent.change(within(d).getByLabelText("Fetch interval (minutes)"), { target: { value: "30" } }),
      { backgroundFetchIntervalMin: 30 },
    ],
    ["notifications", (d) => fireEvent.click(within(d).getByLabelText(/^Desktop notifications/)), { desktopNotifications: false }],
    ["sound", (d) => fireEvent.click(within(d).getByLabelText(/^Notification sound/)), { notificationSoundEnabled: false }],
    ["auto-refresh", (d) => fireEvent.click(within(d).getByLabelText(/^Auto-refresh on file changes/)), { autoRefreshOnChange: false }],
  ])("%s writes exactly one key", async (_name, act1, written) => {
    const h = host();
    render(<Overlays />);
    const dialog = await openSettings();
    act1(dialog);
    await act(flush);
    expect(h.callsOf("app_set_settings")).toEqual([written]);
  });

  it("shell paths are saved when the input loses focus, not on each keystroke", async () => {
    const h = host();
    getState().setTerminalShell("custom");
    render(<Overlays />);
    await openSettings();
    const input = screen.getByLabelText("Custom shell path");
    fireEvent.change(input, { target: { value: "/usr/bin/fish" } });
    expect(getState().terminalShellPath).toBe("/usr/bin/fish");
    expect(h.calls).toHaveLength(0);
    fireEvent.blur(input);
    await act(flush);
    expect(h.callsOf("app_set_settings")).toEqual([{ terminalShellPath: "/usr/bin/fish" }]);
    expect(screen.queryByLabelText("Optional pwsh path override")).toBeNull();
  });

  it("a stored interval outside 5, 15 and 30 is shown as it is", async () => {
    host();
    getState().setBackgroundFetchIntervalMin(45);
    render(<Overlays />);
    await openSettings();
    const select = screen.getByLabelText("Fetch interval (minutes)") as HTMLSelectElement;
    expect(select.value).toBe("45");
    expect([...select.options].map((o) => o.value)).toEqual(["5", "15", "30", "45"]);
  });

  it("lists each repository for muting; a failed write shows inside the dialog", async () => {
    const h = host().fail("app_set_settings", "Read-only file system (os error 30)");
    getState().addRepo("/work/alpha");
    render(<Overlays />);
    await openSettings();
    fireEvent.click(screen.getByTitle("/work/alpha").querySelector("input")!);
    await act(flush);
    expect(getState().repos[0].notificationsEnabled).toBe(false);
    expect(h.callsOf("app_save_repos")).toHaveLength(1);
    fireEvent.click(screen.getByLabelText(/Minimize to tray/));
    await act(flush);
    expect(within(screen.getByRole("dialog", { name: "Settings" })).getByRole("alert").textContent).toContain("Read-only file system (os error 30)");
  });
});

describe("Theme tab", () => {
  it("the mode select saves the theme; a preset saves preset and mode together", async () => {
    const h = host();
    render(<Overlays />);
    await openSettings("Theme");
    fireEvent.change(screen.getByLabelText("Appearance mode"), { target: { value: "light" } });
    await act(flush);
    expect(h.callsOf("app_set_theme")).toEqual([{ theme: "light" }]);
    fireEvent.click(screen.getByRole("button", { name: "Dim" }));
    await act(flush);
    expect(h.callsOf("app_set_settings")).toEqual([{ themePreset: "dim", theme: "dark" }]);
    expect(screen.getByRole("button", { name: "Dim" }).getAttribute("aria-pressed")).toBe("true");
    expect(document.documentElement.dataset.theme).toBe("dim");
  });
});

describe("Hotkeys tab", () => {
  it("captures key presses as hot-key texts without firing other shortcuts", async () => {
    host();
    render(<Overlays />);
    await openSettings("Hotkeys");
    const capture = () => screen.getAllByRole("button", { name: /Capture|Press keys…/ });
    fireEvent.click(capture()[1]);
    expect(capture()[1].textContent).toBe("Press keys…");
    key({ key: "Shift", shiftKey: true });
    expect(capture()[1].textContent).toBe("Press keys…");
    key({ key: "k", ctrlKey: true });
    expect(getState().showCommandPalette).toBe(false);
    expect((screen.getByLabelText("Command palette") as HTMLInputElement).value).toBe("Ctrl+K");
    fireEvent.click(capture()[0]);
    key({ key: "Escape" });
    expect((screen.getByLabelText("Show / focus app (global)") as HTMLInputElement).value).toBe("Ctrl+Alt+G");
    fireEvent.click(capture()[0]);
    key({ key: "F5" });
    expect((screen.getByLabelText("Show / focus app (global)") as HTMLInputElement).value).toBe("F5");
    fireEvent.click(capture()[0]);
    key({ key: "P", ctrlKey: true, shiftKey: true });
    expect((screen.getByLabelText("Show / focus app (global)") as HTMLInputElement).value).toBe("Ctrl+Shift+P");
  });

  it("saves blank drafts as the defaults; a key the host cannot register is refused", async () => {
    const h = host();
    render(<Overlays />);
    await openSettings("Hotkeys");
    fireEvent.change(screen.getByLabelText("Show / focus app (global)"), { target: { value: "Ctrl+Shift+!" } });
    fireEvent.click(screen.getByRole("button", { name: "Save hotkeys" }));
    await act(flush);
    expect(screen.getByRole("status").textContent).toBe("Hot key not supported: Ctrl+Shift+!");
    expect(h.calls).toHaveLength(0);
    fireEvent.change(screen.getByLabelText("Show / focus app (global)"), { target: { value: "  " } });
    fireEvent.change(screen.getByLabelText("Command palette"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Save hotkeys" }));
    await act(flush);
    expect(h.callsOf("app_set_settings")).toEqual([{ hotkeyShowApp: "Ctrl+Alt+G", hotkeyCommandPalette: "Ctrl+Shift+P" }]);
    expect(getState().toast).toBe("Hotkeys saved");
    h.on("ai_has_api_key", { hasKey: false }).on("ai_list_models", { models: ["deepseek-v4-flash-free"] });
    fireEvent.click(screen.getByRole("tab", { name: "AI" }));
    await act(flush);
    expect(screen.getByRole("status").textContent).toBe("Hotkeys saved");
  });

  it("refuses a show-app key without a modifier; a function key alone is saved", async () => {
    const h = host();
    render(<Overlays />);
    await openSettings("Hotkeys");
    for (const lone of ["A", "Space", " 7 "]) {
      fireEvent.change(screen.getByLabelText("Show / focus app (global)"), { target: { value: lone } });
      fireEvent.click(screen.getByRole("button", { name: "Save hotkeys" }));
      await act(flush);
      expect(screen.getByRole("status").textContent).toBe(`A hot key needs Ctrl, Alt, Shift or Super: ${lone.trim()}`);
    }
    expect(h.calls).toHaveLength(0);
    for (const allowed of ["F7", "Super+Space", "Shift+A"]) {
      fireEvent.change(screen.getByLabelText("Show / focus app (global)"), { target: { value: allowed } });
      fireEvent.click(screen.getByRole("button", { name: "Save hotkeys" }));
      await act(flush);
    }
    expect(h.callsOf("app_set_settings").map((c) => (c as { hotkeyShowApp: string }).hotkeyShowApp)).toEqual(["F7", "Super+Space", "Shift+A"]);
  });
});

describe("AI tab", () => {
  const aiHost = () =>
    host()
      .on("ai_has_api_key", { hasKey: false })
      .on("ai_list_models", { models: ["deepseek-v4-flash-free", "qwen-free"], provider: "opencode" })
      .on("ai_set_api_key", null);

  it("loads the key state and models once, saves a pasted key to the keyring", async () => {
    const h = aiHost();
    render(<Overlays />);
    await openSettings("AI");
    expect(screen.getByText("API key (not set)")).toBeTruthy();
    expect([...(screen.getByLabelText("Model") as HTMLSelectElement).options].map((o) => o.value)).toEqual(["deepseek-v4-flash-free", "qwen-free"]);
    fireEvent.change(screen.getByLabelText("Model"), { target: { value: "qwen-free" } });
    fireEvent.change(screen.getByLabelText(/^API key/), { target: { value: "  sk-secret  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save" }));
    await act(flush);
    expect(h.callsOf("ai_set_api_key")).toEqual([{ provider: "opencode", key: "sk-secret" }]);
    expect(h.callsOf("app_set_settings")).toEqual([{ aiProvider: "opencode", aiModel: "qwen-free", kiloBaseUrl: getState().kiloBaseUrl }]);
    expect(screen.getByText("API key (saved in keyring)")).toBeTruthy();
    expect((screen.getByLabelText(/^API key/) as HTMLInputElement).value).toBe("");
    expect((screen.getByLabelText(/^API key/) as HTMLInputElement).placeholder).toBe("•••••••• (leave blank to keep)");
    expect(screen.getByRole("status").textContent).toBe("Settings saved");
    fireEvent.click(screen.getByRole("tab", { name: "General" }));
    fireEvent.click(screen.getByRole("tab", { name: "AI" }));
    await act(flush);
    expect(h.callsOf("ai_list_models")).toHaveLength(1);
  });

  it("switching to Kilo shows the base address and offers Kilo's model without a new request", async () => {
    const h = aiHost().on("ai_test_connection", { ok: true, provider: "kilo" });
    render(<Overlays />);
    await openSettings("AI");
    expect(screen.queryByLabelText("Kilo base URL")).toBeNull();
    fireEvent.change(screen.getByLabelText("AI provider"), { target: { value: "kilo" } });
    expect(screen.getByLabelText("Kilo base URL")).toBeTruthy();
    expect((screen.getByLabelText("Model") as HTMLSelectElement).value).toBe("kilo-auto");
    fireEvent.click(screen.getByRole("button", { name: "Test connection" }));
    await act(flush);
    expect(h.callsOf("ai_list_models")).toHaveLength(1);
    expect(h.callsOf("ai_set_api_key")).toHaveLength(0);
    expect(screen.getByRole("status").textContent).toBe("Connected to kilo");
  });

  it.each<[string, (h: FakeHost) => void, string[], string]>([
    [
      "a failed model list offers the provider's default",
      (h) => h.fail("ai_list_models", "No API key saved for provider 'opencode'. Add one in Settings."),
      ["my-model", "deepseek-v4-flash-free"],
      "API key (not set)",
    ],
    [
      "a failed key check offers only the model draft",
      (h) => h.fail("ai_has_api_key", "Secret Service is not available"),
      ["my-model"],
      "API key (not set)",
    ],
  ])("%s", async (_name, setup, models, keyLabel) => {
    const h = aiHost();
    setup(h);
    getState().setAiModel("my-model");
    render(<Overlays />);
    await openSettings("AI");
    expect([...(screen.getByLabelText("Model") as HTMLSelectElement).options].map((o) => o.value)).toEqual(models);
    expect(screen.getByText(keyLabel)).toBeTruthy();
    expect(screen.queryByText("Loading AI settings…")).toBeNull();
  });
});

describe("Tools tab", () => {
  it("saves the whole list on every change and never deletes a built-in tool", async () => {
    const h = host();
    render(<Overlays />);
    await openSettings("Tools");
    const rows = () => within(screen.getByRole("list", { name: "External tools" })).getAllByRole("listitem");
    expect(within(rows()[0]).getByRole("button", { name: "Up" })).toHaveProperty("disabled", true);
    expect(within(rows()[4]).getByRole("button", { name: "Down" })).toHaveProperty("disabled", true);
    expect(within(rows()[0]).queryByRole("button", { name: "Delete" })).toBeNull();
    fireEvent.click(screen.getByLabelText("Enable Open in Cursor"));
    fireEvent.click(within(rows()[1]).getByRole("button", { name: "Up" }));
    await act(flush);
    const lists = h
      .callsOf("app_set_settings")
      .map((c) => (c.externalTools as Array<{ id: string; enabled: boolean }>).map((t) => t.id + (t.enabled ? "+" : "")));
    expect(lists).toEqual([
      ["vscode", "cursor+", "antigravity", "origin-wsl", "wsl"],
      ["cursor+", "vscode", "antigravity", "origin-wsl", "wsl"],
    ]);
  });

  it("refuses an invalid draft with a message inside the dialog, then adds the tool", async () => {
    const h = host();
    render(<Overlays />);
    await openSettings("Tools");
    fireEvent.click(screen.getByRole("button", { name: "Add custom tool" }));
    const editor = screen.getByRole("region", { name: "Tool editor" });
    fireEvent.click(within(editor).getByRole("button", { name: "Save tool" }));
    expect(within(screen.getByRole("dialog", { name: "Settings" })).getByRole("alert").textContent).toContain("Command is required for native tools");
    expect(h.calls).toHaveLength(0);
    fireEvent.change(within(editor).getByLabelText("Label"), { target: { value: "Open in Helix" } });
    fireEvent.change(within(editor).getByLabelText("Command"), { target: { value: "hx" } });
    fireEvent.change(within(editor).getByLabelText("Arguments (space-separated)"), { target: { value: " -w   {dir} {path} " } });
    fireEvent.click(within(editor).getByLabelText("Files"));
    fireEvent.click(within(editor).getByRole("button", { name: "Save tool" }));
    await act(flush);
    expect(screen.queryByRole("region", { name: "Tool editor" })).toBeNull();
    const added = getState().externalTools[5];
    expect(added).toMatchObject({
      label: "Open in Helix",
      command: "hx",
      args: ["-w", "{dir}", "{path}"],
      targets: ["repo"],
      enabled: true,
      builtin: false,
    });
    const row = within(screen.getByRole("list", { name: "External tools" })).getAllByRole("listitem")[5];
    fireEvent.click(within(row).getByRole("button", { name: "Delete" }));
    await act(flush);
    expect(getState().externalTools).toHaveLength(5);
  });

  it("applying a preset writes Git's global configuration", async () => {
    const h = host().on("dev_git_config_set", null);
    render(<Overlays />);
    await openSettings("Tools");
    fireEvent.click(screen.getByRole("button", { name: "Apply Meld" }));
    await act(flush);
    expect(h.callsOf("dev_git_config_set")[0]).toEqual({ key: "diff.tool", value: "meld", scope: "global" });
    expect(h.callsOf("dev_git_config_set")).toHaveLength(6);
    expect(getState().toast).toBe("Applied Meld as git diff/merge tool");
  });
});
