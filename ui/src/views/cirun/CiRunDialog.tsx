// The CI run dialog: one GitHub Actions run of a repository with its jobs and
// steps, the live output of `gh run watch`, and the workflow file behind it. The
// log, run titles and workflow text come from outside and are shown as plain text.

import { memo, useEffect, useMemo, useRef, useState } from "react";
import { dispatcher } from "../../dispatcher";
import { GH_SIGNED_OUT_TEXT, type RunJob, type RunStep, type RunView } from "../../dispatcher/ciRuns";
import { useStore } from "../../store/store";
import type { RepoCiRun } from "../../store/types";
import { formatRunDuration, runStateColor, runStateGlyph, TONE_CLASS } from "./runFormat";
import { chunkRunLog } from "../../lib/runLog";
import { filterWorkflowRuns, findWorkflowFile, listWorkflowFiles, type WorkflowFileEntry, type WorkflowFileMatch } from "../../lib/workflowRuns";
import { BidiNotice, VisibleText } from "../../components/VisibleText";
import { hasBidiControls, revealHidden } from "../../lib/hiddenText";

type Tab = "jobs" | "log" | "workflow";

const button = "rounded border border-border px-2 py-1 text-xs hover:bg-surface-elevated disabled:opacity-40";
const STATUS_CHOICES: Array<[string, string]> = [
  ["", "All statuses"],
  ["in_progress", "In progress"],
  ["success", "Success"],
  ["failure", "Failure"],
  ["completed", "Completed"],
];
const NO_RUNS: RepoCiRun[] = [];

export function runCanBeRerun(view: RunView | null): boolean {
  if (!view?.id) return false;
  return view.conclusion === "failure" || view.jobs.some((j) => j.conclusion === "failure");
}

function StateGlyph({ status, conclusion }: { status: string; conclusion: string | null }) {
  return <span className={`w-4 shrink-0 text-center ${TONE_CLASS[runStateColor(status, conclusion)]}`}>{runStateGlyph(status, conclusion)}</span>;
}

function StepRow({ step }: { step: RunStep }) {
  return (
    <li className="flex items-center gap-2 py-0.5 pl-6 text-xs">
      <StateGlyph status={step.status} conclusion={step.conclusion} />
      <span className="min-w-0 flex-1 truncate">
        <VisibleText text={step.name} />
      </span>
      <span className="font-mono text-muted">{formatRunDuration(step.startedAt, step.completedAt)}</span>
    </li>
  );
}

function JobBlock({ job }: { job: RunJob }) {
  const duration = formatRunDuration(job.startedAt, job.completedAt);
  return (
    <details open className="rounded border border-border">
      <summary className="flex cursor-pointer items-center gap-2 px-2 py-1 text-sm">
        <StateGlyph status={job.status} conclusion={job.conclusion} />
        <span className="min-w-0 flex-1 truncate">
          <VisibleText text={job.name} />
        </span>
        <span className="text-xs text-muted">{duration || job.status}</span>
      </summary>
      <ul className="pb-1">
        {job.steps.map((step) => (
          <StepRow key={`${step.number}-${step.name}`} step={step} />
        ))}
      </ul>
    </details>
  );
}

function JobsTab({ view, loading }: { view: RunView | null; loading: boolean }) {
  if (!view) return <p className="text-sm text-muted">{loading ? "Loading run details…" : "No run details available."}</p>;
  const title = view.displayTitle || view.workflow || `Run ${view.id ?? "?"}`;
  return (
    <div className="space-y-2">
      <div className="flex flex-wrap items-center gap-2">
        <span className="text-sm font-medium">
          <VisibleText text={title} />
        </span>
        {view.status && <span className="rounded-full bg-surface-elevated px-2 text-xs">{view.status}</span>}
        {view.conclusion && <span className="rounded-full bg-surface-elevated px-2 text-xs">{view.conclusion}</span>}
      </div>
      {view.jobs.length === 0 ? (
        <p className="text-sm text-muted">No job details available yet.</p>
      ) : (
        view.jobs.map((job, i) => <JobBlock key={`${i}-${job.name}`} job={job} />)
      )}
    </div>
  );
}

// One piece of the log; pieces whose text did not change are not redrawn.
const LogPiece = memo(function LogPiece({ text }: { text: string }) {
  return (
    <div>
      <VisibleText text={text} kind="prose" />
    </div>
  );
});

