// Texts of the Settings dialog and onboarding that name programs or places of the
// operating system. The stored shell ids stay the same everywhere; on Linux the
// host starts the login shell for "powershell" and /bin/sh for "cmd".

import { isWindowsPlatform } from "./platform";

export interface ShellOption {
  value: string;
  label: string;
}

export function shellOptions(windows: boolean = isWindowsPlatform()): ShellOption[] {
  return windows
    ? [
        { value: "powershell", label: "Windows PowerShell 5.1" },
        { value: "pwsh", label: "PowerShell 7 (pwsh)" },
        { value: "cmd", label: "Command Prompt (cmd)" },
        { value: "custom", label: "Custom executable…" },
      ]
    : [
        { value: "powershell", label: "Login shell ($SHELL)" },
        { value: "pwsh", label: "PowerShell 7 (pwsh)" },
        { value: "cmd", label: "POSIX shell (/bin/sh)" },
        { value: "custom", label: "Custom executable…" },
      ];
}

export function settingsTexts(windows: boolean = isWindowsPlatform()) {
  return windows
    ? {
        shellHint:
          "Used by the in-app terminal pane. New terminal tabs pick up changes; existing tabs keep their shell. Prefer 5.1 or a custom path if PowerShell 7 fails under ConPTY (error 0xc0000142).",
        customShellPlaceholder: "C:\\Program Files\\Git\\bin\\bash.exe",
        customShellHint: "Full path to an .exe (Git bash, nu, etc.).",
        pwshPlaceholder: "C:\\Program Files\\PowerShell\\7\\pwsh.exe",
        pwshHint: "Leave blank to auto-detect under Program Files\\PowerShell.",
        nativeKind: "Native (Windows)",
        wslKind: "WSL",
        wslArgsLabel: "Bash script (WSL)",
        installScriptHint: true,
        rozuzuInstallsInto: "WSL",
      }
    : {
        shellHint: "Used by the in-app terminal pane. New terminal tabs pick up changes; existing tabs keep their shell.",
        customShellPlaceholder: "/usr/bin/fish",
        customShellHint: "Full path to a shell program (bash, zsh, fish, nu, etc.).",
        pwshPlaceholder: "/opt/microsoft/powershell/7/pwsh",
        pwshHint: "Leave blank to find pwsh on the search path or under /opt/microsoft/powershell.",
        nativeKind: "Native",
        wslKind: "Terminal (bash script)",
        wslArgsLabel: "Bash script",
        installScriptHint: false,
        rozuzuInstallsInto: "~/.local/bin",
      };
}

/** Values of the build: where releases, the browser extension and the CLI docs live. */
export const RELEASES_PAGE_URL = "https://github.com/dravelo/dravelo-desktop/releases";
export const RELEASE_SERVER_HOST = "github.com";
export const BROWSER_EXTENSION_URL = "https://github.com/dravelo/dravelo-desktop/releases/latest/download/dravelo-browser-extension.zip";
export const ROZUZU_CLI_DOCS_URL = "https://github.com/dravelo/rozuzu-cli#readme";
