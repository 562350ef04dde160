// Translations between the host's records and the store: the loaded state on start
// and after an import, and the remembered-repository list written back to repos.json.

import { invokeCommand } from "../bridge/bridge";
import { DEFAULT_HOTKEY_COMMAND_PALETTE, DEFAULT_HOTKEY_SHOW_APP, defaultExternalTools } from "./defaults";
import { getState, repoNameFromPath } from "./store";
import type { HostRepoEntry, HostSettings, RepoEntry, Theme } from "./types";

export function repoEntryFromHost(h: HostRepoEntry): RepoEntry {
  return {
    path: h.path,
    name: repoNameFromPath(h.path),
    pinned: h.pinned ?? false,
    lastOpenedAt: h.lastOpenedAt ?? null,
    aheadCount: h.aheadCount ?? null,
    behindCount: h.behindCount ?? null,
    lastFetchedAt: h.lastFetchedAt ?? null,
    githubFullName: h.githubFullName ?? null,
    notificationsEnabled: h.notificationsEnabled !== false,
    ciRuns: h.ciRuns ?? [],
    isFetching: false,
  };
}

export function applyLoadedState(repos: HostRepoEntry[], settings: HostSettings, explorerMenuEnabled: boolean): void {
  const s = getState();
  s.setRepos((repos ?? []).map(repoEntryFromHost));
  s.setTheme((settings.theme ?? "system") as Theme);
  const tools = settings.externalTools;
  s.applyPanelSettings({
    sidebarWidth: settings.sidebarWidth,
    fileListWidth: settings.fileListWidth,
    rightRailWidth: settings.rightRailWidth,
    terminalHeight: settings.terminalHeight,
    aiProvider: settings.aiProvider,
    aiModel: settings.aiModel,
    kiloBaseUrl: settings.kiloBaseUrl,
    minimizeToTray: settings.minimizeToTray,
    terminalShell: settings.terminalShell,
    terminalShellPath: settings.terminalShellPath,
    terminalPwshPath: settings.terminalPwshPath,
    backgroundFetchEnabled: settings.backgroundFetchEnabled,
    backgroundFetchIntervalMin: settings.backgroundFetchIntervalMin,
    desktopNotifications: settings.desktopNotifications,
    autoRefreshOnChange: settings.autoRefreshOnChange,
    onboardingCompleted: settings.onboardingCompleted,
    notificationSoundEnabled: settings.notificationSoundEnabled ?? true,
    themePreset: settings.themePreset ?? "github-dark",
    hotkeyShowApp: settings.hotkeyShowApp ?? DEFAULT_HOTKEY_SHOW_APP,
    hotkeyCommandPalette: settings.hotkeyCommandPalette ?? DEFAULT_HOTKEY_COMMAND_PALETTE,
    defaultCloneDir: settings.defaultCloneDir ?? "",
    externalTools: Array.isArray(tools) && tools.length > 0 ? tools : defaultExternalTools(),
  });
  s.setExplorerMenuEnabled(explorerMenuEnabled);
}

/** The nine host keys of one entry; front-end-only fields are never sent. */
export function repoEntryToHost(r: RepoEntry): Required<HostRepoEntry> {
  return {
    path: r.path,
    pinned: r.pinned,
    lastOpenedAt: r.lastOpenedAt,
    aheadCount: r.aheadCount,
    behindCount: r.behindCount,
    lastFetchedAt: r.lastFetchedAt,
    notificationsEnabled: r.notificationsEnabled,
    githubFullName: r.githubFullName,
    ciRuns: r.ciRuns,
  };
}

// Whole-list saves are serialised: one in flight, and at most one queued behind it
// that reads the list when it starts, so an older list can never land after a newer.
let saveInFlight: Promise<void> | null = null;
let queuedSave: Promise<void> | null = null;

function sendRepoList(): Promise<void> {
  const repos = getState().repos.map(repoEntryToHost);
  return invokeCommand("app:save-repos", { repos }).then(() => undefined);
}

export function saveRepoList(): Promise<void> {
  if (!saveInFlight) {
    const p = sendRepoList().finally(() => {
      if (saveInFlight === p) saveInFlight = null;
    });
    saveInFlight = p;
    return p;
  }
  if (queuedSave) return queuedSave;
  const after = saveInFlight.catch(() => undefined);
  const q: Promise<void> = after.then(() => {
    queuedSave = null;
    const p = sendRepoList().finally(() => {
      if (saveInFlight === p) saveInFlight = null;
    });
    saveInFlight = p;
    return p;
  });
  queuedSave = q;
  return q;
}

export function resetRepoListSaves(): void {
  saveInFlight = null;
  queuedSave = null;
}
