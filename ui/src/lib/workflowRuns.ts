// The filter every list of workflow runs uses, and the lookup of the workflow file
// behind a run in a repository's ".github/workflows" folder.

import type { DirEntry, FileRead } from "../store/types";

export interface WorkflowRunLike {
  workflow: string;
  status: string;
  conclusion?: string | null;
}

export interface WorkflowRunFilter {
  workflow: string;
  status: string;
}

/** Keeps the runs whose workflow contains the text and whose state fits the choice. */
export function filterWorkflowRuns<T extends WorkflowRunLike>(runs: readonly T[], filter: WorkflowRunFilter): T[] {
  const w = filter.workflow.trim().toLowerCase();
  const s = filter.status.trim().toLowerCase();
  const stateFits = (run: T): boolean => {
    const status = (run.status ?? "").toLowerCase();
    const conclusion = (run.conclusion ?? "").toLowerCase();
    switch (s) {
      case "":
        return true;
      case "failure":
        return conclusion === "failure" || conclusion === "timed_out";
      case "success":
        return conclusion === "success";
      case "in_progress":
        return ["in_progress", "queued", "pending", "waiting"].includes(status);
      case "completed":
        return status === "completed";
      default:
        return status === s || conclusion === s;
    }
  };
  return runs.filter((run) => (w === "" || (run.workflow ?? "").toLowerCase().includes(w)) && stateFits(run));
}

export interface WorkflowFileEntry {
  name: string;
  relativePath: string;
}

export interface WorkflowFileMatch {
  relativePath: string;
  content: string;
  truncated: boolean;
  matchedBy: "picked" | "stem" | "name" | "fallback";
}

export type ListDir = (relativePath: string) => Promise<DirEntry[]>;
export type ReadFile = (relativePath: string) => Promise<FileRead | null>;

const WORKFLOW_DIR = ".github/workflows";
const YAML = /\.ya?ml$/i;

/** The file name without a final ".yml" or ".yaml" (any case). */
export function workflowFileStem(name: string): string {
  return name.replace(YAML, "");
}

export async function listWorkflowFiles(listDir: ListDir): Promise<WorkflowFileEntry[]> {
  const entries = await listDir(WORKFLOW_DIR);
  return entries
    .filter((e) => e.kind === "file" && YAML.test(e.name))
    .map((e) => ({ name: e.name, relativePath: e.path.replace(/\\/g, "/") }))
    .sort((a, b) => a.name.localeCompare(b.name));
}

/** The workflow's top-level `name:` value, or null. */
export function readWorkflowName(content: string): string | null {
  for (const line of content.split(/\r?\n/)) {
    const trimmed = line.trim();
    if (trimmed === "" || trimmed.startsWith("#") || /^\s/.test(line)) continue;
    const m = /^name:\s*(.*)$/i.exec(line);
    if (!m) continue;
    let value = m[1].trim();
    if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value[value.length - 1] === value[0]) {
      value = value.slice(1, -1);
    }
    return value === "" ? null : value;
  }
  return null;
}

async function readable(readFile: ReadFile, path: string): Promise<FileRead | null> {
  const read = await readFile(path);
  return read && !read.binary ? read : null;
}

export async function findWorkflowFile(options: {
  listDir: ListDir;
  readFile: ReadFile;
  preferredPath?: string | null;
  workflowName?: string | null;
}): Promise<WorkflowFileMatch | null> {
  const files = await listWorkflowFiles(options.listDir);
  if (files.length === 0) return null;
  const match = (file: WorkflowFileEntry, read: FileRead, matchedBy: WorkflowFileMatch["matchedBy"]): WorkflowFileMatch => ({
    relativePath: file.relativePath,
    content: read.content,
    truncated: read.truncated,
    matchedBy,
  });

  const preferred = options.preferredPath?.replace(/\\/g, "/");
  if (preferred) {
    const file = files.find((f) => f.relativePath === preferred);
    const read = file ? await readable(options.readFile, file.relativePath) : null;
    if (file && read) return match(file, read, "picked");
  }

  const wanted = (options.workflowName ?? "").trim().toLowerCase();
  if (wanted !== "") {
    const byStem = files.find((f) => workflowFileStem(f.name).toLowerCase() === wanted);
    const stemRead = byStem ? await readable(options.readFile, byStem.relativePath) : null;
    if (byStem && stemRead) return match(byStem, stemRead, "stem");
    for (const file of files) {
      const read = await readable(options.readFile, file.relativePath);
      if (read && (readWorkflowName(read.content) ?? "").toLowerCase() === wanted) return match(file, read, "name");
    }
  }

  const first = await readable(options.readFile, files[0].relativePath);
  return first ? match(files[0], first, "fallback") : null;
}
