// What's new: the newest section of the release notes built into the front end.

import { dispatcher } from "../../dispatcher";
import { latestChangelogSection } from "../../lib/changelog";
import { getState } from "../../store/store";
import { buttonClass, checkForUpdates, filledButtonClass, linkButtonClass, openLink, report } from "../../components/dialogControls";
import { RELEASES_PAGE_URL } from "../../lib/settingsTexts";

/** Removes commit references written as " ([abc1234](url))" (seven or more hex digits). */
export function stripCommitLinks(text: string): string {
  return text.replace(/\s*\(\[[0-9a-f]{7,}\]\([^)]*\)\)/gi, "");
}

export function WhatsNewDialog() {
  const section = latestChangelogSection();
  const entries = section?.entries ?? [];
  const gotIt = () => {
    if (section) report(dispatcher.markWhatsNewSeen(section.version), "Failed to save settings");
    else getState().setShowWhatsNew(false);
  };
  return (
    <div className="fixed inset-0 z-[60] flex items-center justify-center bg-black/50">
      <div
        role="dialog"
        aria-modal="true"
        aria-label="What's new in Dravelo"
        className="flex max-h-[70vh] w-full max-w-lg flex-col rounded-lg border border-border bg-surface p-5 text-foreground shadow-xl"
      >
        <h2 className="text-lg font-semibold">What's new in Dravelo</h2>
        <p className="text-sm text-muted">{section?.title ?? "Changelog"}</p>
        <div className="mt-3 min-h-0 flex-1 overflow-y-auto">
          {entries.length === 0 ? (
            <p className="text-sm text-muted">No release notes available.</p>
          ) : (
            <ul className="list-disc space-y-1 pl-5 text-sm">
              {entries.map((e, i) => (
                <li key={i}>{stripCommitLinks(e)}</li>
              ))}
            </ul>
          )}
        </div>
        <div className="mt-4 flex items-center gap-3">
          <button type="button" className={`${linkButtonClass} text-sm`} onClick={() => openLink(RELEASES_PAGE_URL)}>
            Full changelog on GitHub
          </button>
          <button type="button" className={buttonClass} onClick={checkForUpdates}>
            Check for updates
          </button>
          {/* The focus starts on the button that dismisses the dialog, so Enter does that. */}
          <button type="button" data-dialog-cancel="" data-autofocus="" className={`${filledButtonClass} ml-auto`} onClick={gotIt}>
            Got it
          </button>
        </div>
      </div>
    </div>
  );
}
