// The Clone dialog: clones a GitHub repository over HTTPS or SSH, optionally with
// submodules, shallow, or as a fork under the signed-in user's account; the GitHub
// CLI tab shows the equivalent command instead. The tab, options and path are kept
// between openings; each opening sets the address it was opened with.

import { useLayoutEffect } from "react";
import { create } from "zustand";
import { dispatcher, failureText } from "../../dispatcher";
import { getState, useStore } from "../../store/store";
import {
  browseDefaultPath,
  cloneOptions,
  cloneProtocolOf,
  ghCloneCommand,
  HTTPS_PLACEHOLDER,
  localPathPlaceholder,
  SSH_PLACEHOLDER,
  suggestClonePath,
  toHttpsCloneUrl,
  toSshCloneUrl,
  type CloneProtocol,
} from "./cloneModel";

interface CloneFormState {
  protocol: CloneProtocol;
  url: string;
  path: string;
  pathEdited: boolean;
  lastSuggestion: string;
  recurseSubmodules: boolean;
  shallow: boolean;
  depthText: string;
  fork: boolean;
  /** The opening address last seen: the address while open, null while closed. */
  openingSeen: string | null;
}

function initialForm(): CloneFormState {
  return {
    protocol: "https",
    url: "",
    path: "",
    pathEdited: false,
    lastSuggestion: "",
    recurseSubmodules: false,
    shallow: false,
    depthText: "1",
    fork: false,
    openingSeen: null,
  };
}

/** The dialog's own state; it outlives the dialog's drawing, as the window does. */
export const useCloneForm = create<CloneFormState>()(() => initialForm());

export function resetCloneForm(): void {
  useCloneForm.setState(initialForm());
}

const form = () => useCloneForm.getState();
const setForm = (partial: Partial<CloneFormState>) => useCloneForm.setState(partial);

/** Takes note of an opening or a closing: a new opening address resets the address and protocol. */
export function noteOpening(open: boolean, openingUrl: string): void {
  const seen = open ? openingUrl : null;
  if (seen === form().openingSeen) return;
  const next: Partial<CloneFormState> = { openingSeen: seen, pathEdited: false };
  if (open) {
    const trimmed = openingUrl.trim();
    if (trimmed === "") {
      next.url = "";
      next.protocol = "https";
    } else {
      next.url = trimmed;
      next.protocol = cloneProtocolOf(trimmed);
    }
  }
  setForm(next);
}

/** While the path is not the user's own, it follows the suggestion for the address. */
export function followSuggestion(defaultCloneDir: string): void {
  const f = form();
  if (f.pathEdited) return;
  const suggestion = suggestClonePath(defaultCloneDir, f.url);
  if (suggestion === f.lastSuggestion) return;
  setForm({ lastSuggestion: suggestion, path: suggestion });
}

function switchProtocol(protocol: CloneProtocol): void {
  const url = form().url;
  if (protocol === "ssh") setForm({ protocol, url: toSshCloneUrl(url) });
  else if (protocol === "https") setForm({ protocol, url: toHttpsCloneUrl(url) });
  else setForm({ protocol });
}

async function browse(): Promise<void> {
  try {
    const chosen = await dispatcher.pickCloneFolder(browseDefaultPath(form().url));
    if (chosen === null || chosen === undefined || chosen === "") return;
    setForm({ path: chosen, pathEdited: true });
    dispatcher.rememberCloneDir(chosen);
  } catch (e) {
    getState().setError(failureText(e, "Failed to open the folder dialog"));
  }
}

async function startClone(): Promise<void> {
  const f = form();
  const url = f.url.trim();
  const path = f.path.trim();
  if (url === "" || path === "") return;
  const options = cloneOptions(f.recurseSubmodules, f.shallow, f.depthText);
  if (f.fork) await dispatcher.forkAndClone(url, path, options);
  else await dispatcher.cloneRepo(url, path, options);
}

const TABS: Array<[CloneProtocol, string]> = [
  ["https", "HTTPS"],
  ["ssh", "SSH"],
  ["cli", "GitHub CLI"],
];

const field = "w-full rounded border border-border bg-surface-elevated px-2 py-1 text-sm";

