// The Repos dashboard's pure rules: the order of the cards, the texts of their
// badges and the look of a cached CI run.

import type { RepoCiRun, RepoEntry } from "../store/types";

/** Milliseconds since the epoch, or the earliest possible time when absent or unreadable. */
function openedAt(entry: Pick<RepoEntry, "lastOpenedAt">): number {
  if (!entry.lastOpenedAt) return -Infinity;
  const t = Date.parse(entry.lastOpenedAt);
  return Number.isFinite(t) ? t : -Infinity;
}

/**
 * Pinned first, then the furthest behind, then the furthest ahead, then the most
 * recently opened. Ties keep the stored order.
 */
export function dashboardOrder(repos: readonly RepoEntry[]): RepoEntry[] {
  return repos
    .map((repo, index) => ({ repo, index }))
    .sort((a, b) => {
      if (a.repo.pinned !== b.repo.pinned) return a.repo.pinned ? -1 : 1;
      const behind = (b.repo.behindCount ?? 0) - (a.repo.behindCount ?? 0);
      if (behind !== 0) return behind;
      const ahead = (b.repo.aheadCount ?? 0) - (a.repo.aheadCount ?? 0);
      if (ahead !== 0) return ahead;
      const ta = openedAt(a.repo);
      const tb = openedAt(b.repo);
      if (ta !== tb) return tb > ta ? 1 : -1;
      return a.index - b.index;
    })
    .map((x) => x.repo);
}

/** "Updated 5 min ago" and the like, for the time of the last background refresh. */
export function formatUpdatedAgo(time: string | null | undefined, now: number = Date.now()): string {
  if (!time) return "Never updated";
  const age = now - Date.parse(time);
  if (!Number.isFinite(age) || age < 0) return "Just now";
  const minutes = Math.floor(age / 60_000);
  if (minutes < 1) return "Just now";
  if (minutes < 60) return `Updated ${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `Updated ${hours}h ago`;
  return `Updated ${Math.floor(hours / 24)}d ago`;
}

export function runStatusSymbol(run: Pick<RepoCiRun, "status" | "conclusion">): string {
  if (run.status === "completed") {
    if (run.conclusion === "success") return "✓";
    if (run.conclusion === "failure") return "✗";
    return run.conclusion || "•";
  }
  if (run.status === "in_progress" || run.status === "queued") return "…";
  return "•";
}

/** The text colour class of a run's symbol. */
export function runStatusColor(run: Pick<RepoCiRun, "status" | "conclusion">): string {
  if (run.conclusion === "success") return "text-accent";
  if (run.conclusion === "failure") return "text-danger";
  if (run.status === "in_progress" || run.status === "queued") return "text-primary";
  return "text-muted";
}

export function hasUpstreamCounts(entry: Pick<RepoEntry, "aheadCount" | "behindCount">): boolean {
  return entry.aheadCount !== null || entry.behindCount !== null;
}

/** The Branch tab's "Sync" line. */
export function syncText(entry: Pick<RepoEntry, "aheadCount" | "behindCount">): string {
  if (!hasUpstreamCounts(entry)) return "no tracking branch";
  return `↑${entry.aheadCount ?? 0} ↓${entry.behindCount ?? 0}`;
}

/** A time in the system's local date-and-time form; text that is no time stays as it is. */
export function localDateTime(iso: string): string {
  const t = Date.parse(iso);
  return Number.isFinite(t) ? new Date(t).toLocaleString() : iso;
}
