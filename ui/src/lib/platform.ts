// Texts that name a program or place of the operating system the window runs on.

export function isWindowsPlatform(): boolean {
  const nav = typeof navigator !== "undefined" ? navigator : undefined;
  return /win/i.test(nav?.platform ?? "") || /windows/i.test(nav?.userAgent ?? "");
}

export function platformTexts() {
  const windows = isWindowsPlatform();
  return {
    windows,
    productSubtitle: windows ? "Desktop for Windows" : "Desktop for Linux",
    openInFileManager: windows ? "Open in Explorer" : "Open in File Manager",
    fileManagerMenu: windows ? "Explorer context menu" : "File manager context menu",
    revealFailed: windows ? "Failed to open Explorer" : "Failed to open the file manager",
  };
}
