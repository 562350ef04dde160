// First-run onboarding: four steps that end only with Finish.

import { useState } from "react";
import { dispatcher } from "../../dispatcher";
import { isWindowsPlatform } from "../../lib/platform";
import { getState, useStore } from "../../store/store";
import { buttonClass, DialogError, filledButtonClass, inputClass, report } from "../../components/dialogControls";
import { shellOptions } from "../../lib/settingsTexts";

export type OnboardingStep = "welcome" | "github" | "terminal" | "repo";

/** The step the dialog shows; kept for the life of the page. */
let currentStep: OnboardingStep = "welcome";

export function resetOnboardingStep(): void {
  currentStep = "welcome";
}

export const ONBOARDING_LAYER = 65;
/** Beneath the sign-in and clone dialogs (layer 50) while one of them is open. */
export const ONBOARDING_LAYER_BEHIND = 45;

export function OnboardingDialog() {
  const [step, setStepState] = useState<OnboardingStep>(currentStep);
  const username = useStore((s) => s.username);
  const shell = useStore((s) => s.terminalShell);
  // The dialogs opened from the GitHub and repository steps must be usable, so the
  // onboarding steps back while one of them is open.
  const behind = useStore((s) => s.authDialog !== null || s.showCloneDialog);
  const setStep = (next: OnboardingStep) => {
    currentStep = next;
    setStepState(next);
  };

  let title: string;
  let text: string;
  let body: React.ReactNode = null;
  let buttons: React.ReactNode;
  switch (step) {
    case "welcome":
      title = "Welcome to Dravelo";
      text = `A fast Git client for ${isWindowsPlatform() ? "Windows" : "Linux"} with GitHub integration, built-in terminal, and AI-assisted commits.`;
      buttons = (
        <button type="button" className={filledButtonClass} onClick={() => setStep("github")}>
          Get started
        </button>
      );
      break;
    case "github":
      title = "Sign in to GitHub (optional)";
      text = "Connect your account for notifications, pull requests, and discover features. You can skip and sign in later.";
      buttons = (
        <>
          <button type="button" className={buttonClass} onClick={() => setStep("terminal")}>
            Skip
          </button>
          {username ? (
            <button type="button" className={filledButtonClass} onClick={() => setStep("terminal")}>
              Continue as @{username}
            </button>
          ) : (
            <button type="button" className={filledButtonClass} onClick={() => report(dispatcher.signInGitHub(), "GitHub sign-in failed")}>
              Sign in
            </button>
          )}
        </>
      );
      break;
    case "terminal":
      title = "Default terminal shell";
      text = "Choose the shell for the built-in terminal pane.";
      body = (
        <select
          aria-label="Terminal shell"
          className={`${inputClass} mt-3`}
          value={shell}
          onChange={(e) => report(dispatcher.setTerminalShell(e.target.value), "Failed to save the terminal shell")}
        >
          {shellOptions().map((o) => (
            <option key={o.value} value={o.value}>
              {o.label}
            </option>
          ))}
        </select>
      );
      buttons = (
        <>
          <button type="button" className={buttonClass} onClick={() => setStep("github")}>
            Back
          </button>
          <button type="button" className={filledButtonClass} onClick={() => setStep("repo")}>
            Continue
          </button>
        </>
      );
      break;
    default:
      title = "Add your first repository";
      text = "Open a local folder or clone from GitHub to start working.";
      body = (
        <div className="mt-3 flex gap-2">
          <button type="button" className={buttonClass} onClick={() => report(dispatcher.openLocalRepo(), "Failed to open the repository")}>
            Open local repo
          </button>
          <button type="button" className={buttonClass} onClick={() => getState().setShowCloneDialog(true)}>
            Clone from GitHub
          </button>
        </div>
      );
      buttons = (
        <>
          <button type="button" className={buttonClass} onClick={() => setStep("terminal")}>
            Back
          </button>
          <button type="button" className={filledButtonClass} onClick={() => report(dispatcher.completeOnboarding(), "Failed to save settings")}>
            Finish
          </button>
        </>
      );
  }

  return (
    <div
      className="fixed inset-0 flex items-center justify-center bg-black/50"
      style={{ zIndex: behind ? ONBOARDING_LAYER_BEHIND : ONBOARDING_LAYER }}
    >
      <div
        role="dialog"
        aria-modal="true"
        aria-label={title}
        className="w-full max-w-lg rounded-lg border border-border bg-surface p-5 text-foreground shadow-xl"
      >
        <DialogError />
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="mt-2 text-sm text-muted">{text}</p>
        {body}
        <div className="mt-5 flex justify-end gap-2">{buttons}</div>
      </div>
    </div>
  );
}
