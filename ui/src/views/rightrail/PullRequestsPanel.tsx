// The Pull Requests panel of the right rail: the open pull requests of the active
// repository, a way to create one, and the detail view on click.

import { dispatcher } from "../../dispatcher";
import type { PullRequestSummary } from "../../lib/github";
import { getState, useStore } from "../../store/store";
import { PanelHeading } from "../../components/railControls";
import { VisibleText } from "../../components/VisibleText";

export function PullRequestsPanel() {
  const activeRepoPath = useStore((s) => s.activeRepoPath);
  const pulls = useStore((s) => s.pulls) as PullRequestSummary[];
  const activePullNumber = useStore((s) => s.activePullNumber);
  if (!activeRepoPath) return null;
  return (
    <section aria-label="Pull Requests" className="border-b border-border px-3 py-2 text-sm">
      <PanelHeading title="Pull Requests">
        <span className="flex shrink-0 gap-2 whitespace-nowrap text-xs">
          <button type="button" className="text-primary hover:underline" onClick={() => getState().setShowCreatePrDialog(true)}>
            New PR
          </button>
          <button type="button" className="text-primary hover:underline" onClick={() => void dispatcher.refreshPullRequests()}>
            Refresh
          </button>
        </span>
      </PanelHeading>
      {pulls.length === 0 ? (
        <p className="text-xs text-muted">No open pull requests</p>
      ) : (
        <ul className="flex flex-col gap-1">
          {pulls.map((pr) => (
            <li key={pr.number}>
              <button
                type="button"
                className={`block w-full rounded border px-2 py-1 text-left text-xs hover:bg-surface-elevated ${
                  pr.number === activePullNumber ? "border-primary" : "border-transparent"
                }`}
                aria-current={pr.number === activePullNumber ? "true" : undefined}
                onClick={() => void dispatcher.openPullRequest(pr.number)}
              >
                <span className="font-bold text-primary">#{pr.number}</span> <VisibleText text={pr.title} />
                {/* A pull request by a deleted account has no author. */}
                {pr.user && <div className="text-muted">by {pr.user}</div>}
              </button>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}
