// The Branches panel of the right rail: local branches (checkout on click, create),
// the clean-up of merged and stale branches, and tags.

import { useState } from "react";
import { ConfirmDialog } from "../../components/ConfirmDialog";
import { dispatcher, failureText } from "../../dispatcher";
import { cleanupCandidates, cleanupDeleteOrder } from "../../dispatcher/branchCleanup";
import { useFieldDraft } from "../../lib/fieldDraft";
import { useRepoSwitch } from "../../lib/useRepoSwitch";
import { getState, useStore, workTreeHold } from "../../store/store";
import { PanelHeading, railButton, railInput, reportTo } from "../../components/railControls";
import { VisibleText } from "../../components/VisibleText";
import { revealHidden } from "../../lib/hiddenText";
import { useRowWindow } from "../../lib/rowWindow";

/** The height of a branch or tag row. */
const REF_ROW_HEIGHT = 20;

interface Refused {
  name: string;
  reason: string;
}

export function BranchesPanel() {
  const activeRepoPath = useStore((s) => s.activeRepoPath);
  const folderMissing = useStore((s) => s.repoFolderMissing !== null && s.repoFolderMissing === s.activeRepoPath);
  const branches = useStore((s) => s.branches);
  const currentBranch = useStore((s) => s.currentBranch);
  const tags = useStore((s) => s.tags);
  const loading = useStore((s) => s.loading);
  // A second switch waits for the one Git is doing.
  const held = useStore(workTreeHold);
  // A clone may hold tens of thousands of branches and tags: only the rows near the
  // visible part of each list are drawn.
  const branchRows = useRowWindow<HTMLUListElement>(branches.length, REF_ROW_HEIGHT);
  const tagRows = useRowWindow<HTMLUListElement>(tags.length, REF_ROW_HEIGHT);

  // The names and message typed are kept per repository.
  const [newBranch, setNewBranch] = useFieldDraft(activeRepoPath, "newBranch");
  const [tagName, setTagName] = useFieldDraft(activeRepoPath, "tagName");
  const [tagMessage, setTagMessage] = useFieldDraft(activeRepoPath, "tagMessage");
  const [tagToDelete, setTagToDelete] = useState<string | null>(null);
  const [cleanupOpen, setCleanupOpen] = useState(false);
  const [scanning, setScanning] = useState(false);
  const [merged, setMerged] = useState<string[]>([]);
  const [stale, setStale] = useState<string[]>([]);
  const [selected, setSelected] = useState<string[]>([]);
  const [confirmDelete, setConfirmDelete] = useState(false);
  const [refused, setRefused] = useState<Refused[]>([]);

  // Candidates, selections and confirmations belong to the previous repository.
  useRepoSwitch(activeRepoPath, () => {
    setTagToDelete(null);
    setCleanupOpen(false);
    setScanning(false);
    setMerged([]);
    setStale([]);
    setSelected([]);
    setConfirmDelete(false);
    setRefused([]);
  });

  if (!activeRepoPath || folderMissing) return null;
  const candidates = cleanupCandidates(merged, stale);

  const scan = async () => {
    setCleanupOpen(true);
    setScanning(true);
    setSelected([]);
    const repo = activeRepoPath;
    try {
      const found = await dispatcher.loadBranchCleanupCandidates();
      if (getState().activeRepoPath !== repo) return;
      setMerged(found.merged);
      setStale(found.stale);
      setSelected(cleanupCandidates(found.merged, found.stale).map((c) => c.name));
    } catch (e) {
      getState().setError(failureText(e, "Failed to load cleanup candidates"));
      setCleanupOpen(false);
    } finally {
      setScanning(false);
    }
  };

  const toggle = (name: string) => setSelected((sel) => (sel.includes(name) ? sel.filter((n) => n !== name) : [...sel, name]));

  const deleteSelected = async () => {
    setConfirmDelete(false);
    const order = cleanupDeleteOrder(selected, stale);
    try {
      const outcome = await dispatcher.safeDeleteBranches(order);
      setRefused(outcome.refused);
    } finally {
      setCleanupOpen(false);
      setSelected([]);
    }
  };

  const forceDeleteRefused = async () => {
    const names = refused.map((r) => r.name);
    setRefused([]);
    await dispatcher.deleteBranches(names, { force: true });
  };

  return (
    <section aria-label="Branches" className="border-b border-border px-3 py-2 text-sm">
      <PanelHeading title="Branches" />
      <ul ref={branchRows.ref} className="max-h-48 overflow-y-auto" onScroll={branchRows.onScroll}>
        <li aria-hidden="true" style={{ height: branchRows.win.before }} />
        {branches.slice(branchRows.win.first, branchRows.win.last).map((name) => (
          <li key={name} style={{ height: REF_ROW_HEIGHT }}>
            <button
              type="button"
              className={`block w-full truncate rounded px-1.5 py-0.5 text-left font-mono text-xs ${
                name === currentBranch ? "bg-primary/20 text-primary" : "hover:bg-surface-elevated"
              }`}
              aria-current={name === currentBranch ? "true" : undefined}
              disabled={held !== null}
              title={held ?? undefined}
              onClick={() => void dispatcher.checkoutBranch(name, { listed: true }).catch(reportTo(dispatcher.CHECKOUT_FAILED))}
            >
              <VisibleText text={name} />
            </button>
          </li>
        ))}
        <li aria-hidden="true" style={{ height: branchRows.win.after }} />
      </ul>
      <form
        className="mt-2 flex gap-1"
        onSubmit={(e) => {
          e.preventDefault();
          const name = newBranch;
          // The name stays in the field until Git has taken it, so a refused one
          // (an invalid name, one that exists) can be corrected.
          void dispatcher
            .createBranch(name)
            .then(() => setNewBranch((now) => (now === name ? "" : now)))
            .catch(reportTo("Failed to create branch"));
        }}
      >
        <input className={railInput} placeholder="new-branch" value={newBranch} onChange={(e) => setNewBranch(e.target.value)} />
        <button type="submit" className={railButton}>
          Add
        </button>
      </form>
      <button type="button" className={`${railButton} mt-2 w-full`} disabled={loading || scanning} onClick={() => void scan()}>
        {scanning ? "Loading cleanup…" : "Clean up branches…"}
      </button>

      {cleanupOpen && (
        <div className="mt-2 rounded border border-border p-2" aria-label="Branch cleanup">
          <div className="flex items-center justify-between">
            <span className="text-xs font-semibold">Cleanup candidates</span>
            <button type="button" className="text-xs text-primary underline" onClick={() => setCleanupOpen(false)}>
              Close
            </button>
          </div>
          <p className="mt-1 text-xs text-muted">
            Merged into HEAD, or tracking a deleted remote branch. Current, <span className="font-mono">main</span>, and{" "}
            <span className="font-mono">master</span> are protected.
          </p>
          {scanning ? (
            <p className="mt-1 text-xs">Scanning…</p>
          ) : candidates.length === 0 ? (
            <p className="mt-1 text-xs">No cleanup candidates.</p>
          ) : (
            <ul className="mt-1 max-h-40 overflow-y-auto">
              {candidates.map((c) => (
                <li key={c.name}>
                  <label className="flex items-center gap-1.5 text-xs">
                    <input type="checkbox" checked={selected.includes(c.name)} onChange={() => toggle(c.name)} />
                    <span className="min-w-0 truncate font-mono">
                      <VisibleText text={c.name} />
                    </span>
                    <span className="text-muted">{c.reason}</span>
                  </label>
                </li>
              ))}
            </ul>
          )}
          <button
            type="button"
            className={`${railButton} mt-2 w-full border-danger/40 text-danger`}
            disabled={selected.length === 0 || loading}
            onClick={() => setConfirmDelete(true)}
          >
            Delete selected ({selected.length})
          </button>
        </div>
      )}

      <PanelHeading title="Tags" className="mt-3" />
      {/* A scroll bar of its own room: the engine's overlay one would lie over the Delete buttons. */}
      <ul ref={tagRows.ref} className="plain-scrollbars max-h-48 overflow-y-auto" onScroll={tagRows.onScroll}>
        <li aria-hidden="true" style={{ height: tagRows.win.before }} />
        {tags.slice(tagRows.win.first, tagRows.win.last).map((tag) => (
          <li key={tag.name} className="flex items-center gap-1 py-0.5" style={{ height: REF_ROW_HEIGHT }}>
            <span className="min-w-0 flex-1 truncate text-xs">
              <span className="font-mono">
                <VisibleText text={tag.name} />
              </span>
              {tag.message ? (
                <span className="text-muted">
                  {" — "}
                  <VisibleText text={tag.message.split("\n")[0]} />
                </span>
              ) : null}
            </span>
            <button type="button" className="text-xs text-danger" onClick={() => setTagToDelete(tag.name)}>
              Delete
            </button>
          </li>
        ))}
        <li aria-hidden="true" style={{ height: tagRows.win.after }} />
      </ul>
      <form
        className="mt-2 flex flex-col gap-1"
        onSubmit={(e) => {
          e.preventDefault();
          const name = tagName;
          const message = tagMessage;
          setTagName("");
          setTagMessage("");
          void dispatcher.createTag(name, message);
        }}
      >
        <input className={railInput} placeholder="tag-name" value={tagName} onChange={(e) => setTagName(e.target.value)} />
        <input className={railInput} placeholder="message (optional)" value={tagMessage} onChange={(e) => setTagMessage(e.target.value)} />
        <button type="submit" className={railButton}>
          Create tag
        </button>
      </form>

      {tagToDelete !== null && (
        <ConfirmDialog
          title="Delete tag?"
          message={`Permanently delete tag ${revealHidden(tagToDelete)}?`}
          confirmLabel="Delete"
          onConfirm={() => {
            const name = tagToDelete;
            setTagToDelete(null);
            void dispatcher.deleteTag(name);
          }}
          onCancel={() => setTagToDelete(null)}
        />
      )}
      {confirmDelete && (
        <ConfirmDialog
          title="Delete selected branches?"
          message={`Delete ${selected.length} local branch(es): ${selected.map(revealHidden).join(", ")}? Each uses the safe delete (-d), which keeps a branch whose commits are not merged; you will be asked before any of those is force-deleted.`}
          confirmLabel="Delete"
          onConfirm={() => void deleteSelected()}
          onCancel={() => setConfirmDelete(false)}
        />
      )}
      {refused.length > 0 && (
        <ConfirmDialog
          title="Force delete unmerged branches?"
          message={`Git refused to delete ${refused.length} branch(es) with the safe delete: ${refused
            .map((r) => revealHidden(r.name))
            .join(", ")}. Force delete (-D) them? Their commits that are not merged anywhere will be lost.`}
          confirmLabel="Force delete"
          onConfirm={() => void forceDeleteRefused()}
          onCancel={() => setRefused([])}
        />
      )}
    </section>
  );
}
