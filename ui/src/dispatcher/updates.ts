// Checking for and installing an update of the application through the desktop
// shell's updater. The shell reads the release manifest, downloads the package,
// checks its signature and installs it; the page only follows the phases.

import { failureText, isDesktopShell, listenEvent } from "../bridge/bridge";
import { shellUpdater } from "../bridge/shell";
import { dispatcherState, getState, setDispatcherState } from "../store/store";

export const DESKTOP_ONLY_UPDATES = "Updates are only available in the desktop app.";
export const NOTHING_TO_INSTALL = "No update is available to install.";
export const UPDATE_PROGRESS_EVENT = "updater-progress";

export interface UpdateOffer {
  version: string;
  currentVersion: string;
  notes: string | null;
}

export interface DownloadProgress {
  received: number;
  total: number | null;
}

type ProgressEvent = { event: "Started"; contentLength?: number | null } | { event: "Progress"; chunkLength: number } | { event: "Finished" };

export async function checkUpdate(): Promise<UpdateOffer | null> {
  if (!isDesktopShell()) throw new Error(DESKTOP_ONLY_UPDATES);
  const found = await shellUpdater.check();
  setDispatcherState({ queuedUpdate: found ?? null });
  if (!found) return null;
  return { version: found.version, currentVersion: found.currentVersion, notes: found.notes ?? null };
}

export async function installUpdate(onProgress: (p: DownloadProgress) => void): Promise<void> {
  if (!isDesktopShell()) throw new Error(DESKTOP_ONLY_UPDATES);
  let update = dispatcherState().queuedUpdate;
  if (!update) {
    await checkUpdate();
    update = dispatcherState().queuedUpdate;
  }
  setDispatcherState({ queuedUpdate: null });
  if (!update) throw new Error(NOTHING_TO_INSTALL);

  let received = 0;
  let total: number | null = null;
  const unlisten = await listenEvent(UPDATE_PROGRESS_EVENT, (payload) => {
    const e = payload as ProgressEvent;
    if (e.event === "Started") {
      received = 0;
      total = typeof e.contentLength === "number" ? e.contentLength : null;
    } else if (e.event === "Progress") {
      received += e.chunkLength;
    }
    onProgress({ received, total });
  });
  try {
    await shellUpdater.downloadAndInstall(update.rid);
  } finally {
    await unlisten();
  }
}

/** Opens the update dialog (unless told not to) and checks. */
export async function checkForUpdates(showDialog = true): Promise<void> {
  const s = getState();
  if (showDialog) s.setShowUpdateDialog(true);
  s.setUpdateCheck({ phase: "checking", error: undefined });
  try {
    const offer = await checkUpdate();
    if (!offer) {
      getState().setUpdateCheck({ phase: "up-to-date" });
      if (!showDialog) getState().showToast("You're up to date");
      return;
    }
    getState().setUpdateCheck({
      phase: "available",
      version: offer.version,
      currentVersion: offer.currentVersion,
      notes: offer.notes,
      received: 0,
      total: null,
      error: undefined,
    });
  } catch (e) {
    getState().setUpdateCheck({ phase: "error", error: failureText(e, "Update check failed") });
  }
}

export async function installQueuedUpdate(): Promise<void> {
  getState().setUpdateCheck({ phase: "downloading", received: 0 });
  try {
    await installUpdate(({ received, total }) => getState().setUpdateCheck({ received, total }));
    getState().setUpdateCheck({ phase: "installed", received: undefined });
    getState().showToast("Update installed — restart Dravelo to apply");
  } catch (e) {
    getState().setUpdateCheck({ phase: "error", error: failureText(e, "Update download failed") });
  }
}
