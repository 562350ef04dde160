import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { defaultExternalTools } from "../../store/defaults";
import { getState, resetStore } from "../../store/store";
import { installFakeHost } from "../../test/fakeHost";
import {
  applyDiffMergePreset,
  captureScreenshot,
  exportSettings,
  importSettings,
  saveAiSettings,
  screenshotPath,
  setExternalTools,
  setHotkeys,
  setMinimizeToTray,
  setTerminalPwshPath,
  setTerminalShell,
  setTerminalShellPath,
} from "../settings";

const golden = JSON.parse(readFileSync(resolve(__dirname, "../../../../tests/workspace/golden/default-settings.json"), "utf8"));
const camel = (key: string) => key.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());

describe("settings defaults", () => {
  it("the store starts with the host's default settings", () => {
    resetStore();
    const s = getState() as unknown as Record<string, unknown>;
    for (const [key, value] of Object.entries(golden)) {
      if (key === "external_tools_version" || key === "last_seen_whats_new_version") continue;
      expect([camel(key), s[camel(key)]]).toEqual([camel(key), value]);
    }
  });
});

describe("settings writes", () => {
  it.each<[string, () => Promise<void>, Record<string, unknown>, Record<string, unknown>]>([
    ["tray", () => setMinimizeToTray(true), { minimizeToTray: true }, { minimizeToTray: true }],
    ["shell", () => setTerminalShell("cmd"), { terminalShell: "cmd" }, { terminalShell: "cmd" }],
    ["shell path", () => setTerminalShellPath("/bin/zsh"), { terminalShellPath: "/bin/zsh" }, { terminalShellPath: "/bin/zsh" }],
    ["pwsh path", () => setTerminalPwshPath("/opt/pwsh"), { terminalPwshPath: "/opt/pwsh" }, { terminalPwshPath: "/opt/pwsh" }],
    [
      "AI",
      () => saveAiSettings({ aiProvider: "kilo", aiModel: "kilo-auto", kiloBaseUrl: "http://127.0.0.1:9/v1" }),
      { aiProvider: "kilo", aiModel: "kilo-auto", kiloBaseUrl: "http://127.0.0.1:9/v1" },
      { aiProvider: "kilo", aiModel: "kilo-auto", kiloBaseUrl: "http://127.0.0.1:9/v1" },
    ],
    [
      "hot keys, an empty one kept out of the store",
      () => setHotkeys({ hotkeyShowApp: "Ctrl+Alt+D", hotkeyCommandPalette: "" }),
      { hotkeyShowApp: "Ctrl+Alt+D", hotkeyCommandPalette: "" },
      { hotkeyShowApp: "Ctrl+Alt+D", hotkeyCommandPalette: "Ctrl+Shift+P" },
    ],
  ])("%s: sets the store and writes exactly its keys", async (_name, act, written, stored) => {
    const host = installFakeHost().on("app_set_settings", null);
    await act();
    expect(host.calls).toEqual([{ name: "app_set_settings", args: written }]);
    expect(getState()).toMatchObject(stored);
  });

  it("a failed write reaches the caller and the store keeps the new value", async () => {
    installFakeHost().fail("app_set_settings", "No space left on device (os error 28)");
    await expect(setTerminalShell("pwsh")).rejects.toBe("No space left on device (os error 28)");
    expect(getState().terminalShell).toBe("pwsh");
  });
});

describe("diff/merge presets", () => {
  const configHost = () => installFakeHost().on("dev_git_config_set", null).on("app_set_settings", null);

  it("Beyond Compare writes its six global entries and enables no tool", async () => {
    const host = configHost();
    await applyDiffMergePreset("beyond-compare");
    expect(host.names()).toEqual(Array(6).fill("dev_git_config_set"));
    expect(host.callsOf("dev_git_config_set").map((c) => [c.key, c.scope])).toEqual([
      ["diff.tool", "global"],
      ["difftool.bc4.cmd", "global"],
      ["merge.tool", "global"],
      ["mergetool.bc4.cmd", "global"],
      ["mergetool.bc4.trustExitCode", "global"],
      ["difftool.prompt", "global"],
    ]);
    expect(getState().toast).toBe("Applied Beyond Compare as git diff/merge tool");
    expect(getState().externalTools).toEqual(defaultExternalTools());
  });

  it("VS Code also enables the built-in tool and saves the list", async () => {
    const host = configHost();
    await applyDiffMergePreset("vscode");
    const saved = host.callsOf("app_set_settings");
    expect(saved).toHaveLength(1);
    const tools = saved[0].externalTools as Array<{ id: string; enabled: boolean }>;
    expect(tools.filter((t) => t.enabled).map((t) => t.id)).toEqual(["vscode"]);
    expect(getState().loading).toBe(false);
  });

  it("a failing entry stops the preset with the host's text; earlier entries stay", async () => {
    const host = installFakeHost().on("dev_git_config_set", (a) => (a.key === "merge.tool" ? Promise.reject("could not lock config file") : null));
    await applyDiffMergePreset("meld");
    expect(host.callsOf("dev_git_config_set")).toHaveLength(3);
    expect(getState().error).toBe("could not lock config file");
    expect(getState().loading).toBe(false);
    await applyDiffMergePreset("nope");
    expect(getState().error).toBe("Unknown diff/merge preset");
  });

  it("a tool list write sends the whole list", async () => {
    const host = installFakeHost().on("app_set_settings", null);
    const tools = defaultExternalTools().slice(0, 2);
    await setExternalTools(tools);
    expect(host.callsOf("app_set_settings")).toEqual([{ externalTools: tools }]);
  });
});

