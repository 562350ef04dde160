// The Stash panel of the right rail: stash the working tree, and apply, pop or drop
// a stash. Dropping throws the stash away, so it asks first.

import { useEffect, useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { dispatcher } from "../../dispatcher";
import { shownText } from "../../lib/carriedText";
import { revealHidden } from "../../lib/hiddenText";
import { useFieldDraft } from "../../lib/fieldDraft";
import { useRepoSwitch } from "../../lib/useRepoSwitch";
import { useStore, workTreeHold } from "../../store/store";
import type { StashEntry } from "../../store/types";
import { PanelHeading, railButton, railInput } from "../../components/railControls";
import { VisibleText } from "../../components/VisibleText";

export function stashLabel(entry: StashEntry): string {
  return entry.message ? shownText(entry.message) : `stash@{${entry.index}}`;
}

export function StashPanel() {
  const activeRepoPath = useStore((s) => s.activeRepoPath);
  const folderMissing = useStore((s) => s.repoFolderMissing !== null && s.repoFolderMissing === s.activeRepoPath);
  const stashes = useStore((s) => s.stashes);
  // The message typed is kept per repository.
  const [message, setMessage] = useFieldDraft(activeRepoPath, "stashMessage");
  const [busy, setBusy] = useState(false);
  // Stash, apply and pop write the work tree: they wait for the window's own branch switch.
  const held = useStore(workTreeHold);
  const [toDrop, setToDrop] = useState<StashEntry | null>(null);
  // A stash waiting for its drop confirmation belongs to the previous repository.
  useRepoSwitch(activeRepoPath, () => {
    setToDrop(null);
  });

  useEffect(() => {
    if (activeRepoPath) void dispatcher.refreshStashes();
  }, [activeRepoPath]);

  if (!activeRepoPath || folderMissing) return null;

  const underBusy = async (run: () => Promise<void>) => {
    setBusy(true);
    try {
      await run();
    } finally {
      setBusy(false);
    }
  };

  return (
    <section aria-label="Stash" className="border-b border-border px-3 py-2 text-sm">
      <PanelHeading title="Stash" />
      <form
        className="flex flex-wrap gap-1"
        onSubmit={(e) => {
          e.preventDefault();
          const typed = message;
          const text = typed.trim();
          void underBusy(async () => {
            // A stashed message is used: the next stash starts from an empty field
            // (unless something else was typed meanwhile). A failure keeps it.
            if (await dispatcher.stashPush(text === "" ? undefined : text)) setMessage((now) => (now === typed ? "" : now));
          });
        }}
      >
        <input
          // The message field keeps a line of its own when the rail is too narrow for
          // it and the button side by side.
          className={`${railInput} basis-44 grow`}
          placeholder="Stash message (optional)"
          title="Stash message (optional)"
          value={message}
          onChange={(e) => setMessage(e.target.value)}
        />
        <button type="submit" className={railButton} disabled={busy || held !== null} title={held ?? undefined}>
          Stash
        </button>
      </form>
      {stashes.length === 0 ? (
        <p className="mt-2 text-xs text-muted">No stashed changes</p>
      ) : (
        <ul className="mt-2 max-h-36 overflow-y-auto">
          {stashes.map((entry) => (
            <li key={entry.sha ?? entry.index} className="py-0.5">
              <div className="truncate text-xs" title={revealHidden(shownText(entry.message))}>
                <VisibleText text={stashLabel(entry)} />
              </div>
              <div className="mt-0.5 flex gap-1">
                <button
                  type="button"
                  className={railButton}
                  disabled={busy || held !== null}
                  title={held ?? undefined}
                  onClick={() => void underBusy(() => dispatcher.stashApply(entry.index, entry.sha))}
                >
                  Apply
                </button>
                <button
                  type="button"
                  className={railButton}
                  disabled={busy || held !== null}
                  title={held ?? undefined}
                  onClick={() => void underBusy(() => dispatcher.stashPop(entry.index, entry.sha))}
                >
                  Pop
                </button>
                <button type="button" className={`${railButton} border-danger/40 text-danger`} disabled={busy} onClick={() => setToDrop(entry)}>
                  Drop
                </button>
              </div>
            </li>
          ))}
        </ul>
      )}
      {toDrop !== null && (
        <ConfirmDialog
          title="Drop stash?"
          message={`Permanently drop ${revealHidden(stashLabel(toDrop))}? This cannot be undone.`}
          confirmLabel="Drop"
          onConfirm={() => {
            const { index, sha } = toDrop;
            setToDrop(null);
            void underBusy(() => dispatcher.stashDrop(index, sha));
          }}
          onCancel={() => setToDrop(null)}
        />
      )}
    </section>
  );
}
