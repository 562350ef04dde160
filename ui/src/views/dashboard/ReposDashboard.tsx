// The Repos dashboard: every remembered repository as a card with its ahead/behind
// counts, dirty marker and last refresh; an opened card shows the unpushed and
// incoming commits, the cached CI runs and the branch facts. Showing the dashboard
// refreshes every repository once.

import { useEffect, useMemo, useRef } from "react";
import { dispatcher, failureText } from "../../dispatcher";
import { getState, useStore } from "../../store/store";
import { dashboardOrder } from "../../lib/dashboardModel";
import { RepoCard } from "./RepoCard";

export function ReposDashboard() {
  const repos = useStore((s) => s.repos);
  const ordered = useMemo(() => dashboardOrder(repos), [repos]);
  const anyFetching = repos.some((r) => r.isFetching);

  // Refresh everything once each time the dashboard is put on screen.
  const refreshedOnShow = useRef(false);
  useEffect(() => {
    if (refreshedOnShow.current) return;
    refreshedOnShow.current = true;
    if (getState().repos.length > 0) refreshAll();
  }, []);

  return (
    <section aria-label="Repos Dashboard" className="flex min-h-0 flex-1 flex-col overflow-y-auto px-4 py-3">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div>
          <h1 className="text-lg font-semibold">Repos Dashboard</h1>
          <p className="text-sm text-muted">Ahead/behind status and recent CI across your repositories</p>
        </div>
        <button
          type="button"
          className="rounded border border-border px-3 py-1 text-sm hover:bg-surface-elevated disabled:cursor-not-allowed disabled:opacity-40"
          disabled={anyFetching || repos.length === 0}
          onClick={refreshAll}
        >
          {anyFetching ? "Refreshing…" : "Refresh all"}
        </button>
      </div>

      {repos.length === 0 ? (
        <div className="mt-6 flex flex-col items-center gap-2 rounded-lg border border-dashed border-border px-6 py-10 text-center">
          <p className="font-medium">No repositories yet</p>
          <p className="text-sm text-muted">Open or clone a repository to see it here.</p>
          <button
            type="button"
            className="mt-2 rounded bg-accent px-3 py-1 text-sm text-white hover:bg-accent-hover"
            onClick={() => void dispatcher.openLocalRepo().catch((e) => getState().setError(failureText(e, "Failed to open repository")))}
          >
            Open repository
          </button>
        </div>
      ) : (
        <ul className="mt-3 grid grid-cols-1 gap-3 2xl:grid-cols-2" aria-label="Repository cards">
          {ordered.map((entry) => (
            <RepoCard key={entry.path} entry={entry} />
          ))}
        </ul>
      )}
    </section>
  );
}

function refreshAll(): void {
  // Single repositories that fail are passed over by the refresh itself; what can
  // still fail is saving the list afterwards.
  dispatcher.refreshAllRepos().catch((e) => getState().setError(failureText(e, "Failed to save the repository list")));
}
