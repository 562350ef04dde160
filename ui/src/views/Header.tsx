// The header row of the main column: status, mode and tab switches on the left, the
// window's actions on the right. It stays one row at every window width: actions
// that do not fit move, least used first, into a "More" menu at the row's end.

import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { ContextMenu } from "../components/ContextMenu";
import { dispatcher } from "../dispatcher";
import { revealHidden } from "../lib/hiddenText";
import { platformTexts } from "../lib/platform";
import { DEFAULT_HOTKEY_COMMAND_PALETTE } from "../store/defaults";
import { getState, useStore } from "../store/store";

function tabButtonClass(active: boolean): string {
  return `whitespace-nowrap rounded px-1.5 py-0.5 ${active ? "bg-primary/20 text-primary" : "text-muted hover:text-foreground"}`;
}

/**
 * A tab of the header. A press of the main button selects it at once, as the tabs
 * of the desktop's own tab bars do, without waiting for the release; a click (the
 * keyboard's Enter and Space included) selects it too, which changes nothing more
 * after a press.
 */
function TabButton({ active, onSelect, title, children }: { active: boolean; onSelect: () => void; title?: string; children: ReactNode }) {
  return (
    <button
      type="button"
      className={tabButtonClass(active)}
      title={title}
      onMouseDown={(e) => {
        if (e.button === 0 && !e.ctrlKey && !e.shiftKey && !e.altKey && !e.metaKey) onSelect();
      }}
      onClick={onSelect}
    >
      {children}
    </button>
  );
}

const actionClass = "whitespace-nowrap text-muted hover:text-foreground";

/** The actions that may move into the "More" menu, in the order they move there. */
export type HeaderAction = "fileManagerMenu" | "theme" | "plugins" | "terminal" | "settings";
export const OVERFLOW_ORDER: HeaderAction[] = ["fileManagerMenu", "theme", "plugins", "terminal", "settings"];
/** The actions in the order the header shows them. */
const SHOWN_ORDER: HeaderAction[] = ["fileManagerMenu", "settings", "plugins", "terminal", "theme"];

const GAP = 6;

/**
 * How many actions, taken in `OVERFLOW_ORDER`, must move into the menu so the row
 * fits `available` pixels: `fixed` is what always stays (left group, Ctrl+K, bell),
 * `widths` each action's width and `more` the menu button's width.
 */
export function actionsToMove(available: number, fixed: number, widths: Record<HeaderAction, number>, more: number): number {
  let total = fixed + OVERFLOW_ORDER.reduce((sum, a) => sum + widths[a] + GAP, 0);
  if (total <= available) return 0;
  total += more + GAP;
  let moved = 0;
  while (moved < OVERFLOW_ORDER.length && total > available) {
    total -= widths[OVERFLOW_ORDER[moved]] + GAP;
    moved++;
  }
  return moved;
}

function actionLabel(action: HeaderAction, fileManagerMenuOn: boolean): string {
  switch (action) {
    case "fileManagerMenu":
      return `${fileManagerMenuOn ? "☑" : "☐"} ${platformTexts().fileManagerMenu}`;
    case "settings":
      return "⚙ Settings";
    case "plugins":
      return "Plugins";
    case "terminal":
      return "Terminal pane";
    case "theme":
      return "Toggle theme";
  }
}

function runAction(action: HeaderAction): void {
  const s = getState();
  switch (action) {
    case "fileManagerMenu":
      void dispatcher.setExplorerMenu(!s.explorerMenuEnabled);
      return;
    case "settings":
      s.setShowSettings(true);
      return;
    case "plugins":
      s.setShowPlugins(true);
      return;
    case "terminal":
      s.setShowTerminal(true);
      return;
    case "theme":
      void dispatcher.toggleTheme();
      return;
  }
}

function ActionControl({ action, measuring = false }: { action: HeaderAction; measuring?: boolean }): ReactNode {
  const explorerMenuEnabled = useStore((s) => s.explorerMenuEnabled);
  if (action === "fileManagerMenu") {
    const label = platformTexts().fileManagerMenu;
    if (measuring) {
      return (
        <span className="flex items-center gap-1 whitespace-nowrap text-xs" data-action={action}>
          <input type="checkbox" tabIndex={-1} readOnly />
          {label}
        </span>
      );
    }
    return (
      <label className="flex items-center gap-1 whitespace-nowrap text-xs text-muted" data-action={action}>
        <input type="checkbox" checked={explorerMenuEnabled} onChange={(e) => void dispatcher.setExplorerMenu(e.target.checked)} />
        {label}
      </label>
    );
  }
  const label = actionLabel(action, explorerMenuEnabled);
  if (measuring) {
    return (
      <span className="whitespace-nowrap" data-action={action}>
        {label}
      </span>
    );
  }
  return (
    <button
      type="button"
      className={actionClass}
      title={action === "settings" ? "Settings" : undefined}
      data-action={action}
      onClick={() => runAction(action)}
    >
      {label}
    </button>
  );
}

