// The confirmation every destructive or history-changing action opens first. Its
// owner decides when it shows and clears its pending value in both actions. It takes
// the focus on its panel rather than a button, so no key press answers it by chance;
// Tab reaches Cancel and the confirm button. The names in its texts (files,
// branches, tags, stashes) are drawn with their hidden characters marked.

import { revealHidden } from "../lib/hiddenText";
import { VisibleText } from "./VisibleText";

export interface ConfirmDialogProps {
  title: string;
  message: string;
  /** Lines listed under the message (the files an action reaches). */
  items?: string[];
  confirmLabel?: string;
  /** The confirm button waits (for what the message names to be read, say). */
  confirmDisabled?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

export function ConfirmDialog({ title, message, items, confirmLabel = "Confirm", confirmDisabled = false, onConfirm, onCancel }: ConfirmDialogProps) {
  return (
    <div className="fixed inset-0 z-[80] flex items-center justify-center bg-black/50">
      <div
        role="dialog"
        aria-modal="true"
        aria-label={revealHidden(title)}
        tabIndex={-1}
        data-autofocus=""
        className="w-full max-w-md rounded-lg border border-border bg-surface p-4 shadow-xl"
      >
        <h2 className="font-semibold">
          <VisibleText text={title} />
        </h2>
        <p className="mt-2 text-sm text-muted">
          <VisibleText text={message} />
        </p>
        {items && items.length > 0 && (
          <ul className="mt-2 max-h-40 overflow-auto break-all font-mono text-xs" aria-label="Files">
            {items.map((item, i) => (
              <li key={i}>
                <VisibleText text={item} />
              </li>
            ))}
          </ul>
        )}
        <div className="mt-4 flex justify-end gap-2">
          <button type="button" data-dialog-cancel="" className="rounded border border-border px-3 py-1 text-sm" onClick={onCancel}>
            Cancel
          </button>
          <button
            type="button"
            className="rounded bg-danger px-3 py-1 text-sm text-white disabled:opacity-40"
            disabled={confirmDisabled}
            onClick={onConfirm}
          >
            <VisibleText text={confirmLabel} />
          </button>
        </div>
      </div>
    </div>
  );
}
