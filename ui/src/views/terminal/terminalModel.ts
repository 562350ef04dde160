// Pure helpers of the terminal pane: the shell path sent with a spawn, tab titles,
// local error tabs, and the size message.

import { isWindowsPlatform } from "../../lib/platform";

export const LOCAL_ERROR_PREFIX = "local-error-";

export function isLocalErrorId(id: string): boolean {
  return id.startsWith(LOCAL_ERROR_PREFIX);
}

/** The trimmed path that goes with a custom or pwsh shell; absent when there is none. */
export function resolveShellPath(shell: string, customPath: string, pwshPath: string): string | undefined {
  const path = shell === "custom" ? customPath.trim() : shell === "pwsh" ? pwshPath.trim() : "";
  return path === "" ? undefined : path;
}

/**
 * The short name of a shell setting in a tab title. On Linux the "powershell"
 * setting starts the user's login shell and "cmd" starts /bin/sh.
 */
function shellTag(shell: string, windows: boolean): string {
  if (shell === "pwsh") return "pwsh";
  if (shell === "powershell") return windows ? "ps" : "login";
  if (shell === "cmd") return windows ? "cmd" : "sh";
  return "shell";
}

/** "app (ps)", "app (pwsh 3)": the start folder's last name, the shell and the ordinal above 1. */
export function terminalTabTitle(shell: string, cwd: string, ordinal: number, windows: boolean = isWindowsPlatform()): string {
  const parts = cwd.split(/[\\/]/).filter((p) => p !== "");
  const folder = parts.length > 0 ? parts[parts.length - 1] : "Terminal";
  const tag = shellTag(shell, windows) + (ordinal > 1 ? ` ${ordinal}` : "");
  return `${folder} (${tag})`;
}

/** Whether a size is worth sending: never for a local error tab or a degenerate size. */
export function shouldSendSize(id: string, cols: number, rows: number): boolean {
  return !isLocalErrorId(id) && cols >= 2 && rows >= 1;
}
