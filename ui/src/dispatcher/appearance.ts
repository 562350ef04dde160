// Appearance (mode and colour preset), panel sizes with their debounced save, the
// file-manager menu switch and the window-wide keyboard shortcuts.

import { failureText, invokeCommand } from "../bridge/bridge";
import { isModalOpen } from "../lib/modalFocus";
import { platformTexts } from "../lib/platform";
import { DEFAULT_HOTKEY_COMMAND_PALETTE } from "../store/defaults";
import { dispatcherState, getState, setDispatcherState } from "../store/store";
import type { Theme, ThemePreset } from "../store/types";
import { refreshStatus } from "./refresh";
import { pull } from "./repoActions";

const PANEL_SAVE_DELAY_MS = 250;

// ---------------------------------------------------------------------------
// Panel sizes

export function schedulePanelPersist(): void {
  const pending = dispatcherState().panelSaveTimer;
  if (pending) clearTimeout(pending);
  const timer = setTimeout(() => {
    setDispatcherState({ panelSaveTimer: null });
    persistPanelSettings().catch(() => undefined);
  }, PANEL_SAVE_DELAY_MS);
  setDispatcherState({ panelSaveTimer: timer });
}

export async function persistPanelSettings(): Promise<void> {
  const s = getState();
  await invokeCommand("app:set-settings", {
    sidebarWidth: s.sidebarWidth,
    fileListWidth: s.fileListWidth,
    rightRailWidth: s.rightRailWidth,
    terminalHeight: s.terminalHeight,
  });
}

export function resizeSidebar(delta: number): void {
  getState().setSidebarWidth(getState().sidebarWidth + delta);
  schedulePanelPersist();
}

export function resizeFileList(delta: number): void {
  getState().setFileListWidth(getState().fileListWidth + delta);
  schedulePanelPersist();
}

export function resizeRightRail(delta: number): void {
  getState().setRightRailWidth(getState().rightRailWidth + delta);
  schedulePanelPersist();
}

export function resizeTerminal(delta: number, base?: number): void {
  getState().setTerminalHeight((base ?? getState().terminalHeight) + delta);
}

// ---------------------------------------------------------------------------
// Appearance

function systemPrefersDark(): boolean {
  if (typeof window === "undefined" || typeof window.matchMedia !== "function") return true;
  return window.matchMedia("(prefers-color-scheme: dark)").matches;
}

export function resolveActivePresetFor(theme: Theme, preset: ThemePreset, prefersDark: boolean): ThemePreset {
  if (theme === "system" && preset !== "dim" && preset !== "high-contrast") {
    return prefersDark ? "github-dark" : "github-light";
  }
  if (theme === "light") return "github-light";
  if (theme === "dark" && preset === "github-light") return "github-dark";
  return preset;
}

export function resolveActivePreset(): ThemePreset {
  const s = getState();
  return resolveActivePresetFor(s.theme, s.themePreset, systemPrefersDark());
}

export async function applyAppearance(): Promise<void> {
  const active = resolveActivePreset();
  const resolved = active === "github-light" ? "light" : "dark";
  getState().setResolvedTheme(resolved);
  const root = document.documentElement;
  root.dataset.theme = active;
  root.classList.toggle("dark", resolved === "dark");
  root.classList.toggle("light", resolved === "light");
}

export async function applyTheme(theme: Theme): Promise<void> {
  getState().setTheme(theme);
  await applyAppearance();
  await invokeCommand("app:set-theme", { theme });
}

export async function applyThemePreset(preset: ThemePreset): Promise<void> {
  const theme: Theme = preset === "github-light" ? "light" : "dark";
  getState().setThemePreset(preset);
  getState().setTheme(theme);
  await invokeCommand("app:set-settings", { themePreset: preset, theme });
  await applyAppearance();
}

export async function toggleTheme(): Promise<void> {
  const current = getState().theme;
  const next: Theme = current === "system" ? "dark" : current === "dark" ? "light" : "system";
  getState().setTheme(next);
  await applyTheme(next);
}

// ---------------------------------------------------------------------------
// File-manager context menu

export async function setExplorerMenu(flag: boolean): Promise<void> {
  try {
    await invokeCommand("app:set-explorer-menu", { enabled: flag });
    getState().setExplorerMenuEnabled(flag);
    const texts = platformTexts();
    getState().showToast(flag ? texts.fileManagerMenuEnabled : texts.fileManagerMenuDisabled);
  } catch (e) {
    getState().setError(failureText(e, platformTexts().fileManagerMenuFailed));
  }
}

