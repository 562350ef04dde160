// The application shell: the window's regions, the header, the error banner, the
// toast and the overlay layers. It holds no data of its own. Each view draws inside
// a boundary of its own, so that one failing to draw shows an error in its place
// while the others go on working.

import { useEffect, useRef, useState } from "react";
import { ViewBoundary } from "../components/ErrorBoundary";
import { ResizeHandle } from "../components/ResizeHandle";
import { VisibleText } from "../components/VisibleText";
import { dispatcher } from "../dispatcher";
import { installModalFocus } from "../lib/modalFocus";
import { lazyView } from "../lib/lazyView";
import { traceStart } from "../lib/startTrace";
import { getState, useStore } from "../store/store";
import { ChangesView } from "./ChangesView";
import { HistoryView } from "./history/HistoryView";
import { ErrorActionFor, errorAction } from "./ErrorActions";
import { Header } from "./Header";
import { GitignoreEditor } from "./overview/GitignoreEditor";
import { OverviewView } from "./overview/OverviewView";
import { Overlays } from "./Overlays";
import { dragPane, useFittedWidth } from "../components/paneLayout";
import { PluginsPanel } from "./plugins/PluginsPanel";
import { BranchesPanel } from "./rightrail/BranchesPanel";
import { PullRequestsPanel } from "./rightrail/PullRequestsPanel";
import { StashPanel } from "./rightrail/StashPanel";
import { Sidebar } from "./Sidebar";
import { TerminalPane } from "./terminal/TerminalPane";

export const TOAST_MS = 4000;

// Views no first screen shows are scripts of their own (lib/lazyView).
const ReposDashboard = lazyView("the dashboard", () => import("./dashboard/ReposDashboard").then((m) => m.ReposDashboard));
const PullRequestDetailView = lazyView("the pull request", () => import("./pulls/PullRequestDetailView").then((m) => m.PullRequestDetailView));
const RadazaruView = lazyView("Radazaru", () => import("./radazaru/RadazaruView").then((m) => m.RadazaruView));

export function ErrorBanner() {
  const error = useStore((s) => s.error);
  if (!error) return null;
  // The text and Dismiss stay side by side, Dismiss the first button after the text;
  // an action is drawn before it, a form on a line of its own below.
  const action = errorAction(error);
  return (
    <div
      role="alert"
      className="mx-3 mt-2 flex flex-wrap items-start gap-2 rounded border border-danger/40 bg-danger/10 px-3 py-2 text-sm text-danger"
    >
      <span className="max-h-20 min-w-0 flex-1 overflow-y-auto whitespace-pre-wrap break-words" data-testid="error-banner-text">
        {/* Git's own words name branches and files as they are, hidden characters and all. */}
        <VisibleText text={error} />
      </span>
      <button type="button" className="order-2 shrink-0 underline" onClick={() => getState().setError(null)}>
        Dismiss
      </button>
      {action !== null && (
        <div className={action === "pull" ? "order-1 shrink-0" : "order-3 basis-full"}>
          <ErrorActionFor error={error} />
        </div>
      )}
    </div>
  );
}

/**
 * The last success. What Git and its hooks printed for it (hints, a hook's warnings)
 * lies folded below; unfolded, the toast stays until it is closed.
 */
export function Toast() {
  const toast = useStore((s) => s.toast);
  const details = useStore((s) => s.toastDetails);
  const seq = useStore((s) => s.toastSeq);
  const [open, setOpen] = useState(false);
  useEffect(() => setOpen(false), [seq]);
  useEffect(() => {
    if (toast === null || open) return;
    const t = setTimeout(() => getState().clearToast(), TOAST_MS);
    return () => clearTimeout(t);
  }, [toast, seq, open]);
  if (toast === null) return null;
  return (
    <div
      data-testid="toast"
      className="fixed bottom-4 right-4 z-50 max-w-lg rounded border border-border bg-surface-elevated px-3 py-2 text-sm shadow-lg"
    >
      <div className="flex items-start gap-2">
        {/* Only the outcome is announced; what Git printed is there to be read when wanted. */}
        <span role="status" className="min-w-0 flex-1">
          <VisibleText text={toast} />
        </span>
        {details !== null && open && (
          <button type="button" className="shrink-0 underline" onClick={() => getState().clearToast()}>
            Close
          </button>
        )}
      </div>
      {details !== null && (
        <details className="mt-1" open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
          <summary className="cursor-pointer text-xs text-muted">What Git printed</summary>
          <pre className="mt-1 max-h-60 overflow-auto whitespace-pre-wrap break-words text-xs" data-testid="toast-details">
            <VisibleText text={details} />
          </pre>
        </details>
      )}
    </div>
  );
}

function RightRail() {
  const width = useFittedWidth("rightRail");
  const tab = useStore((s) => s.workspaceTab);
  return (
    <aside className="flex shrink-0 flex-col overflow-y-auto border-l border-border" style={{ width }} aria-label="Right rail">
      {tab === "pull-request" ? (
        <ViewBoundary name="The pull requests">
          <PullRequestsPanel />
        </ViewBoundary>
      ) : (
        <>
          <ViewBoundary name="The branches">
            <BranchesPanel />
          </ViewBoundary>
          <ViewBoundary name="The stashes">
            <StashPanel />
          </ViewBoundary>
          <ViewBoundary name="The pull requests">
            <PullRequestsPanel />
          </ViewBoundary>
        </>
      )}
    </aside>
  );
}

function ContentArea() {
  const appMode = useStore((s) => s.appMode);
  const tab = useStore((s) => s.workspaceTab);
  const repoPath = useStore((s) => s.activeRepoPath);
  if (appMode === "radazaru")
    return (
      <ViewBoundary name="Radazaru">
        <RadazaruView />
      </ViewBoundary>
    );
  let view;
  let name;
  switch (tab) {
    case "dashboard":
      view = <ReposDashboard />;
      name = "The dashboard";
      break;
    case "overview":
      view = <OverviewView />;
      name = "The Overview";
      break;
    case "history":
      view = <HistoryView />;
      name = "The history";
      break;
    case "pull-request":
      view = <PullRequestDetailView />;
      name = "The pull request";
      break;
    default:
      view = <ChangesView />;
      name = "The changes";
  }
  return (
    <div className="flex min-h-0 flex-1">
      <div className="flex min-w-0 flex-1 flex-col">
        <ViewBoundary name={name} resetKey={`${tab}\u0000${repoPath}`}>
          {view}
        </ViewBoundary>
      </div>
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
    traceStart("app mounted");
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
            <ViewBoundary name="The sidebar">
              <Sidebar />
            </ViewBoundary>
            <ResizeHandle label="Resize sidebar" onDrag={(d) => dragPane("sidebar", d, dispatcher.resizeSidebar)} />
          </>
        )}
        <main className="flex min-w-0 flex-1 flex-col">
          <ViewBoundary name="The header">
            <Header />
          </ViewBoundary>
          <ErrorBanner />
          <ContentArea />
          <ViewBoundary name="The terminal">
            <TerminalPane />
          </ViewBoundary>
          <ViewBoundary name="The plug-ins panel">
            <PluginsPanel />
          </ViewBoundary>
        </main>
      </div>
      <ViewBoundary name="The .gitignore editor">
        <GitignoreEditor />
      </ViewBoundary>
      <ViewBoundary name="The dialog">
        <Overlays />
      </ViewBoundary>
      <Toast />
    </div>
  );
}