function LiveLogTab({ log, running }: { log: string; running: boolean }) {
  const box = useRef<HTMLPreElement>(null);
  const chunks = useMemo(() => chunkRunLog(log), [log]);
  useEffect(() => {
    if (box.current) box.current.scrollTop = box.current.scrollHeight;
  }, [log]);
  const bidi = useMemo(() => hasBidiControls(log), [log]);
  return (
    <>
      {bidi && <BidiNotice of="text" />}
      <pre
        ref={box}
        data-testid="ci-run-log"
        className="min-h-[240px] overflow-auto whitespace-pre-wrap break-words rounded border border-border bg-surface-elevated p-2 font-mono text-xs"
      >
        {log ? chunks.map((c) => <LogPiece key={c.key} text={c.text} />) : running ? "Starting gh run watch…" : "No output yet."}
      </pre>
    </>
  );
}

function WorkflowTab(props: { workflowName: string | null; picked: string | null; setPicked: (path: string | null) => void }) {
  const { workflowName, picked, setPicked } = props;
  const [files, setFiles] = useState<WorkflowFileEntry[]>([]);
  const [match, setMatch] = useState<WorkflowFileMatch | null>(null);
  const [loading, setLoading] = useState(false);
  const generation = useRef(0);

  useEffect(() => {
    const mine = ++generation.current;
    setLoading(true);
    (async () => {
      let found: WorkflowFileEntry[] = [];
      let matched: WorkflowFileMatch | null = null;
      try {
        found = await listWorkflowFiles(dispatcher.listWatchedRepoDir);
        matched = await findWorkflowFile({
          listDir: dispatcher.listWatchedRepoDir,
          readFile: dispatcher.readWatchedRepoFile,
          preferredPath: picked,
          workflowName,
        });
      } catch {
        found = [];
        matched = null;
      }
      if (mine !== generation.current) return;
      setFiles(found);
      setMatch(matched);
      setLoading(false);
    })();
    return () => {
      generation.current += 1;
    };
  }, [workflowName, picked]);

  return (
    <div className="space-y-2">
      <div className="flex items-center gap-2">
        <select
          aria-label="Workflow file"
          className="rounded border border-border bg-surface-elevated px-2 py-1 text-xs"
          value={picked ?? match?.relativePath ?? ""}
          onChange={(e) => setPicked(e.target.value || null)}
        >
          {files.length === 0 ? (
            <option value="">No workflow files</option>
          ) : (
            files.map((f) => (
              <option key={f.relativePath} value={f.relativePath}>
                {revealHidden(f.name)}
              </option>
            ))
          )}
        </select>
        {match && (match.matchedBy === "name" || match.matchedBy === "stem") && (
          <span className="text-xs text-muted">
            Matched <VisibleText text={workflowName || "run"} />
          </span>
        )}
      </div>
      {loading ? (
        <p className="text-sm text-muted">Loading workflow YAML…</p>
      ) : match ? (
        <>
          {hasBidiControls(match.content) && <BidiNotice />}
          <pre
            data-testid="ci-run-workflow"
            className="overflow-auto whitespace-pre rounded border border-border bg-surface-elevated p-2 font-mono text-xs"
          >
            <VisibleText text={match.content + (match.truncated ? "\n… truncated" : "")} kind="prose" />
          </pre>
        </>
      ) : (
        <p className="text-sm text-muted">
          No <code>.github/workflows</code> YAML found in this repository.
        </p>
      )}
    </div>
  );
}

function CachedRunBar({ path, runs, shownId }: { path: string; runs: RepoCiRun[]; shownId: string }) {
  const [workflow, setWorkflow] = useState("");
  const [status, setStatus] = useState("");
  const kept = filterWorkflowRuns(runs, { workflow, status });
  return (
    <div className="flex flex-wrap items-center gap-2 border-b border-border px-4 py-2">
      <input
        aria-label="Filter workflow"
        placeholder="Filter workflow"
        className="w-40 rounded border border-border bg-surface-elevated px-2 py-1 text-xs"
        value={workflow}
        onChange={(e) => setWorkflow(e.target.value)}
      />
      <select
        aria-label="Status filter"
        className="rounded border border-border bg-surface-elevated px-2 py-1 text-xs"
        value={status}
        onChange={(e) => setStatus(e.target.value)}
      >
        {STATUS_CHOICES.map(([value, label]) => (
          <option key={value} value={value}>
            {label}
          </option>
        ))}
      </select>
      <select
        aria-label="Cached runs"
        className="min-w-0 flex-1 rounded border border-border bg-surface-elevated px-2 py-1 text-xs"
        value={kept.some((r) => r.id === shownId) ? shownId : ""}
        onChange={(e) => {
          if (e.target.value) void dispatcher.watchCiRun(path, e.target.value);
        }}
      >
        <option value="">Cached runs ({kept.length})</option>
        {kept.map((run) => (
          <option key={run.id} value={run.id}>
            {revealHidden(run.workflow)} · {run.conclusion || run.status}
          </option>
        ))}
      </select>
    </div>
  );
}

