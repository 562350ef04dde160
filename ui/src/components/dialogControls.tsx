// Small building blocks shared by the Settings tabs.

import type { ReactNode } from "react";
import { dispatcher, failureText } from "../dispatcher";
import { getState, useStore } from "../store/store";

export const buttonClass = "rounded border border-border px-3 py-1 text-sm hover:bg-surface-elevated disabled:opacity-40";
export const filledButtonClass = "rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:opacity-40";
export const inputClass = "w-full rounded border border-border bg-surface-elevated px-2 py-1 text-sm";
export const linkButtonClass = "text-primary hover:underline";

/** Runs a settings write; a failure reaches the error banner instead of vanishing. */
export function report(work: Promise<unknown>, fallback: string): void {
  work.catch((e) => getState().setError(failureText(e, fallback)));
}

/** Opens an address of the build in the outside browser. */
export function openLink(url: string): void {
  report(dispatcher.openExternal(url), "Failed to open the link");
}

export function CheckboxRow(props: { label: string; description?: ReactNode; checked: boolean; onChange: (checked: boolean) => void }) {
  return (
    <label className="flex items-start gap-2 py-1">
      <input type="checkbox" className="mt-1" checked={props.checked} onChange={(e) => props.onChange(e.target.checked)} />
      <span className="min-w-0">
        <span className="block text-sm">{props.label}</span>
        {props.description && <span className="block text-xs text-muted">{props.description}</span>}
      </span>
    </label>
  );
}

export function Field(props: { label: string; description?: ReactNode; children: ReactNode; htmlFor?: string }) {
  return (
    <div className="py-1">
      <label className="block text-sm" htmlFor={props.htmlFor}>
        {props.label}
      </label>
      <div className="mt-1">{props.children}</div>
      {props.description && <p className="mt-1 text-xs text-muted">{props.description}</p>}
    </div>
  );
}

export function Box(props: { title: string; children: ReactNode }) {
  return (
    <section className="my-2 rounded border border-border p-3" aria-label={props.title}>
      <h3 className="text-sm font-semibold">{props.title}</h3>
      <div className="mt-1 text-sm">{props.children}</div>
    </section>
  );
}

/** Opens the Software update dialog and checks for an update. */
export function checkForUpdates(): void {
  report(dispatcher.checkForUpdates(), "Update check failed");
}

/**
 * The error banner lies beneath a modal's dimmed backdrop, so a modal shows the
 * same message at its top while it is open.
 */
export function DialogError() {
  const error = useStore((s) => s.error);
  if (!error) return null;
  return (
    <div role="alert" className="mb-2 flex items-start gap-2 rounded border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger">
      <span className="min-w-0 flex-1 whitespace-pre-wrap break-words">{error}</span>
      <button type="button" className="shrink-0 underline" onClick={() => getState().setError(null)}>
        Dismiss
      </button>
    </div>
  );
}
