// The terminal pane at the bottom of the main column: a drag bar, one tab per
// shell session, and the terminal area. Hiding the pane ends every session.

import { useEffect, useRef } from "react";
import { dispatcher } from "../../dispatcher";
import { getState, useStore } from "../../store/store";
import {
  activateTerminal,
  closeAllTerminals,
  closeTerminalTab,
  fitActiveTerminal,
  isSpawnInFlight,
  openTerminalTab,
  restoreTerminalViews,
} from "./terminalSessions";

function DragBar() {
  const onPointerDown = (e: React.PointerEvent) => {
    e.preventDefault();
    const startY = e.clientY;
    const startHeight = getState().terminalHeight;
    const onMove = (ev: PointerEvent) => {
      if (!Number.isFinite(ev.clientY)) return;
      dispatcher.resizeTerminal(startY - ev.clientY, startHeight);
      fitActiveTerminal();
    };
    const onUp = () => {
      window.removeEventListener("pointermove", onMove);
      window.removeEventListener("pointerup", onUp);
      dispatcher.persistPanelSettings().catch(() => undefined);
    };
    window.addEventListener("pointermove", onMove);
    window.addEventListener("pointerup", onUp);
  };
  return (
    <div
      role="separator"
      aria-orientation="horizontal"
      aria-label="Resize terminal"
      className="h-1 shrink-0 cursor-row-resize bg-border/60 hover:bg-primary/50"
      onPointerDown={onPointerDown}
    />
  );
}

function TabBar({ area }: { area: React.RefObject<HTMLDivElement | null> }) {
  const tabs = useStore((s) => s.terminalSessions);
  const active = useStore((s) => s.activeTerminalSessionId);
  const strip = useRef<HTMLDivElement | null>(null);

  // The active tab is scrolled into view: a tab just opened at the end, or one
  // chosen by keyboard, is never left beyond the edge of the strip. Only the strip
  // moves (scrollIntoView would move the panes around it too).
  useEffect(() => {
    const el = strip.current;
    const chip = el?.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]')?.parentElement;
    if (!el || !chip) return;
    if (chip.offsetLeft < el.scrollLeft) el.scrollLeft = chip.offsetLeft;
    else if (chip.offsetLeft + chip.offsetWidth > el.scrollLeft + el.clientWidth) el.scrollLeft = chip.offsetLeft + chip.offsetWidth - el.clientWidth;
  }, [active, tabs.length]);

  return (
    <div className="flex shrink-0 items-center gap-1 border-b border-border px-2 py-1 text-xs" role="tablist" aria-label="Terminal tabs">
      {/* Only the tabs scroll sideways, under a plain scroll bar of their own room: the
          engine's overlay one would lie across the tabs and take their clicks. "+" and
          "Close" stay outside it, always in reach. */}
      <div
        ref={strip}
        data-testid="terminal-tab-strip"
        className="plain-scrollbars relative flex min-w-0 items-center gap-1 overflow-x-auto overflow-y-hidden"
      >
        {tabs.map((t) => (
          <span
            key={t.id}
            className={`flex shrink-0 items-center gap-1 rounded px-2 py-0.5 ${
              t.id === active ? "bg-primary/20 text-primary" : "text-muted hover:text-foreground"
            }`}
          >
            <button
              type="button"
              role="tab"
              aria-selected={t.id === active}
              className="max-w-[10rem] truncate"
              title={t.title}
              onClick={() => getState().setActiveTerminalSessionId(t.id)}
            >
              {t.title}
            </button>
            <button type="button" title="Close terminal" aria-label={`Close terminal ${t.title}`} onClick={() => closeTerminalTab(t.id)}>
              ×
            </button>
          </span>
        ))}
      </div>
      <button
        type="button"
        className="shrink-0 px-1.5 text-muted hover:text-foreground"
        title="New terminal"
        onClick={() => void openTerminalTab(area.current)}
      >
        +
      </button>
      <button type="button" className="ml-auto shrink-0 text-muted hover:text-foreground" onClick={() => getState().setShowTerminal(false)}>
        Close
      </button>
    </div>
  );
}

export function TerminalPane() {
  const show = useStore((s) => s.showTerminal);
  const height = useStore((s) => s.terminalHeight);
  const active = useStore((s) => s.activeTerminalSessionId);
  const area = useRef<HTMLDivElement | null>(null);

  // Showing opens a first tab (or rebuilds lost views); hiding ends every session.
  useEffect(() => {
    if (!show) {
      if (getState().terminalSessions.length > 0) closeAllTerminals();
      return;
    }
    const tabs = getState().terminalSessions;
    if (tabs.length === 0) {
      if (!isSpawnInFlight()) void openTerminalTab(area.current);
    } else if (area.current) {
      restoreTerminalViews(area.current);
    }
  }, [show]);

  useEffect(() => {
    if (show) activateTerminal();
  }, [show, active]);

  // Window resizes, and width changes of the column (sidebar toggled or dragged).
  useEffect(() => {
    if (!show) return;
    const onResize = () => fitActiveTerminal();
    window.addEventListener("resize", onResize);
    const observer = typeof ResizeObserver === "function" && area.current ? new ResizeObserver(onResize) : null;
    if (observer && area.current) observer.observe(area.current);
    return () => {
      window.removeEventListener("resize", onResize);
      observer?.disconnect();
    };
  }, [show]);

  if (!show) return null;
  return (
    <section className="flex shrink-0 flex-col border-t border-border" aria-label="Terminal">
      <DragBar />
      <TabBar area={area} />
      <div
        ref={area}
        data-terminal-pane=""
        className="relative shrink-0 overflow-hidden bg-[#0d1117]"
        // A pane made tall gives way when the window shrinks, so the view above keeps
        // room for its header, file lists and commit box.
        style={{ height, maxHeight: "max(120px, calc(100vh - 24rem))" }}
      />
    </section>
  );
}