// ---------------------------------------------------------------------------
// Keyboard

export function matchesHotkey(event: KeyboardEvent, text: string): boolean {
  const parts = text
    .split("+")
    .map((p) => p.trim().toLowerCase())
    .filter((p) => p !== "");
  if (parts.length === 0) return false;
  const key = parts[parts.length - 1];
  const mods = new Set(parts.slice(0, -1));
  const wantCtrl = ["ctrl", "control", "cmd", "command", "meta", "cmdorctrl"].some((m) => mods.has(m));
  const wantAlt = mods.has("alt") || mods.has("option");
  const wantShift = mods.has("shift");
  if (wantCtrl !== (event.ctrlKey || event.metaKey)) return false;
  if (wantAlt !== event.altKey) return false;
  if (wantShift !== event.shiftKey) return false;
  const pressed = event.key.length === 1 ? event.key.toLowerCase() : event.key;
  if (key === "space") return event.code === "Space" || pressed === " ";
  return pressed.toLowerCase() === key;
}

export function hotkeyFromEvent(event: KeyboardEvent): string | null {
  if (["Control", "Shift", "Alt", "Meta"].includes(event.key)) return null;
  const parts: string[] = [];
  if (event.ctrlKey || event.metaKey) parts.push("Ctrl");
  if (event.altKey) parts.push("Alt");
  if (event.shiftKey) parts.push("Shift");
  const key = event.key === " " ? "Space" : event.key.length === 1 ? event.key.toUpperCase() : event.key;
  parts.push(key);
  return parts.join("+");
}

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  const tag = target.tagName;
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || target.isContentEditable;
}

/** How many frames the commit summary may take to appear after the Changes view is asked for. */
const SUMMARY_WAIT_FRAMES = 30;

/**
 * Puts the keyboard in the commit summary, bringing the Changes view on screen first
 * when another view (or area) is shown. The focus waits for any dialog to close, the
 * palette that asked for it included, so nothing hands it back elsewhere afterwards.
 */
export function focusCommitMessage(): void {
  const s = getState();
  if (!s.activeRepoPath) return;
  if (s.appMode !== "workspace") s.setAppMode("workspace");
  if (s.workspaceTab !== "changes") s.setWorkspaceTab("changes");
  let frames = 0;
  const attempt = () => {
    const field = document.getElementById("commit-summary");
    if (field instanceof HTMLTextAreaElement && !isModalOpen(document)) {
      field.focus();
      return;
    }
    if (++frames < SUMMARY_WAIT_FRAMES) requestAnimationFrame(attempt);
  };
  attempt();
}

/** Keys typed inside the terminal pane belong to the terminal, except Ctrl+K. */
function inTerminal(target: EventTarget | null): boolean {
  return target instanceof HTMLElement && !!target.closest("[data-terminal-pane]");
}

/** Ctrl+K (or Cmd+K): opens the command palette from anywhere, the terminal included. */
export function isPaletteKey(event: KeyboardEvent): boolean {
  return (event.ctrlKey || event.metaKey) && event.key.toLowerCase() === "k";
}

/** What a key does in the window, or null for a key that is no shortcut there. */
function shortcutFor(event: KeyboardEvent): (() => void) | null {
  const s = getState();
  const palette = () => s.setShowCommandPalette(true);
  if (isPaletteKey(event)) return palette;
  if (inTerminal(event.target)) return null;
  if (matchesHotkey(event, s.hotkeyCommandPalette || DEFAULT_HOTKEY_COMMAND_PALETTE)) return palette;
  if (isTyping(event.target)) return null;
  const key = event.key.toLowerCase();
  if (event.key === "F5") return () => void refreshStatus();
  if (event.ctrlKey && event.shiftKey && key === "c") return focusCommitMessage;
  if (event.ctrlKey && event.shiftKey && key === "g") return () => void pull();
  if (event.ctrlKey && key === "b") return () => s.setSidebarCollapsed(!s.sidebarCollapsed);
  return null;
}

export function handleKeyboardShortcut(event: KeyboardEvent): void {
  // Most keys are typed text and no shortcut: only a shortcut looks for a modal
  // dialog (a search of the whole page, which grows with a long diff on screen).
  const action = shortcutFor(event);
  // A modal dialog owns the keyboard: nothing acts on the window behind it.
  if (!action || isModalOpen(document)) return;
  event.preventDefault();
  action();
}
