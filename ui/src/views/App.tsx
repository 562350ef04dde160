// The application shell: the window's regions, the header, the error banner, the
// toast and the overlay layers. It holds no data of its own.

import { useEffect, useRef } from "react";
import { ResizeHandle } from "../components/ResizeHandle";
import { dispatcher } from "../dispatcher";
import { installModalFocus } from "../lib/modalFocus";
import { platformTexts } from "../lib/platform";
import { DEFAULT_HOTKEY_COMMAND_PALETTE } from "../store/defaults";
import { getState, useStore } from "../store/store";
import { ChangesView } from "./ChangesView";
import { ReposDashboard } from "./dashboard/ReposDashboard";
import { HistoryView } from "./history/HistoryView";
import { GitignoreEditor } from "./overview/GitignoreEditor";
import { OverviewView } from "./overview/OverviewView";
import { Overlays } from "./Overlays";
import { dragPane, useFittedWidth } from "./paneLayout";
import { PluginsPanel } from "./plugins/PluginsPanel";
import { PullRequestDetailView } from "./pulls/PullRequestDetailView";
import { RadazaruView } from "./radazaru/RadazaruView";
import { BranchesPanel } from "./rightrail/BranchesPanel";
import { PullRequestsPanel } from "./rightrail/PullRequestsPanel";
import { StashPanel } from "./rightrail/StashPanel";
import { Sidebar } from "./Sidebar";
import { TerminalPane } from "./terminal/TerminalPane";

export const TOAST_MS = 4000;

function tabButtonClass(active: boolean): string {
  return `rounded px-2 py-0.5 text-sm ${
    active ? "bg-primary/20 text-primary" : "text-muted hover:text-foreground"
  }`;
}

export function Header() {
  const loading = useStore((s) => s.loading);
  const appMode = useStore((s) => s.appMode);
  const workspaceTab = useStore((s) => s.workspaceTab);
  const unread = useStore((s) => s.unreadNotifications);
  const explorerMenuEnabled = useStore((s) => s.explorerMenuEnabled);
  const hotkey = useStore((s) => s.hotkeyCommandPalette);
  const s = getState();
  const tabs: Array<[string, string]> = [
    ["Overview", "overview"],
    ["Changes", "changes"],
    ["History", "history"],
    ["Dashboard", "dashboard"],
  ];
  return (
    <header className="flex flex-wrap items-center gap-x-3 gap-y-1 border-b border-border px-3 py-1.5">
      <div className="flex min-w-0 flex-wrap items-center gap-2">
        <span className="text-xs text-muted" aria-live="polite">
          {loading ? "Working…" : "Ready"}
        </span>
        <div className="flex gap-1" role="group" aria-label="Mode">
          <button type="button" className={tabButtonClass(appMode === "workspace")} onClick={() => s.setAppMode("workspace")}>
            Workspace
          </button>
          <button type="button" className={tabButtonClass(appMode === "radazaru")} onClick={() => dispatcher.openRadazaru("feed")}>
            Radazaru
          </button>
        </div>
        {appMode === "workspace" && (
          <div className="flex gap-1" role="group" aria-label="Workspace tabs">
            {tabs.map(([label, tab]) => (
              <button key={tab} type="button" className={tabButtonClass(workspaceTab === tab)} onClick={() => s.setWorkspaceTab(tab)}>
                {label}
              </button>
            ))}
            {workspaceTab === "pull-request" && (
              <button type="button" className={tabButtonClass(true)}>
                Pull request
              </button>
            )}
          </div>
        )}
      </div>
      <div className="ml-auto flex flex-wrap items-center gap-2 text-sm">
        <button
          type="button"
          className="rounded px-1.5 text-muted hover:text-foreground"
          title={`Command palette (Ctrl+K / ${hotkey || DEFAULT_HOTKEY_COMMAND_PALETTE})`}
          onClick={() => s.setShowCommandPalette(true)}
        >
          ⌘K
        </button>
        <button
          type="button"
          className="relative rounded px-1.5"
          title="Notifications"
          aria-label="Notifications"
          onClick={() => dispatcher.openNotifications()}
        >
          🔔
          {unread > 0 && (
            <span className="absolute -right-1 -top-1 rounded-full bg-accent px-1 text-[10px] text-white" data-testid="unread-badge">
              {unread > 99 ? "99+" : unread}
            </span>
          )}
        </button>
        <label className="flex items-center gap-1 text-xs text-muted">
          <input
            type="checkbox"
            checked={explorerMenuEnabled}
            onChange={(e) => void dispatcher.setExplorerMenu(e.target.checked)}
          />
          {platformTexts().fileManagerMenu}
        </label>
        <button type="button" className="text-muted hover:text-foreground" title="Settings" onClick={() => s.setShowSettings(true)}>
          ⚙ Settings
        </button>
        <button type="button" className="text-muted hover:text-foreground" onClick={() => s.setShowPlugins(true)}>
          Plugins
        </button>
        <button type="button" className="text-muted hover:text-foreground" onClick={() => s.setShowTerminal(true)}>
          Terminal pane
        </button>
        <button type="button" className="text-muted hover:text-foreground" onClick={() => void dispatcher.toggleTheme()}>
          Toggle theme
        </button>
      </div>
    </header>
  );
}

