// The palette's built-in commands and the actions of its generated commands.

import { dispatcher, failureText } from "../../dispatcher";
import { enabledToolsFor } from "../../lib/externalTools";
import { joinRepoPath } from "../../lib/paths";
import { getState } from "../../store/store";
import type { DirEntry } from "../../store/types";
import type { PaletteActions, PaletteCommand, PluginCommand } from "./paletteModel";

const s = () => getState();

export function builtinCommands(): PaletteCommand[] {
  const tab = (tabName: string) => () => s().setWorkspaceTab(tabName);
  return [
    { id: "refresh", label: "Refresh status", group: "Git", keywords: "f5 status", run: () => dispatcher.refreshStatus() },
    { id: "commit", label: "Focus commit message", group: "Git", run: () => dispatcher.focusCommitMessage() },
    { id: "pull", label: "Pull", group: "Git", run: () => dispatcher.pull() },
    { id: "push", label: "Push", group: "Git", run: () => dispatcher.push() },
    { id: "stash", label: "Stash changes", group: "Git", run: () => dispatcher.stashPush() },
    { id: "stage-all", label: "Stage all changes", group: "Git", run: () => dispatcher.stageAll() },
    { id: "open-repo", label: "Open local repository", group: "Repository", run: () => dispatcher.openLocalRepo() },
    { id: "clone", label: "Clone repository", group: "Repository", run: () => s().setShowCloneDialog(true) },
    { id: "settings", label: "Open settings", group: "App", run: () => s().setShowSettings(true) },
    { id: "terminal", label: "Toggle terminal pane", group: "App", run: () => s().setShowTerminal(!s().showTerminal) },
    { id: "history", label: "Show commit history", group: "Git", run: tab("history") },
    { id: "overview", label: "Show repository overview", group: "Git", run: tab("overview") },
    { id: "changes", label: "Show changes view", group: "Git", run: tab("changes") },
    { id: "dashboard", label: "Show repos dashboard", group: "Git", keywords: "repos ahead behind ci status", run: tab("dashboard") },
    { id: "create-pr", label: "Create pull request", group: "GitHub", keywords: "pr pull request draft", run: () => s().setShowCreatePrDialog(true) },
    {
      id: "refresh-dashboard",
      label: "Refresh all repos",
      group: "Git",
      keywords: "dashboard fetch ahead behind",
      run: () => dispatcher.refreshAllRepos(),
    },
    { id: "discover", label: "Open discover", group: "App", run: () => dispatcher.openRadazaru("feed") },
    { id: "whats-new", label: "Show what's new", group: "App", keywords: "changelog release notes", run: () => dispatcher.openWhatsNew() },
    {
      id: "screenshot",
      label: "Capture screenshot",
      group: "App",
      keywords: "screenshot capture png monitor",
      run: () => dispatcher.captureScreenshot(),
    },
    {
      id: "gitignore",
      label: "Edit .gitignore",
      group: "Git",
      keywords: "gitignore template",
      run: () => {
        const repo = s().activeRepoPath;
        if (repo) s().openGitignoreEditor(repo);
      },
    },
  ];
}

/** Opens a repository file with the first enabled file tool, else shows it in the file manager. */
export function openFileFromPalette(relativePath: string): Promise<void> | undefined {
  const repo = s().activeRepoPath;
  if (!repo) return undefined;
  const full = joinRepoPath(repo, relativePath);
  const tool = enabledToolsFor(s().externalTools, "file")[0];
  return tool ? dispatcher.runExternalTool(tool, full) : dispatcher.revealInExplorer(full);
}

export const paletteActions: PaletteActions = {
  runTool: (tool, path) => dispatcher.runExternalTool(tool, path),
  selectRepo: (path) => dispatcher.selectRepo(path),
  checkoutBranch: (name) => dispatcher.checkoutBranch(name, { listed: true }),
  invokePlugin: (pluginId, commandId) => dispatcher.invokePlugin(pluginId, commandId),
  openFile: (path) => openFileFromPalette(path),
};

/** The installed plug-ins' commands; none when the list cannot be read. */
export async function loadPluginCommands(): Promise<PluginCommand[]> {
  try {
    const plugins = await dispatcher.listInstalledPluginCommands();
    return (plugins ?? []).flatMap((p) => (p.commands ?? []).map((c) => ({ pluginId: p.id, pluginName: p.name, commandId: c.id, title: c.title })));
  } catch {
    return [];
  }
}

/**
 * Lists one folder of a repository for the index. An unreadable folder is a normal
 * part of walking a tree and shows no error.
 */
export function quietListDir(repoPath: string) {
  return async (relativePath: string | undefined): Promise<DirEntry[]> => (await dispatcher.listDirAt(repoPath, relativePath)) ?? [];
}

/** Runs a chosen command; a failure it leaves unhandled reaches the error banner. */
export function runPaletteCommand(command: PaletteCommand): void {
  getState().setShowCommandPalette(false);
  try {
    const result = command.run();
    if (result instanceof Promise) result.catch((e) => getState().setError(failureText(e, "Command failed")));
  } catch (e) {
    getState().setError(failureText(e, "Command failed"));
  }
}
