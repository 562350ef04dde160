// How the CI run dialog shows a job's or step's state and duration.

/** "5s", "1m 15s", "10m 00s"; "" when a time is missing, unreadable or reversed. */
export function formatRunDuration(start?: string | null, end?: string | null): string {
  if (!start || !end) return "";
  const a = Date.parse(start);
  const b = Date.parse(end);
  if (!Number.isFinite(a) || !Number.isFinite(b) || b < a) return "";
  const seconds = Math.round((b - a) / 1000);
  if (seconds < 60) return `${seconds}s`;
  return `${Math.floor(seconds / 60)}m ${String(seconds % 60).padStart(2, "0")}s`;
}

export type RunStateTone = "green" | "red" | "amber" | "muted";

export function runStateColor(status?: string | null, conclusion?: string | null): RunStateTone {
  if (conclusion === "success") return "green";
  if (conclusion === "failure" || conclusion === "timed_out") return "red";
  if (conclusion === "skipped" || conclusion === "cancelled") return "muted";
  if (status === "in_progress" || status === "queued") return "amber";
  return "muted";
}

export function runStateGlyph(status?: string | null, conclusion?: string | null): string {
  if (conclusion === "success") return "✓";
  if (conclusion === "failure" || conclusion === "timed_out") return "✕";
  if (conclusion === "skipped") return "−";
  if (status === "in_progress" || status === "queued") return "●";
  return "?";
}

export const TONE_CLASS: Record<RunStateTone, string> = {
  green: "text-run-green",
  red: "text-run-red",
  amber: "text-run-amber",
  muted: "text-muted",
};