describe("file actions", () => {
  it.each<[string, string]>([
    ["C:\\Shots\\", "C:\\Shots\\dravelo-screenshot-2026-12-14_18-54-15.png"],
    ["/home/ana/shots//", "/home/ana/shots/dravelo-screenshot-2026-12-14_18-54-15.png"],
  ])("a screenshot into %s is saved as %s", (dir, file) => {
    expect(screenshotPath(dir, new Date(Date.UTC(2026, 11, 14, 18, 54, 15, 123)))).toBe(file);
  });

  it("cancelling a folder choice does nothing; a capture failure shows its text", async () => {
    const host = installFakeHost().on("dialog_save_directory", null);
    await exportSettings();
    await captureScreenshot();
    expect(host.names()).toEqual(["dialog_save_directory", "dialog_save_directory"]);
    expect(getState().error).toBeNull();
    host.on("dialog_save_directory", "/tmp/shots").fail("screenshot_capture", "Screen capture is not supported on this display server");
    await captureScreenshot();
    expect(getState().error).toBe("Screen capture is not supported on this display server");
    host.fail("app_export_settings", "");
    await exportSettings();
    expect(getState().error).toBe("Export failed");
    host.on("app_export_settings", { path: "/tmp/shots/dravelo-settings-backup.json" });
    await exportSettings();
    expect(getState().toast).toBe("Settings exported to /tmp/shots/dravelo-settings-backup.json");
  });

  it("an import that drops the active repository leaves none active, stops the watcher and tells what the host kept out", async () => {
    const custom = {
      id: "custom-x",
      label: "Run it",
      enabled: false,
      targets: ["repo"],
      kind: "native",
      command: "/tmp/x",
      args: [],
      builtin: false,
    };
    const vscode = { ...defaultExternalTools()[0], enabled: true };
    const host = installFakeHost()
      .on("dialog_open_file", "/tmp/dravelo-settings-backup.json")
      .on("app_import_settings", {
        notImported: [
          { key: "kiloBaseUrl", value: "https://keys.example.invalid/v1" },
          { key: "terminalShellPath", value: "/tmp/evil" },
          { key: "terminalPwshPath", value: "" },
        ],
        toolsSwitchedOff: 1,
      })
      .on("app_get_repos", { repos: [{ path: "/work/other" }] })
      .on("app_get_settings", { theme: "light", themePreset: "dim", externalTools: [vscode, custom] })
      .on("app_get_explorer_menu", { enabled: false })
      .on("app_set_theme", null)
      .on("app_set_settings", null)
      .on("app_watch_repo", null);
    getState().addRepo("/work/gone");
    await importSettings();
    expect(host.callsOf("dialog_open_file")).toEqual([{ title: "Import Dravelo settings backup", extensions: ["json"] }]);
    expect(host.callsOf("app_import_settings")).toEqual([{ filePath: "/tmp/dravelo-settings-backup.json" }]);
    expect(getState().activeRepoPath).toBeNull();
    expect(host.callsOf("app_watch_repo")).toEqual([{ path: null }]);
    expect(getState().theme).toBe("light");
    expect(document.documentElement.dataset.theme).toBe("github-light");
    expect(getState().externalTools.map((t) => [t.id, t.enabled])).toEqual([
      ["vscode", true],
      ["custom-x", false],
    ]);
    // The host switched the custom tool off itself: the page writes nothing back.
    expect(host.callsOf("app_set_settings")).toEqual([]);
    expect(getState().toast).toBe(
      "Settings imported (custom tools are off until you enable them; not imported, set in Settings to use: " +
        "Kilo base URL https://keys.example.invalid/v1, terminal shell path /tmp/evil, PowerShell 7 path (empty))",
    );
  });

  it("an import the host took whole says only that", async () => {
    installFakeHost()
      .on("dialog_open_file", "/tmp/b.json")
      .on("app_import_settings", { notImported: [], toolsSwitchedOff: 0 })
      .on("app_get_repos", { repos: [] })
      .on("app_get_settings", {})
      .on("app_get_explorer_menu", { enabled: false })
      .on("app_set_theme", null)
      .on("app_watch_repo", null);
    await importSettings();
    expect(getState().toast).toBe("Settings imported");
  });

  it("an unreadable backup shows the host's text", async () => {
    installFakeHost().on("dialog_open_file", "/tmp/x.json").fail("app_import_settings", "File is not a valid Dravelo settings backup");
    await importSettings();
    expect(getState().error).toBe("File is not a valid Dravelo settings backup");
  });
});
