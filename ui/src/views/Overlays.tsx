// The window's overlays in their fixed stacking layers. Each dialog is drawn by its
// own view; until that view exists its layer shows the dialog's name and a way out.

import type { ComponentType } from "react";
import { getState, useStore, type StoreState } from "../store/store";
import { CiRunDialog } from "./cirun/CiRunDialog";
import { CloneDialog } from "./clone/CloneDialog";
import { CreatePullRequestDialog } from "./github/CreatePullRequestDialog";
import { SignInDialog } from "./github/SignInDialog";
import { OnboardingDialog } from "./onboarding/OnboardingDialog";
import { WhatsNewDialog } from "./onboarding/WhatsNewDialog";
import { CommandPalette } from "./palette/CommandPalette";
import { SettingsDialog } from "./settings/SettingsDialog";
import { UpdateDialog } from "./updates/UpdateDialog";

interface OverlaySlot {
  name: string;
  layer: number;
  open: (s: StoreState) => boolean;
  close: () => void;
  /** The dialog's own view, once it is built; it draws its own layer. */
  view?: ComponentType;
}

const s = () => getState();

export const OVERLAYS: OverlaySlot[] = [
  { name: "Clone repository", layer: 50, open: (x) => x.showCloneDialog, close: () => s().setShowCloneDialog(false), view: CloneDialog },
  {
    name: "Create pull request",
    layer: 50,
    open: (x) => x.showCreatePrDialog,
    close: () => s().setShowCreatePrDialog(false),
    view: CreatePullRequestDialog,
  },
  { name: "Sign in to GitHub", layer: 50, open: (x) => x.authDialog !== null, close: () => s().setAuthDialog(null), view: SignInDialog },
  { name: "Settings", layer: 50, open: (x) => x.showSettings, close: () => s().setShowSettings(false), view: SettingsDialog },
  { name: "CI run", layer: 50, open: (x) => x.showGhRunWatch, close: () => s().setShowGhRunWatch(false), view: CiRunDialog },
  { name: "Command palette", layer: 70, open: (x) => x.showCommandPalette, close: () => s().setShowCommandPalette(false), view: CommandPalette },
  { name: "Welcome", layer: 65, open: (x) => x.showOnboarding, close: () => s().setShowOnboarding(false), view: OnboardingDialog },
  { name: "What's new", layer: 60, open: (x) => x.showWhatsNew, close: () => s().setShowWhatsNew(false), view: WhatsNewDialog },
  {
    name: "Software update",
    layer: 60,
    open: (x) => x.showUpdateDialog,
    close: () => s().setShowUpdateDialog(false),
    view: UpdateDialog,
  },
];

function OverlayRegion({ slot }: { slot: OverlaySlot }) {
  const open = useStore(slot.open);
  if (!open) return null;
  if (slot.view) return <slot.view />;
  return (
    <div className="fixed inset-0 flex items-center justify-center bg-black/50" style={{ zIndex: slot.layer }}>
      <section
        role="dialog"
        aria-modal="true"
        aria-label={slot.name}
        data-region={slot.name}
        className="w-full max-w-md rounded-lg border border-border bg-surface p-4 shadow-xl"
      >
        <h2 className="text-xs font-semibold uppercase tracking-wide text-muted">{slot.name}</h2>
        <div className="mt-4 flex justify-end">
          <button type="button" data-dialog-cancel="" className="rounded border border-border px-3 py-1 text-sm" onClick={slot.close}>
            Close
          </button>
        </div>
      </section>
    </div>
  );
}

export function Overlays() {
  return (
    <>
      {OVERLAYS.map((slot) => (
        <OverlayRegion key={slot.name} slot={slot} />
      ))}
    </>
  );
}
