// The external-tool list helpers (menus, palette, Settings) and the diff/merge
// presets that write Git's global difftool/mergetool configuration.

import type { ExternalTool } from "../store/types";
import { defaultExternalTools } from "../store/defaults";
import { isWindowsPlatform } from "./platform";

export { defaultExternalTools };

export interface ContextMenuItem {
  id: string;
  label: string;
  separator?: boolean;
  disabled?: boolean;
  danger?: boolean;
}

export function enabledToolsFor(tools: readonly ExternalTool[], target: "repo" | "file"): ExternalTool[] {
  return tools.filter((t) => t.enabled && t.targets.includes(target));
}

export function toolMenuItems(tools: readonly ExternalTool[], target: "repo" | "file"): ContextMenuItem[] {
  return enabledToolsFor(tools, target).map((t) => ({ id: `tool:${t.id}`, label: t.label }));
}

/** The built-in tools as first shipped, then the user's own tools in their order. */
export function mergeExternalTools(tools: readonly ExternalTool[]): ExternalTool[] {
  return [...defaultExternalTools(), ...tools.filter((t) => !t.builtin)];
}

// ---------------------------------------------------------------------------
// Diff/merge presets

export interface GitConfigEntry {
  key: string;
  value: string;
}

export interface DiffMergePreset {
  id: string;
  label: string;
  description: string;
  externalToolId?: string;
  gitConfig: GitConfigEntry[];
}

/** The six global Git entries that make `name` the diff and merge tool. */
export function diffMergeGitConfig(name: string, diffCmd: string, mergeCmd: string): GitConfigEntry[] {
  return [
    { key: "diff.tool", value: name },
    { key: `difftool.${name}.cmd`, value: diffCmd },
    { key: "merge.tool", value: name },
    { key: `mergetool.${name}.cmd`, value: mergeCmd },
    { key: `mergetool.${name}.trustExitCode`, value: "true" },
    { key: "difftool.prompt", value: "false" },
  ];
}

function preset(
  id: string,
  label: string,
  description: string,
  externalToolId: string | undefined,
  name: string,
  diffCmd: string,
  mergeCmd: string,
): DiffMergePreset {
  return { id, label, description, externalToolId, gitConfig: diffMergeGitConfig(name, diffCmd, mergeCmd) };
}

const WINMERGE = `"C:/Program Files/WinMerge/WinMergeU.exe"`;
const BCOMPARE_WINDOWS = `"C:/Program Files/Beyond Compare 4/BCompare.exe"`;

/**
 * The presets offered in Settings. WinMerge exists only on Windows, and Beyond
 * Compare's Linux package installs `bcompare` on the search path instead of a
 * program under Program Files.
 */
export function diffMergePresets(windows: boolean = isWindowsPlatform()): DiffMergePreset[] {
  const list: DiffMergePreset[] = [
    preset(
      "vscode",
      "VS Code",
      "code --wait --diff / --merge",
      "vscode",
      "vscode",
      `code --wait --diff "$LOCAL" "$REMOTE"`,
      `code --wait --merge "$REMOTE" "$LOCAL" "$BASE" "$MERGED"`,
    ),
    preset(
      "cursor",
      "Cursor",
      "cursor --wait --diff / --merge",
      "cursor",
      "cursor",
      `cursor --wait --diff "$LOCAL" "$REMOTE"`,
      `cursor --wait --merge "$REMOTE" "$LOCAL" "$BASE" "$MERGED"`,
    ),
  ];
  if (windows) {
    list.push(
      preset(
        "winmerge",
        "WinMerge",
        "WinMergeU.exe (default install path)",
        undefined,
        "winmerge",
        `${WINMERGE} -e -u "$LOCAL" "$REMOTE"`,
        `${WINMERGE} -e -u -dl "Local" -dr "Remote" "$LOCAL" "$REMOTE" -o "$MERGED"`,
      ),
      preset(
        "beyond-compare",
        "Beyond Compare",
        "BCompare.exe (default BC4 path)",
        undefined,
        "bc4",
        `${BCOMPARE_WINDOWS} "$LOCAL" "$REMOTE"`,
        `${BCOMPARE_WINDOWS} "$LOCAL" "$REMOTE" "$BASE" "$MERGED"`,
      ),
    );
  } else {
    list.push(
      preset(
        "beyond-compare",
        "Beyond Compare",
        "bcompare on PATH",
        undefined,
        "bc4",
        `bcompare "$LOCAL" "$REMOTE"`,
        `bcompare "$LOCAL" "$REMOTE" "$BASE" "$MERGED"`,
      ),
    );
  }
  list.push(
    preset("meld", "Meld", "meld on PATH", undefined, "meld", `meld "$LOCAL" "$REMOTE"`, `meld "$LOCAL" "$BASE" "$REMOTE" --output="$MERGED"`),
  );
  return list;
}

