// The dialog that creates a pull request for the active repository: title,
// description, head and base branches, reviewers, labels and the draft flag.

import { useEffect, useState } from "react";
import { dispatcher } from "../../dispatcher";
import { labelChipStyle, type LabelEntry } from "../../lib/github";
import { getState, useStore } from "../../store/store";
import { revealHidden } from "../../lib/hiddenText";

/** Reviewer logins from free text: split at every run of commas and white space. */
export function splitReviewers(text: string): string[] {
  return text
    .split(/[\s,]+/)
    .map((x) => x.trim())
    .filter((x) => x !== "");
}

/** The branches offered first: the checked-out one as head, main or master as base. */
export function defaultHeadAndBase(branches: readonly string[], current: string): { head: string; base: string } {
  const head = current || branches[0] || "";
  const base = branches.find((b) => b === "main" || b === "master") ?? branches.find((b) => b !== head) ?? "main";
  return { head, base };
}

const field = "w-full rounded border border-border bg-surface-elevated px-2 py-1 text-sm";
const fieldLabel = "mb-0.5 block text-xs font-semibold text-muted";

export function CreatePullRequestDialog() {
  const open = useStore((s) => s.showCreatePrDialog);
  const loading = useStore((s) => s.loading);
  const branches = useStore((s) => s.branches);
  const username = useStore((s) => s.username);
  const activeRepoPath = useStore((s) => s.activeRepoPath);

  const [title, setTitle] = useState("");
  const [description, setDescription] = useState("");
  const [head, setHead] = useState("");
  const [base, setBase] = useState("main");
  const [draft, setDraft] = useState(false);
  const [reviewers, setReviewers] = useState("");
  const [selectedLabels, setSelectedLabels] = useState<string[]>([]);
  const [labels, setLabels] = useState<LabelEntry[]>([]);

  useEffect(() => {
    if (!open) return;
    let live = true;
    void (async () => {
      try {
        await dispatcher.refreshBranches();
      } catch {
        // The fields keep what they held.
        return;
      }
      if (!live) return;
      setTitle("");
      setDescription("");
      setDraft(false);
      setReviewers("");
      setSelectedLabels([]);
      const s = getState();
      const defaults = defaultHeadAndBase(s.branches, s.currentBranch);
      setHead(defaults.head);
      setBase(defaults.base);
      if (!activeRepoPath) {
        setLabels([]);
        return;
      }
      const found = await dispatcher.loadRepoLabels(activeRepoPath);
      if (live) setLabels(found);
    })();
    return () => {
      live = false;
    };
  }, [open, activeRepoPath]);

  if (!open) return null;

  const valid = username !== null && title.trim() !== "" && head.trim() !== "" && base.trim() !== "" && head.trim() !== base.trim();
  const baseOptions = [base, ...branches.filter((b) => b !== base)];
  const toggleLabel = (name: string) => setSelectedLabels((sel) => (sel.includes(name) ? sel.filter((n) => n !== name) : [...sel, name]));

  const create = () => {
    void dispatcher.createPullRequest({
      title: title.trim(),
      body: description.trim() === "" ? undefined : description.trim(),
      head: head.trim(),
      base: base.trim(),
      draft,
      reviewers: splitReviewers(reviewers),
      labels: selectedLabels,
    });
  };

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <section
        role="dialog"
        aria-modal="true"
        aria-label="Create pull request"
        className="max-h-[90vh] w-full max-w-lg overflow-y-auto rounded-lg border border-border bg-surface p-4 shadow-xl"
      >
        <h2 className="text-base font-semibold">Create pull request</h2>
        <p className="text-xs text-muted">Opens a PR on GitHub for the active repository.</p>
        {username === null && <p className="mt-2 text-sm text-danger">Sign in to GitHub before creating a pull request.</p>}
        <div className="mt-3 flex flex-col gap-3">
          <label>
            <span className={fieldLabel}>Title</span>
            <input className={field} placeholder="Summary of your changes" value={title} onChange={(e) => setTitle(e.target.value)} />
          </label>
          <label>
            <span className={fieldLabel}>Description</span>
            <textarea
              className={field}
              rows={4}
              placeholder="Optional details"
              value={description}
              onChange={(e) => setDescription(e.target.value)}
            />
          </label>
          <div className="grid grid-cols-2 gap-2">
            <label>
              <span className={fieldLabel}>Head (compare)</span>
              <select className={field} value={head} onChange={(e) => setHead(e.target.value)}>
                {branches.length === 0 ? (
                  <option value={head}>{head === "" ? "—" : revealHidden(head)}</option>
                ) : (
                  branches.map((b) => (
                    <option key={b} value={b}>
                      {revealHidden(b)}
                    </option>
                  ))
                )}
              </select>
            </label>
            <label>
              <span className={fieldLabel}>Base</span>
              <select className={field} value={base} onChange={(e) => setBase(e.target.value)}>
                {baseOptions.map((b) => (
                  <option key={b} value={b}>
                    {revealHidden(b)}
                  </option>
                ))}
              </select>
            </label>
          </div>
          <label>
            <span className={fieldLabel}>Reviewers</span>
            <input
              className={field}
              placeholder="Comma-separated GitHub usernames"
              value={reviewers}
              onChange={(e) => setReviewers(e.target.value)}
            />
          </label>
          {labels.length > 0 && (
            <div>
              <span className={fieldLabel}>Labels</span>
              <div className="flex max-h-28 flex-wrap gap-1 overflow-y-auto" role="group" aria-label="Labels">
                {labels.map((label) => {
                  const on = selectedLabels.includes(label.name);
                  const chip = labelChipStyle(label.color);
                  return (
                    <button
                      key={label.name}
                      type="button"
                      aria-pressed={on}
                      title={label.description || label.name}
                      className={`flex items-center gap-1 rounded-full border px-2 py-0.5 text-xs ${on ? "border-primary" : "border-border"}`}
                      style={on && chip ? chip : undefined}
                      onClick={() => toggleLabel(label.name)}
                    >
                      {!on && chip && <span aria-hidden="true" className="h-2 w-2 rounded-full" style={{ backgroundColor: chip.backgroundColor }} />}
                      {label.name}
                    </button>
                  );
                })}
              </div>
            </div>
          )}
          <label className="flex items-center gap-2 text-sm">
            <input type="checkbox" checked={draft} onChange={(e) => setDraft(e.target.checked)} />
            Create as draft
          </label>
        </div>
        <div className="mt-4 flex justify-end gap-2">
          <button
            type="button"
            data-dialog-cancel=""
            className="rounded border border-border px-3 py-1 text-sm"
            onClick={() => getState().setShowCreatePrDialog(false)}
          >
            Cancel
          </button>
          <button
            type="button"
            className="rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover disabled:cursor-not-allowed disabled:opacity-40"
            disabled={loading || !valid}
            onClick={create}
          >
            {loading ? "Creating…" : "Create PR"}
          </button>
        </div>
      </section>
    </div>
  );
}
