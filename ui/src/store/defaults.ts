// Defaults shared by the store and the settings helpers. The host keeps the same
// values for settings.json; the two must change together.

import { platformTexts } from "../lib/platform";
import type { ExternalTool } from "./types";

/** The kilo gateway's API base; the host's settings default holds the same text. */
export const DEFAULT_KILO_BASE_URL = "https://api.kilo.ai/v1";

export const DEFAULT_AI_MODEL = "deepseek-v4-flash-free";
export const DEFAULT_HOTKEY_SHOW_APP = "Ctrl+Alt+G";
export const DEFAULT_HOTKEY_COMMAND_PALETTE = "Ctrl+Shift+P";

/** A fresh list of the five built-in external tools (new objects on every call). */
export function defaultExternalTools(): ExternalTool[] {
  const texts = platformTexts();
  const editor = (id: string, label: string, command: string): ExternalTool => ({
    id,
    label,
    enabled: false,
    targets: ["repo", "file"],
    kind: "native",
    command,
    args: ["{path}"],
    builtin: true,
  });
  return [
    editor("vscode", "Open in VS Code", "code"),
    editor("cursor", "Open in Cursor", "cursor"),
    editor("antigravity", "Open in Antigravity", "antigravity"),
    {
      id: "origin-wsl",
      label: texts.rozuzuShellToolLabel,
      enabled: false,
      targets: ["repo"],
      kind: "wsl",
      command: "wsl",
      args: [`export PATH="$HOME/.local/bin:$PATH"; cd '{wslPath}' && exec bash -l`],
      builtin: true,
    },
    {
      id: "wsl",
      label: texts.shellToolLabel,
      enabled: false,
      targets: ["repo"],
      kind: "wsl",
      command: "wsl",
      args: ["cd '{wslPath}' && exec bash -l"],
      builtin: true,
    },
  ];
}

export const PANEL_LIMITS = {
  sidebarWidth: [180, 420],
  fileListWidth: [180, 480],
  rightRailWidth: [160, 400],
  terminalHeight: [120, 480],
} as const;

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

/** Panel sizes are stored in whole pixels: the host accepts integers only. */
export function clampPanel(key: keyof typeof PANEL_LIMITS, value: number): number {
  const [low, high] = PANEL_LIMITS[key];
  return Math.round(clamp(value, low, high));
}