export function findDiffMergePreset(id: string, windows: boolean = isWindowsPlatform()): DiffMergePreset | undefined {
  return diffMergePresets(windows).find((p) => p.id === id);
}

// ---------------------------------------------------------------------------
// The tool editor's draft

export const DEFAULT_WSL_SCRIPT = "cd '{wslPath}' && exec bash -l";

export interface ToolDraft {
  id?: string;
  label: string;
  command: string;
  argsText: string;
  kind: string;
  targets: string[];
}

export function newToolDraft(): ToolDraft {
  return { label: "Open in …", command: "", argsText: "{path}", kind: "native", targets: ["repo", "file"] };
}

export function draftFromTool(tool: ExternalTool): ToolDraft {
  return {
    id: tool.id,
    label: tool.label,
    command: tool.command,
    argsText: tool.args.join(" "),
    kind: tool.kind,
    targets: [...tool.targets],
  };
}

/**
 * The arguments a draft's text stands for: a WSL script is one argument (the
 * default script when empty); native arguments are split at runs of white space.
 */
export function draftArgs(kind: string, argsText: string): string[] {
  const text = argsText.trim();
  if (kind === "wsl") return [text === "" ? DEFAULT_WSL_SCRIPT : text];
  const parts = text.split(/\s+/).filter((p) => p !== "");
  return parts.length > 0 ? parts : ["{path}"];
}

/** The message that refuses a draft, or null when it can be saved. */
export function validateToolDraft(draft: ToolDraft): string | null {
  if (draft.label.trim() === "") return "Tool label is required";
  if (draft.kind === "native" && draft.command.trim() === "") return "Command is required for native tools";
  if (draft.targets.length === 0) return "Select at least one target";
  return null;
}

function randomId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  const bytes = new Uint8Array(16);
  if (c && typeof c.getRandomValues === "function") c.getRandomValues(bytes);
  else for (let i = 0; i < 16; i++) bytes[i] = Math.floor(Math.random() * 256);
  bytes[6] = (bytes[6] & 0x0f) | 0x40;
  bytes[8] = (bytes[8] & 0x3f) | 0x80;
  const hex = [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/**
 * The tool list with a validated draft saved into it: an edited tool keeps its id,
 * enabled flag and built-in mark; a new tool is appended, enabled.
 */
export function applyToolDraft(tools: readonly ExternalTool[], draft: ToolDraft): ExternalTool[] {
  const label = draft.label.trim();
  const command = draft.command.trim();
  const args = draftArgs(draft.kind, draft.argsText);
  if (draft.id !== undefined) {
    return tools.map((t) =>
      t.id === draft.id ? { ...t, label, command: command === "" ? t.command : command, args, kind: draft.kind, targets: [...draft.targets] } : t,
    );
  }
  return [
    ...tools,
    {
      id: `custom-${randomId()}`,
      label,
      enabled: true,
      targets: [...draft.targets],
      kind: draft.kind,
      command: command === "" ? "wsl" : command,
      args,
      builtin: false,
    },
  ];
}
