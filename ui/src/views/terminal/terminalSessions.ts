// The terminal pane's sessions: the page-wide views (one widget per tab, kept
// outside the store), spawning one session at a time, activation, closing, and
// sizes sent to the host.

import { dispatcher, failureText } from "../../dispatcher";
import { getState } from "../../store/store";
import { TerminalOutputHub } from "./outputHub";
import { isLocalErrorId, LOCAL_ERROR_PREFIX, resolveShellPath, shouldSendSize, terminalTabTitle } from "./terminalModel";
import type { TerminalWidget, TerminalWidgetFactory } from "./terminalWidget";

interface TerminalView {
  widget: TerminalWidget;
  element: HTMLElement;
  release: (() => void) | null;
  input: { dispose(): void } | null;
}

let views = new Map<string, TerminalView>();
let spawnInFlight = false;
let hub = new TerminalOutputHub();
// The emulator (xterm.js) is a script of its own, loaded with the first terminal:
// a page that never opens one does not carry it.
let widgetFactory: TerminalWidgetFactory | null = null;
let widgetLoad: Promise<TerminalWidgetFactory> | null = null;

function loadWidgetFactory(): Promise<TerminalWidgetFactory> {
  widgetLoad ??= import("./terminalWidget").then(
    (m) => (widgetFactory ??= m.createXtermWidget),
    (e: unknown) => {
      widgetLoad = null;
      throw e;
    },
  );
  return widgetLoad;
}

/** Starts the page's terminal state afresh (tests), with an optional widget stand-in. */
export function resetTerminalSessions(factory?: TerminalWidgetFactory): void {
  for (const view of views.values()) view.widget.dispose();
  views = new Map();
  spawnInFlight = false;
  hub = new TerminalOutputHub();
  widgetFactory = factory ?? null;
  widgetLoad = factory ? Promise.resolve(factory) : null;
}

export function terminalOutputHub(): TerminalOutputHub {
  return hub;
}

/** Waits until every view has taken in the output written to it so far. */
export async function drainTerminalViews(): Promise<void> {
  await Promise.all([...views.values()].map((v) => v.widget.drain()));
}

export function hasTerminalView(id: string): boolean {
  return views.has(id);
}

export function isSpawnInFlight(): boolean {
  return spawnInFlight;
}

export function sendTerminalSize(id: string, cols: number, rows: number): void {
  if (!shouldSendSize(id, cols, rows)) return;
  dispatcher.resizeTerminalSession(id, cols, rows);
}

function makeView(area: HTMLElement, factory: TerminalWidgetFactory): TerminalView {
  const element = document.createElement("div");
  element.style.position = "absolute";
  element.style.inset = "0";
  area.appendChild(element);
  const widget = factory();
  widget.open(element);
  widget.fit();
  return { widget, element, release: null, input: null };
}

/**
 * Sends a session's typed input to the host in the order it was typed. The host
 * serves each command on a pool of threads, so two writes on their way at once can
 * reach the shell swapped ("size" arriving as "siez"): one write is in flight at a
 * time, and what is typed meanwhile goes together in the next.
 */
function orderedInput(id: string): (data: string) => void {
  let waiting = "";
  let sending = false;
  const send = () => {
    const data = waiting;
    waiting = "";
    sending = true;
    dispatcher.writeTerminalInput(id, data).finally(() => {
      sending = false;
      if (waiting) send();
    });
  };
  return (data) => {
    waiting += data;
    if (!sending) send();
  };
}

/** The line a tab shows once its shell has ended. */
export function exitedLine(exitCode: number): string {
  return `\r\n[Process ended with exit code ${exitCode}]\r\n`;
}

/**
 * Connects a view to its host session: output in, typed input out. Once the shell
 * has ended the tab says so and sends nothing more; it stays until it is closed.
 */
function wire(id: string, view: TerminalView): void {
  view.release = hub.claim(
    id,
    (data, done) => view.widget.write(data, done),
    (exitCode) => {
      view.input?.dispose();
      view.input = null;
      view.widget.write(exitedLine(exitCode));
    },
  );
  view.input = view.widget.onData(orderedInput(id));
}

