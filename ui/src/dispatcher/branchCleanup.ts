// Cleaning up merged and stale local branches. Every branch is first deleted with
// Git's safe delete, which refuses a branch whose commits are not merged; the names
// Git refused come back so that the user can decide about a force delete, which
// throws those commits away.

import { failureText, invokeCommand } from "../bridge/bridge";
import { getState } from "../store/store";
import { refreshBranches } from "./refresh";
import { trimBlanks } from "../lib/hiddenText";

export interface CleanupCandidate {
  name: string;
  reason: "merged" | "stale";
}

/** Merged names in their order, then stale names not listed yet; each name once. */
export function cleanupCandidates(merged: readonly string[], stale: readonly string[]): CleanupCandidate[] {
  const seen = new Set<string>();
  const out: CleanupCandidate[] = [];
  for (const name of merged) {
    if (seen.has(name)) continue;
    seen.add(name);
    out.push({ name, reason: "merged" });
  }
  for (const name of stale) {
    if (seen.has(name)) continue;
    seen.add(name);
    out.push({ name, reason: "stale" });
  }
  return out;
}

/**
 * The order in which a selection is deleted: the names that are not stale first,
 * then the stale ones, each group in selection order.
 */
export function cleanupDeleteOrder(selected: readonly string[], stale: readonly string[]): string[] {
  const staleSet = new Set(stale);
  return [...selected.filter((n) => !staleSet.has(n)), ...selected.filter((n) => staleSet.has(n))];
}

export interface SafeDeleteOutcome {
  deleted: string[];
  refused: Array<{ name: string; reason: string }>;
}

/**
 * Deletes each branch with the safe delete, going on past refusals. Answers what was
 * deleted and what Git refused, with Git's reason.
 */
export async function safeDeleteBranches(names: readonly string[]): Promise<SafeDeleteOutcome> {
  const outcome: SafeDeleteOutcome = { deleted: [], refused: [] };
  const path = getState().activeRepoPath;
  if (!path || names.length === 0) return outcome;
  getState().setGitOpLoading(true);
  try {
    for (const raw of names) {
      const name = trimBlanks(raw);
      if (!name) continue;
      try {
        await invokeCommand("git:branch-delete", { path, name, force: false });
        outcome.deleted.push(name);
      } catch (e) {
        outcome.refused.push({ name, reason: failureText(e, "Delete branch failed") });
      }
    }
    await refreshBranches().catch(() => undefined);
    const n = outcome.deleted.length;
    if (n > 0) getState().showToast(n === 1 ? `Deleted branch ${outcome.deleted[0]}` : `Deleted ${n} branches`);
  } finally {
    getState().setGitOpLoading(false);
  }
  return outcome;
}
