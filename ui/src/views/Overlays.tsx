// The window's overlays in their fixed stacking layers. Each dialog is drawn by its
// own view; until that view exists its layer shows the dialog's name and a way out.

import type { ComponentType } from "react";
import { lazyView } from "../lib/lazyView";
import { getState, useStore, type StoreState } from "../store/store";
// The CI run takes the watch's output only while it is shown, from the moment it
// opens: it is part of the page, so that no line comes before it is there.
import { CiRunDialog } from "./cirun/CiRunDialog";

// Every other dialog is a script of its own, loaded when it first opens or once the
// window has started (lib/lazyView).
const CloneDialog = lazyView("the clone dialog", () => import("./clone/CloneDialog").then((m) => m.CloneDialog));
const CreatePullRequestDialog = lazyView("the pull request dialog", () =>
  import("./github/CreatePullRequestDialog").then((m) => m.CreatePullRequestDialog),
);
const SignInDialog = lazyView("the sign-in dialog", () => import("./github/SignInDialog").then((m) => m.SignInDialog));
const OnboardingDialog = lazyView("the welcome dialog", () => import("./onboarding/OnboardingDialog").then((m) => m.OnboardingDialog));
const WhatsNewDialog = lazyView("What's new", () => import("./onboarding/WhatsNewDialog").then((m) => m.WhatsNewDialog));
const CommandPalette = lazyView("the command palette", () => import("./palette/CommandPalette").then((m) => m.CommandPalette));
const SettingsDialog = lazyView("the settings", () => import("./settings/SettingsDialog").then((m) => m.SettingsDialog));
const UpdateDialog = lazyView("the update dialog", () => import("./updates/UpdateDialog").then((m) => m.UpdateDialog));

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