export function CiRunDialog() {
  const path = useStore((s) => s.ghRunWatchPath) ?? "";
  const log = useStore((s) => s.ghRunWatchLog);
  const running = useStore((s) => s.ghRunWatchRunning);
  const view = useStore((s) => s.ghRunView) as RunView | null;
  const loading = useStore((s) => s.ghRunViewLoading);
  const signedOut = useStore((s) => s.ghCliSignedOut);
  const cachedRuns = useStore((s) => s.repos.find((r) => r.path === s.ghRunWatchPath)?.ciRuns ?? NO_RUNS);
  const [tab, setTab] = useState<Tab>("jobs");
  const [picked, setPicked] = useState<string | null>(null);

  // Output is taken only while the dialog is shown.
  useEffect(() => dispatcher.listenRunWatchEvents(), []);

  const footer =
    tab === "log"
      ? running
        ? "Streaming from gh…"
        : "Watch finished"
      : tab === "workflow"
        ? "Workflow file via fs:list-dir / fs:read-file"
        : "Structured view via gh run view --json jobs";

  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50">
      <section
        role="dialog"
        aria-modal="true"
        aria-label="CI run"
        className="flex max-h-[80vh] w-full max-w-2xl flex-col rounded-lg border border-border bg-surface text-foreground shadow-xl"
      >
        <header className="flex items-start gap-2 border-b border-border px-4 py-3">
          <div className="min-w-0 flex-1">
            <h2 className="text-base font-semibold">CI run</h2>
            <p className="truncate text-xs text-muted" title={path}>
              {path}
            </p>
          </div>
          {runCanBeRerun(view) && (
            <button type="button" className={button} title="Re-run failed jobs" onClick={() => void dispatcher.rerunCiRunFailed(path)}>
              Re-run failed
            </button>
          )}
          <button type="button" className={button} disabled={loading} onClick={() => void dispatcher.refreshCiRunView()}>
            {loading ? "…" : "Refresh"}
          </button>
          {running && (
            <button type="button" className={button} onClick={() => void dispatcher.stopWatchCiRun()}>
              Stop
            </button>
          )}
          <button type="button" data-dialog-cancel="" className={button} onClick={() => void dispatcher.closeWatchCiRun()}>
            Close
          </button>
        </header>
        {signedOut && (
          <p role="alert" data-testid="gh-signed-out" className="mx-4 mt-2 rounded border border-danger/40 bg-danger/10 px-3 py-2 text-sm">
            {GH_SIGNED_OUT_TEXT}
          </p>
        )}
        {cachedRuns.length > 0 && <CachedRunBar path={path} runs={cachedRuns} shownId={view?.id ?? ""} />}
        <div className="flex gap-1 px-4 pt-2" role="tablist" aria-label="CI run views">
          {(
            [
              ["jobs", "Jobs"],
              ["log", "Live log"],
              ["workflow", "Workflow"],
            ] as Array<[Tab, string]>
          ).map(([id, label]) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`rounded px-3 py-1 text-xs ${tab === id ? "bg-primary/20 text-primary" : "text-muted hover:bg-surface-elevated"}`}
              onClick={() => setTab(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto px-4 py-2">
          {tab === "jobs" && <JobsTab view={view} loading={loading} />}
          {tab === "log" && <LiveLogTab log={log} running={running} />}
          {tab === "workflow" && <WorkflowTab workflowName={view?.workflow ?? null} picked={picked} setPicked={setPicked} />}
        </div>
        <footer className="border-t border-border px-4 py-1 text-xs text-muted">{footer}</footer>
      </section>
    </div>
  );
}
