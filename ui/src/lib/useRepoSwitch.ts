// Resetting a view's own state when the active repository changes.

import { useRef } from "react";

/**
 * Calls `reset` while rendering, whenever `repoPath` differs from the one of the last
 * render (not on the first), so state that belonged to the previous repository (a
 * pending confirmation, a loaded list) is gone before anything is drawn for the new one.
 */
export function useRepoSwitch(repoPath: string | null, reset: () => void): void {
  const last = useRef(repoPath);
  if (last.current !== repoPath) {
    last.current = repoPath;
    reset();
  }
}
