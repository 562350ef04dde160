// Settings writes from the Settings dialog and onboarding, the tool list and the
// diff/merge presets, and the file actions: settings backup, diagnostics export and
// screen capture.

import { failureText, invokeCommand } from "../bridge/bridge";
import { findDiffMergePreset } from "../lib/externalTools";
import { applyLoadedState } from "../store/repoList";
import { getState } from "../store/store";
import type { ExternalTool, Theme } from "../store/types";
import { applyTheme } from "./appearance";
import { refreshStatus, syncRepoWatcher } from "./refresh";

function writeSettings(values: Record<string, unknown>): Promise<unknown> {
  return invokeCommand("app:set-settings", values);
}

// ---------------------------------------------------------------------------
// Write-through settings: the store first, then exactly the keys shown

export async function saveAiSettings(values: { aiProvider: string; aiModel: string; kiloBaseUrl: string }): Promise<void> {
  const s = getState();
  s.setAiProvider(values.aiProvider);
  s.setAiModel(values.aiModel);
  s.setKiloBaseUrl(values.kiloBaseUrl);
  await writeSettings({ aiProvider: values.aiProvider, aiModel: values.aiModel, kiloBaseUrl: values.kiloBaseUrl });
}

export async function setMinimizeToTray(flag: boolean): Promise<void> {
  getState().setMinimizeToTray(flag);
  await writeSettings({ minimizeToTray: flag });
}

export async function setTerminalShell(shell: string): Promise<void> {
  getState().setTerminalShell(shell);
  await writeSettings({ terminalShell: shell });
}

export async function setTerminalShellPath(path: string): Promise<void> {
  getState().setTerminalShellPath(path);
  await writeSettings({ terminalShellPath: path });
}

export async function setTerminalPwshPath(path: string): Promise<void> {
  getState().setTerminalPwshPath(path);
  await writeSettings({ terminalPwshPath: path });
}

export async function setHotkeys(values: { hotkeyShowApp: string; hotkeyCommandPalette: string }): Promise<void> {
  const s = getState();
  if (values.hotkeyShowApp !== "") s.setHotkeyShowApp(values.hotkeyShowApp);
  if (values.hotkeyCommandPalette !== "") s.setHotkeyCommandPalette(values.hotkeyCommandPalette);
  await writeSettings({ hotkeyShowApp: values.hotkeyShowApp, hotkeyCommandPalette: values.hotkeyCommandPalette });
}

// ---------------------------------------------------------------------------
// External tools and diff/merge presets

export async function setExternalTools(tools: ExternalTool[]): Promise<void> {
  getState().setExternalTools(tools);
  await writeSettings({ externalTools: tools });
}

export async function applyDiffMergePreset(id: string): Promise<void> {
  const preset = findDiffMergePreset(id);
  const s = getState();
  if (!preset) {
    s.setError("Unknown diff/merge preset");
    return;
  }
  s.setGitOpLoading(true);
  try {
    for (const { key, value } of preset.gitConfig) {
      await invokeCommand("dev:git-config-set", { key, value, scope: "global" });
    }
    if (preset.externalToolId) {
      const tools = getState().externalTools;
      if (tools.some((t) => t.id === preset.externalToolId)) {
        await setExternalTools(tools.map((t) => (t.id === preset.externalToolId ? { ...t, enabled: true } : t)));
      }
    }
    getState().showToast(`Applied ${preset.label} as git diff/merge tool`);
  } catch (e) {
    getState().setError(failureText(e, `Failed to apply ${preset.label} preset`));
  } finally {
    getState().setGitOpLoading(false);
  }
}

// ---------------------------------------------------------------------------
// Settings backup, diagnostics, screenshots

async function pickFolder(title: string): Promise<string | null> {
  const dir = await invokeCommand("dialog:save-directory", { title });
  return dir ?? null;
}

export async function exportSettings(): Promise<void> {
  try {
    const dir = await pickFolder("Choose folder for settings backup");
    if (dir === null) return;
    const { path } = await invokeCommand("app:export-settings", { dir });
    getState().showToast(`Settings exported to ${path}`);
  } catch (e) {
    getState().setError(failureText(e, "Export failed"));
  }
}

export async function exportDiagnostics(): Promise<void> {
  try {
    const dir = await pickFolder("Choose folder for diagnostics bundle");
    if (dir === null) return;
    const { path } = await invokeCommand("dev:export-diagnostics", { dir });
    getState().showToast(`Diagnostics exported to ${path}`);
  } catch (e) {
    getState().setError(failureText(e, "Diagnostics export failed"));
  }
}

/** "2026-12-14_18-54-15" for 18:54:15.123 UTC on 14 December 2026. */
export function screenshotStamp(now: Date): string {
  return now.toISOString().replace(/[:.]/g, "-").replace("T", "_").slice(0, 19);
}

/** The file a screenshot taken at `now` is saved to inside `dir`. */
export function screenshotPath(dir: string, now: Date): string {
  const sep = dir.includes("\\") ? "\\" : "/";
  const base = dir.replace(/[\\/]+$/, "");
  return `${base}${sep}dravelo-screenshot-${screenshotStamp(now)}.png`;
}

export async function captureScreenshot(): Promise<void> {
  try {
    const dir = await pickFolder("Choose folder for screenshot");
    if (dir === null) return;
    const file = screenshotPath(dir, new Date());
    await invokeCommand("screenshot:capture", { savePath: file });
    getState().showToast(`Screenshot saved to ${file}`);
  } catch (e) {
    getState().setError(failureText(e, "Screenshot capture failed"));
  }
}

const IMPORT_KEPT_LABELS: Record<string, string> = {
  kiloBaseUrl: "Kilo base URL",
  terminalShellPath: "terminal shell path",
  terminalPwshPath: "PowerShell 7 path",
  hotkeyShowApp: "show-app hot key",
};

/**
 * Restores a settings backup. A backup can name programs to run and where the API
 * keys go; the host keeps the built-in tools' own commands, brings custom tools
 * switched off, and does not take a new base URL, shell path or a show-app key
 * without a modifier: the toast names what the file asked for, to set in Settings.
 */
export async function importSettings(): Promise<void> {
  try {
    const file = await invokeCommand("dialog:open-file", {
      title: "Import Dravelo settings backup",
      extensions: ["json"],
    });
    if (file === null || file === undefined) return;
    const { notImported, toolsSwitchedOff } = await invokeCommand("app:import-settings", { filePath: file });
    const [repos, settings, explorer] = await Promise.all([
      invokeCommand("app:get-repos", {}),
      invokeCommand("app:get-settings", {}),
      invokeCommand("app:get-explorer-menu", {}),
    ]);
    applyLoadedState(repos.repos ?? [], settings, !!explorer.enabled);
    await applyTheme((settings.theme ?? "system") as Theme);

    const s = getState();
    if (s.activeRepoPath !== null && !s.repos.some((r) => r.path === s.activeRepoPath)) s.setActiveRepo(null);
    await syncRepoWatcher(getState().activeRepoPath);
    await refreshStatus();
    const notes: string[] = [];
    if (toolsSwitchedOff > 0) notes.push("custom tools are off until you enable them");
    if (notImported.length > 0) {
      const kept = notImported.map((k) => `${IMPORT_KEPT_LABELS[k.key] ?? k.key} ${k.value === "" ? "(empty)" : k.value}`);
      notes.push(`not imported, set in Settings to use: ${kept.join(", ")}`);
    }
    getState().showToast(notes.length > 0 ? `Settings imported (${notes.join("; ")})` : "Settings imported");
  } catch (e) {
    getState().setError(failureText(e, "Import failed"));
  }
}
