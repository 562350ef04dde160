// The repository sidebar: title, Open and Clone, navigation, the searchable list of
// remembered repositories with pinning and a context menu, and the account line.

import { useMemo, useState } from "react";
import { ContextMenuHost, useContextMenu, type ContextMenuItem } from "../components/ContextMenu";
import { dispatcher, failureText } from "../dispatcher";
import { toolMenuItems } from "../lib/externalTools";
import { GITHUB_WEB_HOST, GITHUB_WEB_URL } from "../lib/github";
import { platformTexts } from "../lib/platform";
import { getState, recencyOrder, repoDisplayName, useStore } from "../store/store";
import { useFittedWidth } from "../components/paneLayout";
import type { ExternalTool, RepoEntry } from "../store/types";

export function repoMenuItems(tools: ExternalTool[], repo: RepoEntry | undefined): ContextMenuItem[] {
  const texts = platformTexts();
  const toolItems = toolMenuItems(tools, "repo");
  return [
    { id: "explorer", label: texts.openInFileManager },
    { id: "terminal", label: "Open in Terminal" },
    ...(toolItems.length > 0 ? [{ id: "sep-tools", label: "", separator: true }, ...toolItems] : []),
    { id: "sep-rest", label: "", separator: true },
    { id: "copy-path", label: "Copy Path" },
    { id: "gitignore", label: "Edit .gitignore" },
    { id: "github", label: "Open on GitHub" },
    { id: "watch", label: "Watch CI run" },
    {
      id: "toggle-notifications",
      label: repo?.notificationsEnabled === false ? "Unmute notifications" : "Mute notifications",
    },
    { id: "remove", label: "Remove from list", danger: true },
  ];
}

function reportFailure(fallback: string) {
  return (e: unknown) => getState().setError(failureText(e, fallback));
}

async function onRepoMenu(id: string, path: string): Promise<void> {
  const s = getState();
  if (id.startsWith("tool:")) return dispatcher.runExternalToolById(id.slice(5), path);
  switch (id) {
    case "explorer":
      return dispatcher.revealInExplorer(path);
    case "terminal":
      return dispatcher.openTerminalAt(path).catch(reportFailure("Failed to open terminal"));
    case "copy-path":
      return dispatcher.copyPathToClipboard(path);
    case "gitignore":
      s.openGitignoreEditor(path);
      return;
    case "github":
      return dispatcher.openRepoOnGitHub(path);
    case "watch":
      return dispatcher.watchCiRun(path);
    case "toggle-notifications": {
      const repo = s.repos.find((r) => r.path === path);
      return dispatcher
        .setRepoNotificationsEnabled(path, repo?.notificationsEnabled === false)
        .catch(reportFailure("Failed to save the repository list"));
    }
    case "remove":
      return dispatcher.removeRepo(path).catch(reportFailure("Failed to save the repository list"));
  }
}

