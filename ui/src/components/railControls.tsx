// Small pieces the right-rail panels share.

import type { ReactNode } from "react";
import { failureText } from "../dispatcher";
import { getState } from "../store/store";

export const railButton =
  "rounded border border-border px-2 py-0.5 text-xs hover:bg-surface-elevated disabled:cursor-not-allowed disabled:opacity-40";
export const railInput = "min-w-0 flex-1 rounded border border-border bg-surface-elevated px-1.5 py-0.5 text-xs";

export function PanelHeading({ title, className = "", children }: { title: string; className?: string; children?: ReactNode }) {
  return (
    // In a narrow rail the actions move under the title rather than breaking it.
    <div className={`mb-1 flex flex-wrap items-center justify-between gap-x-2 ${className}`}>
      <h2 className="whitespace-nowrap text-xs font-semibold uppercase tracking-wide text-muted">{title}</h2>
      {children}
    </div>
  );
}

/** A catch handler that puts a failure into the error banner. */
export function reportTo(fallback: string) {
  return (e: unknown) => getState().setError(failureText(e, fallback), { key: fallback });
}
