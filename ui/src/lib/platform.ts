// Texts that name a program or place of the operating system the window runs on.

export function isWindowsPlatform(): boolean {
  const nav = typeof navigator !== "undefined" ? navigator : undefined;
  return /win/i.test(nav?.platform ?? "") || /windows/i.test(nav?.userAgent ?? "");
}

/**
 * Marks the root with the platform ("windows" or "other"), which the style sheet
 * reads to put the system's own fonts first.
 */
export function markPlatform(root: HTMLElement): void {
  root.dataset.platform = isWindowsPlatform() ? "windows" : "other";
}

export function platformTexts() {
  const windows = isWindowsPlatform();
  return {
    windows,
    productSubtitle: windows ? "Desktop for Windows" : "Desktop for Linux",
    openInFileManager: windows ? "Open in Explorer" : "Open in File Manager",
    fileManagerMenu: windows ? "Explorer context menu" : "File manager context menu",
    revealFailed: windows ? "Failed to open Explorer" : "Failed to open the file manager",
    fileManagerMenuEnabled: windows ? "Explorer context menu enabled" : "File manager context menu enabled",
    fileManagerMenuDisabled: windows ? "Explorer context menu disabled" : "File manager context menu disabled",
    fileManagerMenuFailed: windows ? "Failed to update Explorer menu (admin rights may be required)" : "Failed to update the file manager menu",
    /** Labels of the built-in tools that run a Bash script at the repository. */
    shellToolLabel: windows ? "Open in WSL" : "Open in Bash",
    rozuzuShellToolLabel: windows ? "Open in WSL (Rozuzu)" : "Open in Bash (Rozuzu)",
    /** The terminal pane's font: the console font of the system. */
    terminalFont: windows ? "Consolas, monospace" : '"DejaVu Sans Mono", "Liberation Mono", monospace',
  };
}
