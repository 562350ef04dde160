// One repository on the dashboard: a header with its badges and refresh button, and
// when opened the Commits, CI and Branch tabs.

import { useEffect, useState } from "react";
import { VisibleText } from "../../components/VisibleText";
import { dispatcher, failureText } from "../../dispatcher";
import { loadAheadBehindCommits, type CardCommit } from "../../dispatcher/dashboard";
import { getState, repoDisplayName } from "../../store/store";
import type { RepoCiRun, RepoEntry } from "../../store/types";
import { formatUpdatedAgo, hasUpstreamCounts, localDateTime, runStatusColor, runStatusSymbol, syncText } from "../../lib/dashboardModel";

type CardTab = "commits" | "ci" | "branch";

const TABS: Array<[CardTab, string]> = [
  ["commits", "Commits"],
  ["ci", "CI"],
  ["branch", "Branch"],
];

export function RepoCard({ entry }: { entry: RepoEntry }) {
  const [expanded, setExpanded] = useState(false);
  const [tab, setTab] = useState<CardTab>("commits");
  const name = repoDisplayName(entry);
  return (
    <li className="rounded-lg border border-border bg-surface-elevated" data-repo-card={entry.path} aria-label={name}>
      <div className="flex items-start gap-2 px-3 py-2">
        <button
          type="button"
          className="w-4 shrink-0 text-muted hover:text-foreground"
          aria-label={expanded ? "Collapse" : "Expand"}
          aria-expanded={expanded}
          onClick={() => setExpanded((x) => !x)}
        >
          {expanded ? "▾" : "▸"}
        </button>
        <div className="min-w-0 flex-1">
          <div className="flex min-w-0 items-baseline gap-1">
            <button
              type="button"
              title={entry.path}
              className="truncate font-medium hover:underline"
              onClick={() => void dispatcher.selectRepo(entry.path).catch((e) => getState().setError(failureText(e, "Failed to open repository")))}
            >
              {name}
            </button>
            {entry.pinned && (
              <span title="Pinned" className="text-accent">
                ★
              </span>
            )}
          </div>
          <Badges entry={entry} />
        </div>
        <button
          type="button"
          title="Refresh"
          aria-label="Refresh"
          className="shrink-0 rounded px-1.5 text-muted hover:text-foreground disabled:cursor-not-allowed disabled:opacity-40"
          disabled={entry.isFetching}
          onClick={() => void dispatcher.refreshRepo(entry.path).catch(() => undefined)}
        >
          ↻
        </button>
      </div>
      {expanded && (
        <div className="border-t border-border px-3 py-2">
          <div className="mb-2 flex gap-1" role="tablist">
            {TABS.map(([id, label]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={`rounded px-2 py-0.5 text-xs ${tab === id ? "bg-primary/20 text-primary" : "text-muted hover:text-foreground"}`}
                onClick={() => setTab(id)}
              >
                {label}
              </button>
            ))}
          </div>
          <CommitLists entry={entry} visible={tab === "commits"} />
          {tab === "ci" && <CiRuns runs={entry.ciRuns} />}
          {tab === "branch" && <BranchFacts entry={entry} />}
        </div>
      )}
    </li>
  );
}

function Badges({ entry }: { entry: RepoEntry }) {
  const ahead = entry.aheadCount ?? 0;
  const behind = entry.behindCount ?? 0;
  return (
    <div className="mt-0.5 flex flex-wrap items-center gap-2 text-xs" data-testid="card-badges">
      {hasUpstreamCounts(entry) ? (
        <>
          <span className={ahead > 0 ? "font-medium text-primary" : "text-muted"} data-badge="ahead">
            ↑{ahead}
          </span>
          <span className={behind > 0 ? "font-medium text-danger" : "text-muted"} data-badge="behind">
            ↓{behind}
          </span>
        </>
      ) : (
        <span className="text-muted" data-badge="no-upstream">
          No upstream
        </span>
      )}
      {entry.dirty && (
        <span className="text-accent" data-badge="dirty">
          dirty
        </span>
      )}
      <span className="text-muted" data-badge="updated">
        {entry.isFetching ? "Updating…" : formatUpdatedAgo(entry.lastFetchedAt)}
      </span>
    </div>
  );
}