export function ErrorBanner() {
  const error = useStore((s) => s.error);
  if (!error) return null;
  return (
    <div role="alert" className="mx-3 mt-2 flex items-start gap-2 rounded border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger">
      <span className="max-h-20 min-w-0 flex-1 overflow-y-auto whitespace-pre-wrap break-words" data-testid="error-banner-text">
        {error}
      </span>
      <button type="button" className="shrink-0 underline" onClick={() => getState().setError(null)}>
        Dismiss
      </button>
    </div>
  );
}

export function Toast() {
  const toast = useStore((s) => s.toast);
  const seq = useStore((s) => s.toastSeq);
  useEffect(() => {
    if (toast === null) return;
    const t = setTimeout(() => getState().clearToast(), TOAST_MS);
    return () => clearTimeout(t);
  }, [toast, seq]);
  if (toast === null) return null;
  return (
    <div role="status" className="fixed bottom-4 right-4 z-50 max-w-sm rounded border border-border bg-surface-elevated px-3 py-2 text-sm shadow-lg">
      {toast}
    </div>
  );
}

function RightRail() {
  const width = useFittedWidth("rightRail");
  const tab = useStore((s) => s.workspaceTab);
  return (
    <aside className="flex shrink-0 flex-col overflow-y-auto border-l border-border" style={{ width }} aria-label="Right rail">
      {tab === "pull-request" ? (
        <PullRequestsPanel />
      ) : (
        <>
          <BranchesPanel />
          <StashPanel />
          <PullRequestsPanel />
        </>
      )}
    </aside>
  );
}

function ContentArea() {
  const appMode = useStore((s) => s.appMode);
  const tab = useStore((s) => s.workspaceTab);
  if (appMode === "radazaru") return <RadazaruView />;
  let view;
  switch (tab) {
    case "dashboard":
      view = <ReposDashboard />;
      break;
    case "overview":
      view = <OverviewView />;
      break;
    case "history":
      view = <HistoryView />;
      break;
    case "pull-request":
      view = <PullRequestDetailView />;
      break;
    default:
      view = <ChangesView />;
  }
  return (
    <div className="flex min-h-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col">{view}</div>
      {tab !== "dashboard" && (
        <>
          <ResizeHandle label="Resize right rail" onDrag={(d) => dragPane("rightRail", -d, dispatcher.resizeRightRail)} />
          <RightRail />
        </>
      )}
    </div>
  );
}

export function App() {
  const resolvedTheme = useStore((s) => s.resolvedTheme);
  const sidebarCollapsed = useStore((s) => s.sidebarCollapsed);
  const started = useRef(false);

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void dispatcher.initialize();
  }, []);

  useEffect(() => {
    const media = typeof window.matchMedia === "function" ? window.matchMedia("(prefers-color-scheme: dark)") : null;
    const onScheme = () => {
      if (getState().theme === "system") void dispatcher.applyAppearance();
    };
    const onKey = (e: KeyboardEvent) => dispatcher.handleKeyboardShortcut(e);
    media?.addEventListener?.("change", onScheme);
    window.addEventListener("keydown", onKey);
    const stopModalFocus = installModalFocus(window);
    return () => {
      media?.removeEventListener?.("change", onScheme);
      window.removeEventListener("keydown", onKey);
      stopModalFocus();
    };
  }, []);

  return (
    <div className={`flex h-full flex-col ${resolvedTheme}`}>
      <div className="flex min-h-0 flex-1 bg-surface text-foreground">
        {!sidebarCollapsed && (
          <>
            <Sidebar />
            <ResizeHandle label="Resize sidebar" onDrag={(d) => dragPane("sidebar", d, dispatcher.resizeSidebar)} />
          </>
        )}
        <main className="flex min-w-0 flex-1 flex-col">
          <Header />
          <ErrorBanner />
          <ContentArea />
          <TerminalPane />
          <PluginsPanel />
        </main>
      </div>
      <GitignoreEditor />
      <Overlays />
      <Toast />
    </div>
  );
}
