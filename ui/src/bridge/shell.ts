// The desktop shell's own functions (window, dialogs, notifications, opener, updater,
// global shortcut, app info). They travel through the same injected bridge as the host
// commands, under names beginning with "shell.", and are never renamed on the way.
// Their names come from the shell command table, which is also the host's allow-list.

import { isDesktopShell, OUTSIDE_SHELL_MESSAGE, type ShellBridge } from "./bridge";
import table from "./shellCommands.json";

/** A shell command the page may call, by its full name ("shell.dialog_ask"). */
export type ShellCommandName = keyof typeof table.commands;
type WithoutPrefix<N> = N extends `shell.${infer Short}` ? Short : never;
/** The same name without its "shell." prefix ("dialog_ask"). */
export type ShellCommand = WithoutPrefix<ShellCommandName>;

export const SHELL_COMMANDS = Object.keys(table.commands) as ShellCommandName[];

function invokeShell<T>(name: ShellCommand, args: object = {}): Promise<T> {
  if (!isDesktopShell()) return Promise.reject(new Error(OUTSIDE_SHELL_MESSAGE));
  return (window.__DRAVELO__ as ShellBridge).invoke(`shell.${name}`, args) as Promise<T>;
}

export type DialogKind = "info" | "warning" | "error";

export const shellWindow = {
  isMaximized: () => invokeShell<boolean>("window_is_maximized"),
  toggleMaximize: () => invokeShell<void>("window_toggle_maximize"),
};

export const shellDialog = {
  message: (title: string, message: string, kind: DialogKind = "info") => invokeShell<void>("dialog_message", { title, message, kind }),
  ask: (title: string, message: string, kind: DialogKind = "warning") => invokeShell<boolean>("dialog_ask", { title, message, kind }),
  open: (options: { directory?: boolean; multiple?: boolean; title?: string; filters?: unknown[] }) =>
    invokeShell<string | string[] | null>("dialog_open", options),
  save: (options: { title?: string; defaultPath?: string }) => invokeShell<string | null>("dialog_save", options),
};

export const shellNotification = {
  isPermissionGranted: () => invokeShell<boolean>("notification_is_permission_granted"),
  requestPermission: () => invokeShell<string>("notification_request_permission"),
  send: (title: string, body: string) => invokeShell<void>("notification_send", { title, body }),
};

export const shellOpener = {
  openUrl: (url: string) => invokeShell<void>("opener_open_url", { url }),
  reveal: (path: string) => invokeShell<void>("opener_reveal", { path }),
};

/** An update the shell's check found; `rid` names it to the install. */
export interface ShellUpdate {
  rid: number;
  version: string;
  currentVersion: string;
  notes: string | null;
  date: string | null;
}

export const shellUpdater = {
  check: () => invokeShell<ShellUpdate | null>("updater_check"),
  /** Progress arrives meanwhile as "updater-progress" events. */
  downloadAndInstall: (rid: number) => invokeShell<void>("updater_download_and_install", { rid }),
};

export const shellGlobalShortcut = {
  register: (shortcut: string) => invokeShell<void>("global_shortcut_register", { shortcut }),
  unregister: (shortcut: string) => invokeShell<void>("global_shortcut_unregister", { shortcut }),
  isRegistered: (shortcut: string) => invokeShell<boolean>("global_shortcut_is_registered", { shortcut }),
  unregisterAll: () => invokeShell<void>("global_shortcut_unregister_all"),
};

export const shellApp = {
  name: () => invokeShell<string>("app_name"),
  version: () => invokeShell<string>("app_version"),
};
