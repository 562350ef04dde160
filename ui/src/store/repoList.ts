// Translations between the host's records and the store: the loaded state on start
// and after an import, and the entries of the remembered-repository list as
// repos.json holds them.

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