/**
 * The unpushed and incoming commits, loaded while the card is open and again when
 * the entry's counts or refresh time change. An answer that comes after the card
 * closed or the entry changed again is dropped.
 */
function CommitLists({ entry, visible }: { entry: RepoEntry; visible: boolean }) {
  const [lists, setLists] = useState<{ ahead: CardCommit[]; behind: CardCommit[] }>({ ahead: [], behind: [] });
  const [loading, setLoading] = useState(false);
  const { path, aheadCount, behindCount, lastFetchedAt } = entry;

  useEffect(() => {
    if (aheadCount === null && behindCount === null) {
      setLists({ ahead: [], behind: [] });
      setLoading(false);
      return;
    }
    let current = true;
    setLoading(true);
    void loadAheadBehindCommits(path).then((found) => {
      if (!current) return;
      setLists(found);
      setLoading(false);
    });
    return () => {
      current = false;
    };
  }, [path, aheadCount, behindCount, lastFetchedAt]);

  if (!visible) return null;
  if (loading) return <p className="text-xs text-muted">Loading commits…</p>;
  return (
    <div className="flex flex-col gap-3">
      <CommitList title="Ahead (local not pushed)" empty="No unpushed commits" commits={lists.ahead} />
      <CommitList title="Behind (remote not pulled)" empty="No incoming commits" commits={lists.behind} />
    </div>
  );
}

function CommitList({ title, empty, commits }: { title: string; empty: string; commits: CardCommit[] }) {
  return (
    <div>
      <h3 className="mb-1 text-xs font-semibold uppercase tracking-wide text-muted">{title}</h3>
      {commits.length === 0 ? (
        <p className="text-xs text-muted">{empty}</p>
      ) : (
        <ul aria-label={title} className="flex flex-col gap-1">
          {commits.map((c) => (
            <li key={c.sha} className="text-xs">
              <div className="flex min-w-0 gap-2">
                <span className="font-mono text-primary">{c.sha.slice(0, 7)}</span>
                <span className="truncate">
                  <VisibleText text={c.subject} />
                </span>
              </div>
              <div className="text-muted">
                <VisibleText text={c.author} /> · {c.date}
              </div>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

function CiRuns({ runs }: { runs: RepoCiRun[] }) {
  if (runs.length === 0) {
    return <p className="text-xs text-muted">No CI runs (sign in and push to GitHub to see Actions).</p>;
  }
  return (
    <ul className="flex flex-col gap-1">
      {runs.map((run) => (
        <li key={run.id}>
          <button
            type="button"
            className="flex w-full items-start gap-2 rounded px-1 py-0.5 text-left text-xs hover:bg-surface"
            onClick={() => void dispatcher.openExternal(run.url).catch((e) => getState().setError(failureText(e, "Failed to open link")))}
          >
            <span className={`w-4 shrink-0 text-center ${runStatusColor(run)}`}>{runStatusSymbol(run)}</span>
            <span className="min-w-0 flex-1">
              <span className="block truncate">
                <VisibleText text={run.title ? `${run.workflow} — ${run.title}` : run.workflow} />
              </span>
              <span className="block text-muted">
                {`${run.status}${run.conclusion ? ` / ${run.conclusion}` : ""} · ${localDateTime(run.createdAt)}`}
              </span>
            </span>
          </button>
        </li>
      ))}
    </ul>
  );
}

function BranchFacts({ entry }: { entry: RepoEntry }) {
  const rows: Array<[string, string, string?]> = [
    ["Branch", entry.currentBranch || "—"],
    ["Upstream", entry.upstreamBranch || "none"],
    ["Working tree", entry.dirty ? "dirty" : "clean", entry.dirty ? "text-danger" : undefined],
    ["Sync", syncText(entry)],
  ];
  return (
    <dl className="grid grid-cols-[auto_1fr] gap-x-4 gap-y-1 text-xs">
      {rows.map(([label, value, colour]) => (
        <div key={label} className="contents">
          <dt className="text-muted">{label}</dt>
          <dd className={colour ?? ""}>
            <VisibleText text={value} />
          </dd>
        </div>
      ))}
    </dl>
  );
}