/**
 * The notifications bell, drawn rather than taken from the emoji font: that font is
 * large, and would otherwise be opened for this one glyph on every start.
 */
function BellIcon() {
  return (
    <svg width="13" height="13" viewBox="0 0 16 16" aria-hidden="true" className="inline-block align-[-2px]" fill="currentColor">
      <path d="M8 1.5a1 1 0 0 1 1 1v.6a4.5 4.5 0 0 1 3.5 4.4v3l1.3 1.8a.5.5 0 0 1-.4.8H2.6a.5.5 0 0 1-.4-.8L3.5 10.5v-3A4.5 4.5 0 0 1 7 3.1v-.6a1 1 0 0 1 1-1zM6.3 14h3.4a1.7 1.7 0 0 1-3.4 0z" />
    </svg>
  );
}

/** A status read is named in the header once it has run this long: the quick reads a watcher starts do not make it flicker. */
export const READING_SHOWN_AFTER_MS = 500;

/**
 * What the window is doing, said in the header: the window's own branch switch, a
 * Git action, a status read (`reading`: one has run long enough to be named), or
 * nothing ("Ready").
 */
export function activityText(
  s: { loading: boolean; activeRepoPath: string | null; switchingTo: { repoPath: string; branch: string } | null },
  reading: boolean,
): string {
  if (s.switchingTo !== null && s.switchingTo.repoPath === s.activeRepoPath) return `Switching to ${revealHidden(s.switchingTo.branch)}…`;
  if (s.loading) return "Working…";
  if (reading) return "Reading status…";
  return "Ready";
}

/** Whether the read that began at `since` has run `afterMs` (drawn again when it has). */
function useRunFor(since: number | null, afterMs: number): boolean {
  const [, redraw] = useState(0);
  useEffect(() => {
    if (since === null) return;
    const left = since + afterMs - Date.now();
    if (left <= 0) return;
    const timer = setTimeout(() => redraw((n) => n + 1), left);
    return () => clearTimeout(timer);
  }, [since, afterMs]);
  return since !== null && Date.now() - since >= afterMs;
}

