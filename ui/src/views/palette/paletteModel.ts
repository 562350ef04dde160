// The command palette's commands, scores, ordering and the bounded file index of
// the active repository.

import type { DirEntry, ExternalTool, RepoEntry } from "../../store/types";
import { revealBytes } from "../../lib/carriedText";

export interface PaletteCommand {
  id: string;
  label: string;
  group: string;
  keywords?: string;
  /** A file match's own score, used in place of the command score. */
  scoreBoost?: number;
  run: () => unknown;
}

export interface PluginCommand {
  pluginId: string;
  pluginName: string;
  commandId: string;
  title: string;
}

// ---------------------------------------------------------------------------
// Scores

/** How well a repository path matches the query: 100, 80, 60, 40, 30 or 0. */
export function scoreFilePath(query: string, path: string): number {
  const q = query.trim().toLowerCase();
  if (q === "") return 0;
  const p = path.toLowerCase().replace(/\\/g, "/");
  const base = p.slice(p.lastIndexOf("/") + 1);
  if (base === q) return 100;
  if (base.startsWith(q)) return 80;
  if (base.includes(q)) return 60;
  if (p.includes(q)) return 40;
  const words = q.split(/[\s/\\]+/).filter((w) => w !== "");
  if (words.length > 1 && words.every((w) => p.includes(w))) return 30;
  return 0;
}

/** 1 for an empty query; 10 for the whole query, 5 for every word of it, else 0. */
export function scorePaletteCommand(query: string, command: Pick<PaletteCommand, "label" | "group" | "keywords">): number {
  const q = query.trim().toLowerCase();
  if (q === "") return 1;
  const text = `${command.label} ${command.group} ${command.keywords ?? ""}`.toLowerCase();
  if (text.includes(q)) return 10;
  const words = q.split(/\s+/).filter((w) => w !== "");
  return words.every((w) => text.includes(w)) ? 5 : 0;
}

const byLocale = (a: string, b: string) => a.localeCompare(b);

export const MAX_FILE_MATCHES = 40;

/** The best file matches, highest score first, then by path. */
export function fileMatches(query: string, paths: readonly string[]): Array<{ path: string; score: number }> {
  const scored: Array<{ path: string; score: number }> = [];
  for (const path of paths) {
    const score = scoreFilePath(query, path);
    if (score > 0) scored.push({ path, score });
  }
  scored.sort((a, b) => b.score - a.score || byLocale(a.path, b.path));
  return scored.slice(0, MAX_FILE_MATCHES);
}

/** Every command with a score above 0, highest first, then by label. */
export function visibleCommands(commands: readonly PaletteCommand[], query: string): PaletteCommand[] {
  return commands
    .map((command) => ({ command, score: command.scoreBoost ?? scorePaletteCommand(query, command) }))
    .filter((x) => x.score > 0)
    .sort((a, b) => b.score - a.score || byLocale(a.command.label, b.command.label))
    .map((x) => x.command);
}

// ---------------------------------------------------------------------------
// Generated commands

export interface PaletteContext {
  activeRepoPath: string | null;
  repos: readonly Pick<RepoEntry, "path" | "name">[];
  branches: readonly string[];
  externalTools: readonly ExternalTool[];
  plugins: readonly PluginCommand[];
  fileIndex: readonly string[];
  query: string;
}

export interface PaletteActions {
  runTool(tool: ExternalTool, path: string): unknown;
  selectRepo(path: string): unknown;
  checkoutBranch(name: string): unknown;
  invokePlugin(pluginId: string, commandId: string): unknown;
  openFile(relativePath: string): unknown;
}

/** Tools, repositories, branches, plug-in commands and file matches, in that order. */
export function generatedCommands(ctx: PaletteContext, act: PaletteActions): PaletteCommand[] {
  const out: PaletteCommand[] = [];
  const repo = ctx.activeRepoPath;
  if (repo) {
    for (const tool of ctx.externalTools) {
      if (!tool.enabled || !tool.targets.includes("repo")) continue;
      out.push({
        id: `tool-${tool.id}`,
        label: `${tool.label} (active repo)`,
        group: "Open with",
        keywords: `external editor ${tool.command} ${tool.label}`,
        run: () => act.runTool(tool, repo),
      });
    }
  }
  for (const r of ctx.repos) {
    out.push({ id: `repo-${r.path}`, label: `Switch to ${r.name}`, group: "Repositories", keywords: r.path, run: () => act.selectRepo(r.path) });
  }
  for (const b of ctx.branches) {
    out.push({ id: `branch-${b}`, label: `Checkout ${b}`, group: "Branches", run: () => act.checkoutBranch(b) });
  }
  for (const p of ctx.plugins) {
    out.push({
      id: `plugin-${p.pluginId}-${p.commandId}`,
      label: p.title,
      group: "Plugins",
      keywords: `${p.pluginName} ${p.pluginId} ${p.commandId}`,
      run: () => act.invokePlugin(p.pluginId, p.commandId),
    });
  }
  if (repo && ctx.query.trim() !== "") {
    for (const { path, score } of fileMatches(ctx.query, ctx.fileIndex)) {
      // The label is drawn; the path itself, as the host gave it, is what is opened.
      out.push({ id: `file-${path}`, label: revealBytes(path), group: "Files", keywords: path, scoreBoost: score, run: () => act.openFile(path) });
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// File index

export const INDEX_MAX_FILES = 2000;
export const INDEX_MAX_DEPTH = 10;
export const INDEX_SKIPPED_FOLDERS = new Set([
  ".git",
  "node_modules",
  ".next",
  "dist",
  "build",
  "target",
  "coverage",
  ".turbo",
  "__pycache__",
  ".venv",
  "venv",
  ".cache",
]);

/**
 * Lists the repository breadth first, one folder at a time, so a large repository
 * indexes its shallow files: at most 2,000 files, 10 levels deep, skipping
 * dependency, build and cache folders. A folder that cannot be listed adds nothing.
 */
export async function collectRepoFiles(listDir: (relativePath: string | undefined) => Promise<DirEntry[]>): Promise<string[]> {
  const files: string[] = [];
  const queue: Array<{ path: string | undefined; depth: number }> = [{ path: undefined, depth: 0 }];
  while (queue.length > 0 && files.length < INDEX_MAX_FILES) {
    const { path, depth } = queue.shift()!;
    if (depth > INDEX_MAX_DEPTH) continue;
    let entries: DirEntry[];
    try {
      entries = await listDir(path);
    } catch {
      continue;
    }
    for (const entry of entries) {
      if (entry.kind === "file") {
        files.push(entry.path);
        if (files.length >= INDEX_MAX_FILES) break;
      } else if (entry.kind === "dir" && !INDEX_SKIPPED_FOLDERS.has(entry.name) && depth < INDEX_MAX_DEPTH) {
        queue.push({ path: entry.path, depth: depth + 1 });
      }
    }
  }
  return files;
}
