// The software update dialog: the phases of one update check and installation.
// The shell's updater checks the package's signature before anything is installed;
// the dialog shows what the dispatcher writes into `updateCheck`.

import { dispatcher } from "../../dispatcher";
import { getState, useStore } from "../../store/store";
import type { UpdateCheckState } from "../../store/types";
import { downloadPercent, downloadProgressText } from "./updateFormat";

const outlined = "rounded border border-border px-3 py-1 text-sm hover:bg-surface-elevated";
const filled = "rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover";

function PhaseBody({ update }: { update: UpdateCheckState }) {
  switch (update.phase) {
    case "checking":
      return <p>Checking for updates…</p>;
    case "up-to-date":
      return <p>You're on the latest version of Dravelo Desktop.</p>;
    case "available":
      return (
        <div>
          <p>
            Version <span className="font-mono text-primary">{update.version}</span> is available
            {update.currentVersion && (
              <>
                {" "}
                <span className="text-muted">(installed: {update.currentVersion})</span>
              </>
            )}
            .
          </p>
          {update.notes && (
            <div
              data-testid="update-notes"
              className="mt-2 max-h-40 overflow-y-auto whitespace-pre-wrap break-words rounded border border-border p-2 text-xs"
            >
              {update.notes}
            </div>
          )}
        </div>
      );
    case "downloading": {
      const percent = downloadPercent(update.received, update.total);
      return (
        <div>
          <p>Downloading update…</p>
          <div className="mt-2 h-2 w-full overflow-hidden rounded bg-surface-elevated">
            <div
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={percent ?? undefined}
              className="h-full bg-primary"
              style={{ width: `${percent ?? 40}%` }}
            />
          </div>
          <p className="mt-1 text-xs text-muted" data-testid="update-progress">
            {downloadProgressText(update.received, update.total)}
          </p>
        </div>
      );
    }
    case "installed":
      return <p>Update installed. Restart Dravelo to finish applying it.</p>;
    case "error":
      return <p className="whitespace-pre-wrap break-words text-danger">{update.error || "Something went wrong."}</p>;
    default:
      return null;
  }
}

export function UpdateDialog() {
  const update = useStore((s) => s.updateCheck);
  const close = () => {
    getState().setShowUpdateDialog(false);
    getState().setUpdateCheck({ phase: "idle" });
  };
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/50">
      <section
        role="dialog"
        aria-modal="true"
        aria-label="Software update"
        className="w-full max-w-md rounded-lg border border-border bg-surface p-4 text-foreground shadow-xl"
      >
        <h2 className="mb-3 text-base font-semibold">Software update</h2>
        <div className="text-sm">
          <PhaseBody update={update} />
        </div>
        <div className="mt-4 flex justify-end gap-2">
          {update.phase === "error" && (
            <button type="button" className={outlined} onClick={() => void dispatcher.checkForUpdates()}>
              Retry
            </button>
          )}
          {update.phase === "available" && (
            <button type="button" className={filled} onClick={() => void dispatcher.installQueuedUpdate()}>
              Install update
            </button>
          )}
          {update.phase !== "downloading" && (
            <button type="button" data-dialog-cancel="" className={update.phase === "available" ? outlined : filled} onClick={close}>
              {update.phase === "available" ? "Later" : "Close"}
            </button>
          )}
        </div>
      </section>
    </div>
  );
}