export function Header() {
  const readSince = useStore((s) => (s.activeRepoPath !== null ? s.statusReadSince : null));
  const reading = useRunFor(readSince, READING_SHOWN_AFTER_MS);
  const activity = useStore((s) => activityText(s, reading));
  const appMode = useStore((s) => s.appMode);
  const workspaceTab = useStore((s) => s.workspaceTab);
  const activePull = useStore((s) => s.activePullNumber);
  const unread = useStore((s) => s.unreadNotifications);
  const explorerMenuEnabled = useStore((s) => s.explorerMenuEnabled);
  const hotkey = useStore((s) => s.hotkeyCommandPalette);
  const s = getState();
  const headerRef = useRef<HTMLElement>(null);
  const leftRef = useRef<HTMLDivElement>(null);
  const fixedRef = useRef<HTMLDivElement>(null);
  const measureRef = useRef<HTMLDivElement>(null);
  const [moved, setMoved] = useState(0);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);

  useLayoutEffect(() => {
    const header = headerRef.current;
    if (!header) return;
    const fit = () => {
      const measure = measureRef.current;
      if (!measure || !leftRef.current || !fixedRef.current) return;
      const widths = {} as Record<HeaderAction, number>;
      for (const el of measure.querySelectorAll<HTMLElement>("[data-action]"))
        widths[el.dataset.action as HeaderAction] = el.getBoundingClientRect().width;
      const more = measure.querySelector<HTMLElement>("[data-more]")?.getBoundingClientRect().width ?? 0;
      const style = getComputedStyle(header);
      const available = header.clientWidth - parseFloat(style.paddingLeft || "0") - parseFloat(style.paddingRight || "0");
      // Nothing is laid out (no window yet): keep every action in the row.
      if (available <= 0) return;
      const fixed = leftRef.current.getBoundingClientRect().width + 12 + fixedRef.current.getBoundingClientRect().width;
      setMoved(actionsToMove(available, fixed, widths, more));
    };
    fit();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(fit);
    // The row, the left group (its texts change) and the measured actions (their
    // widths change once fonts have loaded).
    for (const el of [header, leftRef.current, measureRef.current]) if (el) observer.observe(el);
    return () => observer.disconnect();
  }, [appMode, workspaceTab, explorerMenuEnabled]);

  const inMenu = new Set(OVERFLOW_ORDER.slice(0, moved));
  const tabs: Array<[string, string]> = [
    ["Overview", "overview"],
    ["Changes", "changes"],
    ["History", "history"],
    ["Dashboard", "dashboard"],
  ];
  return (
    <header ref={headerRef} className="relative flex flex-nowrap items-center gap-3 overflow-hidden border-b border-border px-3 py-1.5 text-sm">
      <div ref={leftRef} className="flex shrink-0 items-center gap-2">
        <span className="whitespace-nowrap text-xs text-muted" aria-live="polite" data-testid="activity">
          {activity}
        </span>
        <div className="flex gap-0.5" role="group" aria-label="Mode">
          <TabButton active={appMode === "workspace"} onSelect={() => s.setAppMode("workspace")}>
            Workspace
          </TabButton>
          <TabButton active={appMode === "radazaru"} onSelect={() => dispatcher.openRadazaru("feed")}>
            Radazaru
          </TabButton>
        </div>
        {appMode === "workspace" && (
          <div className="flex gap-0.5" role="group" aria-label="Workspace tabs">
            {tabs.map(([label, tab]) => (
              <TabButton key={tab} active={workspaceTab === tab} onSelect={() => s.setWorkspaceTab(tab)}>
                {label}
              </TabButton>
            ))}
            {activePull !== null && (
              <TabButton
                active={workspaceTab === "pull-request"}
                title={`Pull request #${activePull}`}
                onSelect={() => s.setWorkspaceTab("pull-request")}
              >
                Pull request
              </TabButton>
            )}
          </div>
        )}
      </div>
      <div className="ml-auto flex min-w-0 items-center gap-1.5">
        <div ref={fixedRef} className="flex shrink-0 items-center gap-1.5">
          <button
            type="button"
            className="rounded px-0.5 text-[11px] text-muted hover:text-foreground"
            title={`Command palette (Ctrl+K / ${hotkey || DEFAULT_HOTKEY_COMMAND_PALETTE})`}
            onClick={() => s.setShowCommandPalette(true)}
          >
            Ctrl+K
          </button>
          <button
            type="button"
            className="relative rounded px-1"
            title="Notifications"
            aria-label="Notifications"
            onClick={() => dispatcher.openNotifications()}
          >
            <BellIcon />
            {unread > 0 && (
              <span className="absolute -right-1 -top-1 rounded-full bg-accent px-1 text-[10px] text-white" data-testid="unread-badge">
                {unread > 99 ? "99+" : unread}
              </span>
            )}
          </button>
        </div>
        {SHOWN_ORDER.filter((a) => !inMenu.has(a)).map((a) => (
          <ActionControl key={a} action={a} />
        ))}
        {moved > 0 && (
          <button
            type="button"
            className="rounded px-1.5 text-muted hover:text-foreground"
            title="More"
            aria-label="More"
            aria-haspopup="menu"
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              setMenu({ x: r.right - 180, y: r.bottom });
            }}
          >
            ⋯
          </button>
        )}
      </div>
      {/* Every action drawn once, out of sight, to know its width. */}
      <div aria-hidden="true" className="pointer-events-none invisible absolute left-0 top-0 h-0 w-0 overflow-hidden">
        <div ref={measureRef} className="flex w-max gap-1.5">
          {OVERFLOW_ORDER.map((a) => (
            <ActionControl key={a} action={a} measuring />
          ))}
          <span data-more="" className="px-1.5">
            ⋯
          </span>
        </div>
      </div>
      {menu && (
        <ContextMenu
          x={menu.x}
          y={menu.y}
          items={SHOWN_ORDER.filter((a) => inMenu.has(a)).map((a) => ({ id: a, label: actionLabel(a, explorerMenuEnabled) }))}
          onClose={() => setMenu(null)}
          onSelect={(id) => {
            setMenu(null);
            runAction(id as HeaderAction);
          }}
        />
      )}
    </header>
  );
}