export function Sidebar() {
  const repos = useStore((s) => s.repos);
  const tools = useStore((s) => s.externalTools);
  const activeRepoPath = useStore((s) => s.activeRepoPath);
  const username = useStore((s) => s.username);
  const isAuthenticating = useStore((s) => s.isAuthenticating);
  const width = useFittedWidth("sidebar");
  const appMode = useStore((s) => s.appMode);
  const [search, setSearch] = useState("");
  const menu = useContextMenu<string>();

  const ordered = useMemo(() => recencyOrder(repos), [repos]);
  const needle = search.trim().toLowerCase();
  const shown = needle ? ordered.filter((r) => r.name.toLowerCase().includes(needle) || r.path.toLowerCase().includes(needle)) : ordered;
  const menuRepo = menu.state ? repos.find((r) => r.path === menu.state?.data) : undefined;
  const s = getState();
  const navClass = (active: boolean) =>
    `block w-full rounded px-2 py-1 text-left text-sm ${active ? "bg-primary/20 text-primary" : "hover:bg-surface-elevated"}`;

  return (
    <nav className="flex shrink-0 flex-col overflow-hidden bg-surface" style={{ width }} aria-label="Repositories sidebar">
      <div className="px-3 pt-3">
        <div className="text-lg font-semibold">Dravelo</div>
        <div className="text-xs text-muted">{platformTexts().productSubtitle}</div>
      </div>
      <div className="flex gap-2 px-3 py-2">
        <button
          type="button"
          className="flex-1 rounded bg-accent px-2 py-1 text-sm text-white hover:bg-accent-hover"
          onClick={() => void dispatcher.openLocalRepo().catch(reportFailure("Failed to open repository"))}
        >
          Open
        </button>
        <button type="button" className="flex-1 rounded border border-border px-2 py-1 text-sm" onClick={() => s.setShowCloneDialog(true)}>
          Clone
        </button>
      </div>
      <div className="px-2">
        <button type="button" className={navClass(appMode === "radazaru")} onClick={() => dispatcher.openRadazaru("feed")}>
          Radazaru
        </button>
        <button type="button" className={navClass(appMode === "workspace")} onClick={() => s.setAppMode("workspace")}>
          Workspace
        </button>
        <button
          type="button"
          className={navClass(false)}
          onClick={() => {
            s.setAppMode("workspace");
            s.setWorkspaceTab("dashboard");
          }}
        >
          Repos Dashboard
        </button>
      </div>
      <div className="mt-2 flex min-h-0 flex-1 flex-col px-2">
        <div className="px-1 pb-1 text-xs font-semibold uppercase tracking-wide text-muted">Repositories</div>
        {repos.length > 0 && (
          <input
            type="search"
            className="mb-1 rounded border border-border bg-surface-elevated px-2 py-1 text-sm"
            placeholder="Search repositories"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") setSearch("");
            }}
          />
        )}
        <ul className="min-h-0 flex-1 overflow-y-auto">
          {shown.length === 0 && (
            <li className="px-1 py-2 text-xs text-muted">
              {repos.length === 0 ? "No repositories yet. Open or clone one to get started." : "No repositories match your search."}
            </li>
          )}
          {shown.map((repo) => {
            const active = repo.path === activeRepoPath && appMode === "workspace";
            return (
              <li key={repo.path} className="flex items-center gap-1">
                <button
                  type="button"
                  className="px-1 text-muted hover:text-foreground"
                  title={repo.pinned ? "Unpin repository" : "Pin repository"}
                  aria-label={repo.pinned ? "Unpin repository" : "Pin repository"}
                  onClick={() => void dispatcher.toggleRepoPin(repo.path).catch(reportFailure("Failed to save the repository list"))}
                >
                  {repo.pinned ? "★" : "☆"}
                </button>
                <button
                  type="button"
                  title={repo.path}
                  className={`min-w-0 flex-1 truncate rounded px-1 py-0.5 text-left text-sm ${
                    active ? "bg-primary/20 text-primary" : "hover:bg-surface-elevated"
                  }`}
                  onClick={() => {
                    s.setAppMode("workspace");
                    void dispatcher.selectRepo(repo.path).catch(reportFailure("Failed to open repository"));
                  }}
                  onContextMenu={(e) => menu.open(e, repo.path)}
                >
                  {repoDisplayName(repo)}
                </button>
              </li>
            );
          })}
        </ul>
      </div>
      <div className="border-t border-border px-3 py-2 text-sm">
        {username ? (
          <div className="flex items-center gap-2">
            <button
              type="button"
              className="min-w-0 flex-1 truncate text-left text-primary"
              title={`Open ${GITHUB_WEB_HOST}/${username}`}
              onClick={() => void dispatcher.openExternal(`${GITHUB_WEB_URL}/${username}`).catch(reportFailure("Failed to open GitHub"))}
            >
              @{username}
            </button>
            <button
              type="button"
              className="text-muted hover:text-foreground"
              onClick={() => void dispatcher.signOut().catch(reportFailure("Sign out failed"))}
            >
              Sign out
            </button>
          </div>
        ) : (
          <button
            type="button"
            className="w-full rounded border border-border px-2 py-1"
            disabled={isAuthenticating}
            onClick={() => void dispatcher.signInGitHub()}
          >
            {isAuthenticating ? "Signing in…" : "Sign in to GitHub"}
          </button>
        )}
      </div>
      <ContextMenuHost
        state={menu.state}
        items={repoMenuItems(tools, menuRepo)}
        onClose={menu.close}
        onSelect={(id, path) => void onRepoMenu(id, path)}
      />
    </nav>
  );
}