/** Opens a new tab running the shell of the current settings in the active repository. */
export async function openTerminalTab(area: HTMLElement | null): Promise<void> {
  if (spawnInFlight || !area) return;
  spawnInFlight = true;
  try {
    let factory: TerminalWidgetFactory;
    try {
      factory = await loadWidgetFactory();
    } catch (e) {
      getState().setError(`Failed to start terminal: ${failureText(e, "unknown error")}`);
      return;
    }
    const s = getState();
    const cwd = s.activeRepoPath ?? ".";
    const shell = s.terminalShell;
    const shellPath = resolveShellPath(shell, s.terminalShellPath, s.terminalPwshPath);
    const view = makeView(area, factory);
    let id: string;
    try {
      await hub.ensureSubscribed();
      const answer = await dispatcher.spawnTerminalSession({
        cwd,
        cols: Math.max(2, view.widget.cols),
        rows: Math.max(1, view.widget.rows),
        shell,
        shellPath,
      });
      id = answer.sessionId;
      wire(id, view);
    } catch (e) {
      view.widget.write(`Failed to start terminal: ${failureText(e, "unknown error")}`);
      id = `${LOCAL_ERROR_PREFIX}${Date.now()}`;
    }
    views.set(id, view);
    if (!getState().showTerminal) {
      // The pane was hidden while the shell started: that ends the session too.
      endSession(id);
      return;
    }
    const tabs = getState().terminalSessions;
    getState().setTerminalSessions([...tabs, { id, title: terminalTabTitle(shell, cwd, tabs.length + 1) }]);
    getState().setActiveTerminalSessionId(id);
    activateTerminal();
  } finally {
    spawnInFlight = false;
  }
}

/** Shows the active tab's widget, fitted and focused, and hides the others. */
export function activateTerminal(): void {
  const active = getState().activeTerminalSessionId;
  for (const [id, view] of views) view.element.style.display = id === active ? "" : "none";
  const view = active ? views.get(active) : undefined;
  if (!active || !view) return;
  view.widget.fit();
  sendTerminalSize(active, view.widget.cols, view.widget.rows);
  view.widget.focus();
}

/** Fits the shown tab to its area and tells the host its size. */
export function fitActiveTerminal(): void {
  const active = getState().activeTerminalSessionId;
  const view = active ? views.get(active) : undefined;
  if (!active || !view) return;
  view.widget.fit();
  sendTerminalSize(active, view.widget.cols, view.widget.rows);
}

/** Ends one session and drops its view; the host is not told about a local error tab. */
function endSession(id: string): void {
  const view = views.get(id);
  if (view) {
    view.release?.();
    view.input?.dispose();
    view.widget.dispose();
    view.element.remove();
    views.delete(id);
  }
  hub.end(id);
  if (!isLocalErrorId(id)) dispatcher.killTerminalSession(id);
}

export function closeTerminalTab(id: string): void {
  endSession(id);
  const s = getState();
  const remaining = s.terminalSessions.filter((t) => t.id !== id);
  s.setTerminalSessions(remaining);
  if (remaining.length === 0) {
    s.setActiveTerminalSessionId(null);
    s.setShowTerminal(false);
    return;
  }
  if (s.activeTerminalSessionId === id || !remaining.some((t) => t.id === s.activeTerminalSessionId)) {
    s.setActiveTerminalSessionId(remaining[remaining.length - 1].id);
  }
  activateTerminal();
}

export function closeAllTerminals(): void {
  const ids = new Set([...views.keys(), ...getState().terminalSessions.map((t) => t.id)]);
  for (const id of ids) endSession(id);
  getState().setTerminalSessions([]);
  getState().setActiveTerminalSessionId(null);
}

/**
 * Recreates the views of tabs that lost theirs (the pane's element was rebuilt)
 * without starting new sessions, then shows the active tab.
 */
export function restoreTerminalViews(area: HTMLElement): void {
  const factory = widgetFactory;
  if (!factory) {
    // Tabs without the emulator loaded yet get their views once it is.
    if (getState().terminalSessions.length)
      void loadWidgetFactory().then(
        () => restoreTerminalViews(area),
        () => {},
      );
    return;
  }
  // Views that outlived their old area move into the new one.
  for (const view of views.values()) if (view.element.parentElement !== area) area.appendChild(view.element);
  for (const tab of getState().terminalSessions) {
    if (views.has(tab.id) || isLocalErrorId(tab.id)) continue;
    try {
      const view = makeView(area, factory);
      wire(tab.id, view);
      views.set(tab.id, view);
    } catch {
      // A tab whose view cannot be made stays without one.
    }
  }
  activateTerminal();
}
