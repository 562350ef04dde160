// Narrowing a list of GitHub Actions workflow runs by workflow name and status.

export interface WorkflowRunLike {
  workflow: string;
  status: string;
  conclusion: string | null;
}

export interface WorkflowRunFilter {
  workflow: string;
  status: string;
}

const IN_PROGRESS = new Set(["in_progress", "queued", "pending", "waiting"]);

/**
 * Keeps the runs whose workflow name contains the workflow text (case ignored) and
 * whose state matches the status choice: "" keeps all, "failure" also keeps timed-out
 * runs, "in_progress" also queued, pending and waiting ones, "success" and
 * "completed" their own; any other choice is compared with status and conclusion.
 */
export function filterWorkflowRuns<T extends WorkflowRunLike>(runs: readonly T[], filter: WorkflowRunFilter): T[] {
  const w = filter.workflow.trim().toLowerCase();
  const s = filter.status.trim().toLowerCase();
  return runs.filter((run) => {
    if (w !== "" && !run.workflow.toLowerCase().includes(w)) return false;
    const status = run.status.toLowerCase();
    const conclusion = (run.conclusion ?? "").toLowerCase();
    switch (s) {
      case "":
        return true;
      case "failure":
        return conclusion === "failure" || conclusion === "timed_out";
      case "success":
        return conclusion === "success";
      case "in_progress":
        return IN_PROGRESS.has(status);
      case "completed":
        return status === "completed";
      default:
        return status === s || conclusion === s;
    }
  });
}