export function CloneDialog() {
  const open = useStore((s) => s.showCloneDialog);
  const openingUrl = useStore((s) => s.cloneDialogUrl);
  const loading = useStore((s) => s.loading);
  const defaultCloneDir = useStore((s) => s.defaultCloneDir);
  const username = useStore((s) => s.username);
  const f = useCloneForm();

  // Before the dialog is painted: a new opening resets the address, and the path
  // follows the suggestion for the address while the user has not chosen one.
  useLayoutEffect(() => {
    noteOpening(open, openingUrl);
    if (open) followSuggestion(defaultCloneDir);
  });
  useLayoutEffect(() => () => noteOpening(false, ""), []);

  if (!open) return null;
  const signedIn = username !== null;
  const forking = f.fork && signedIn;
  const cloneLabel = loading ? (f.fork ? "Forking & cloning…" : "Cloning…") : forking ? "Fork & Clone" : "Clone";
  const canClone = !loading && f.url.trim() !== "" && f.path.trim() !== "";
  const close = () => getState().setShowCloneDialog(false);
  // Cancel while cloning stops the clone too; the host leaves nothing of it behind.
  const cancel = () => {
    if (loading) void dispatcher.cancelClone();
    close();
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <section
        role="dialog"
        aria-modal="true"
        aria-label="Clone a repository"
        className="w-full max-w-lg rounded-lg border border-border bg-surface p-4 shadow-xl"
      >
        <div className="flex items-center justify-between">
          <h2 className="text-base font-semibold">Clone a repository</h2>
          <button type="button" aria-label="Close" className="px-1 text-muted hover:text-foreground" onClick={cancel}>
            ✕
          </button>
        </div>

        <div className="mt-3 flex gap-3 border-b border-border text-sm" role="tablist">
          {TABS.map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={f.protocol === id}
              className={`-mb-px border-b-2 px-1 pb-1 ${f.protocol === id ? "border-primary text-foreground" : "border-transparent text-muted"}`}
              onClick={() => switchProtocol(id)}
            >
              {label}
            </button>
          ))}
        </div>

        <div className="mt-3 flex flex-col gap-3 text-sm">
          {f.protocol === "cli" ? (
            <div>
              <p className="text-muted">Run this in your terminal, or switch to HTTPS/SSH to clone directly in Dravelo:</p>
              <pre
                className="mt-2 overflow-x-auto rounded border border-border bg-surface-elevated px-2 py-1 font-mono text-xs"
                data-testid="gh-clone-command"
              >
                {ghCloneCommand(f.url, f.recurseSubmodules)}
              </pre>
            </div>
          ) : (
            <label className="flex flex-col gap-1">
              <span>Repository URL</span>
              <input
                className={field}
                value={f.url}
                placeholder={f.protocol === "ssh" ? SSH_PLACEHOLDER : HTTPS_PLACEHOLDER}
                spellCheck={false}
                onChange={(e) => setForm({ url: e.target.value })}
              />
            </label>
          )}

          <div className="flex flex-col gap-1">
            <label htmlFor="clone-local-path">Local path</label>
            <div className="flex gap-2">
              <input
                id="clone-local-path"
                className={field}
                placeholder={localPathPlaceholder()}
                value={f.path}
                spellCheck={false}
                onChange={(e) => setForm({ path: e.target.value, pathEdited: true })}
              />
              <button type="button" className="rounded border border-border px-3 py-1" onClick={() => void browse()}>
                Browse
              </button>
            </div>
          </div>

          {f.protocol !== "cli" && (
            <div className="flex flex-col gap-2 rounded border border-border p-3">
              <label className="flex items-start gap-2">
                <input
                  type="checkbox"
                  className="mt-1"
                  checked={f.recurseSubmodules}
                  onChange={(e) => setForm({ recurseSubmodules: e.target.checked })}
                />
                <span>
                  Recurse submodules
                  <span className="block text-xs text-muted">
                    Passes <code className="font-mono">--recurse-submodules</code> to git clone.
                  </span>
                </span>
              </label>
              <label className="flex items-start gap-2">
                <input type="checkbox" className="mt-1" checked={f.shallow} onChange={(e) => setForm({ shallow: e.target.checked })} />
                <span className="flex-1">
                  Shallow clone
                  <span className="block text-xs text-muted">Limit history depth (faster for large repos).</span>
                </span>
                {f.shallow && (
                  <input
                    type="number"
                    min={1}
                    aria-label="Depth"
                    className="w-20 rounded border border-border bg-surface-elevated px-2 py-0.5 text-sm"
                    value={f.depthText}
                    onChange={(e) => setForm({ depthText: e.target.value })}
                  />
                )}
              </label>
              <label className="flex items-start gap-2">
                <input
                  type="checkbox"
                  className="mt-1"
                  checked={forking}
                  disabled={!signedIn}
                  onChange={(e) => setForm({ fork: e.target.checked })}
                />
                <span>
                  Fork repository under my account
                  <span className="block text-xs text-muted">
                    {signedIn
                      ? "Creates a fork via GitHub CLI, then clones your fork and adds the original repository as the upstream remote."
                      : "Sign in to GitHub to enable forking."}
                  </span>
                </span>
              </label>
            </div>
          )}
        </div>

        <div className="mt-4 flex justify-end gap-2">
          <button type="button" data-dialog-cancel="" className="rounded border border-border px-3 py-1 text-sm" onClick={cancel}>
            Cancel
          </button>
          {f.protocol !== "cli" && (
            <button
              type="button"
              className="rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-40"
              disabled={!canClone}
              onClick={() => void startClone()}
            >
              {cloneLabel}
            </button>
          )}
        </div>
      </section>
    </div>
  );
}
