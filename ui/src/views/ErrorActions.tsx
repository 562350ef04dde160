// What the error banner offers beside a failure the user can act on at once: a
// push refused because the remote moved on (pull), and a commit refused for want of
// a Git identity (set the name and email, then run the refused commit again).

import { useState } from "react";
import { dispatcher } from "../dispatcher";
import { isIdentityNeeded } from "../dispatcher/repoActions";
import { getState } from "../store/store";

/** The first sentence of a push that the remote's newer commits refused (the host's words). */
export const PULL_FIRST_TEXT = "The remote has commits you do not have: pull first.";

export type ErrorAction = "pull" | "identity" | null;

/** The action the banner offers for an error text. */
export function errorAction(error: string): ErrorAction {
  if (error.startsWith(PULL_FIRST_TEXT)) return "pull";
  if (isIdentityNeeded(error)) return "identity";
  return null;
}

function PullAction() {
  return (
    <button
      type="button"
      className="shrink-0 rounded border border-danger/40 px-2 py-0.5"
      onClick={() => {
        getState().setError(null);
        void dispatcher.pull();
      }}
    >
      Pull
    </button>
  );
}

/** Name and email, written to the user's global Git configuration as the Developer tab writes it. */
function IdentityForm() {
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [saving, setSaving] = useState(false);
  const blank = name.trim() === "" || email.trim() === "";
  const field = "min-w-0 flex-1 rounded border border-border bg-surface-elevated px-2 py-0.5 text-sm text-foreground";
  return (
    <form
      aria-label="Git identity"
      className="mt-1 flex flex-wrap items-center gap-2"
      onSubmit={(e) => {
        e.preventDefault();
        if (blank || saving) return;
        setSaving(true);
        void dispatcher.setIdentityAndCommit(name.trim(), email.trim()).finally(() => setSaving(false));
      }}
    >
      <input aria-label="Your name (user.name)" placeholder="Your name" className={field} value={name} onChange={(e) => setName(e.target.value)} />
      <input
        aria-label="Your email (user.email)"
        placeholder="you@example.com"
        type="email"
        className={field}
        value={email}
        onChange={(e) => setEmail(e.target.value)}
      />
      <button type="submit" className="shrink-0 rounded border border-danger/40 px-2 py-0.5 disabled:opacity-40" disabled={blank || saving}>
        Save and commit
      </button>
      <span className="w-full text-xs">Saved for every repository (git config --global user.name and user.email).</span>
    </form>
  );
}

/** The banner's action for `error`, if it has one. */
export function ErrorActionFor({ error }: { error: string }) {
  const action = errorAction(error);
  if (action === "pull") return <PullAction />;
  if (action === "identity") return <IdentityForm />;
  return null;
}
