// The operations Git stops half-way (rebase, merge, cherry-pick, revert, am, bisect):
// how each is called, the commands that finish or abort it, and what waits for it.

/**
 * What an operation Git stopped half-way is called, the commands that finish or abort it, and whether a
 * commit waits for it too (in a merge, cherry-pick or revert a commit is how it ends).
 */
export const OPERATIONS: Record<string, { phrase: string; finish: string; abort: string; commitWaits: boolean }> = {
  rebase: { phrase: "A rebase", finish: "git rebase --continue", abort: "git rebase --abort", commitWaits: true },
  merge: { phrase: "A merge", finish: "git commit", abort: "git merge --abort", commitWaits: false },
  "cherry-pick": { phrase: "A cherry-pick", finish: "git cherry-pick --continue", abort: "git cherry-pick --abort", commitWaits: false },
  revert: { phrase: "A revert", finish: "git revert --continue", abort: "git revert --abort", commitWaits: false },
  am: { phrase: "A patch series (git am)", finish: "git am --continue", abort: "git am --abort", commitWaits: true },
  bisect: { phrase: "A bisect", finish: "git bisect reset", abort: "git bisect reset", commitWaits: true },
};

/**
 * Why a commit that rewrites or targets an earlier one (an amend, a fixup) cannot be
 * made during an operation Git stopped half-way, or null when there is none: in a
 * merge, cherry-pick or revert the next commit is the one that ends it. `refused`
 * says what cannot be done ("the last commit cannot be amended").
 */
export function rewriteBlockedReason(operation: string | null | undefined, refused: string): string | null {
  if (!operation) return null;
  const known = OPERATIONS[operation];
  const phrase = known?.phrase ?? `A ${operation}`;
  if (known && !known.commitWaits) return `${phrase} is in progress: the next commit concludes it, so ${refused} until then.`;
  return `${phrase} is in progress: ${refused} until it is finished.`;
}

export const AMEND_REFUSED = "the last commit cannot be amended";
export const FIXUP_REFUSED = "no fixup commit can be made";
