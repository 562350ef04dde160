// Injected into the product's window by run.mjs. Pushes terminal output (4 MB unless told)
// into the terminal pane (one tab, then four) the way the host sends it, 4 KiB per
// "terminal-output" event and one event per task, and measures the wall time until
// every widget has taken its output in and the longest frame. The
// baseline is bare xterm.js widgets that receive the same events through the same
// subscription and sit in the same elements as the pane's tabs. Then indexes a
// generated 3,000-file repository for the palette, each folder listed by the host.

import { collectRepoFiles } from "../../../ui/src/views/palette/paletteModel";
import { quietListDir } from "../../../ui/src/views/palette/paletteCommands";
import { getState } from "../../../ui/src/store/store";
import { createXtermWidget } from "../../../ui/src/views/terminal/terminalWidget";
import { closeAllTerminals, drainTerminalViews, openTerminalTab, resetTerminalSessions } from "../../../ui/src/views/terminal/terminalSessions";

let TOTAL = 20 * 1024 * 1024;
const CHUNK = 4096;

type Handler = (payload: unknown) => void;
type Bridge = NonNullable<Window["__DRAVELO__"]>;
const listeners = new Map<string, Set<Handler>>();
let nextSession = 0;

// While the benchmark runs, terminal sessions are answered here and their output
// comes from the benchmark; everything else (folder listings) goes to the host.
function benchBridge(real: Bridge): Bridge {
  return {
    ...real,
    async invoke(name: string, args: object) {
      if (name === "terminal_spawn") return { sessionId: `bench-${++nextSession}` };
      if (name.startsWith("terminal_")) return null;
      return real.invoke(name, args);
    },
    async listen(event: string, handler: Handler) {
      if (event !== "terminal-output") return real.listen(event, handler);
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event)!.add(handler);
      return () => listeners.get(event)?.delete(handler);
    },
  } as Bridge;
}

const emit = (sessionId: string, data: string) => {
  for (const h of listeners.get("terminal-output") ?? []) h({ sessionId, data });
};

/** One line of typical output: a colourised listing row, about 100 bytes. */
function outputChunk(seed: number): string {
  let s = "";
  let i = seed;
  while (s.length < CHUNK - 120) {
    s += `\x1b[32m-rw-r--r--\x1b[0m 1 user user ${String(i % 99991).padStart(6)} Dec 17 04:45 \x1b[1;34msrc/file_${i}.ts\x1b[0m\r\n`;
    i++;
  }
  return s.padEnd(CHUNK, " ");
}

const nextTask = () => new Promise<void>((resolve) => {
  const ch = new MessageChannel();
  ch.port1.onmessage = () => resolve();
  ch.port2.postMessage(0);
});

// The longest frame while output arrives: the gap between two animation frames
// (WebKit has no long-task entries, and frames are what a user sees).
let longest = 0;
let watching = false;
function watchFrames(): void {
  watching = true;
  let last = performance.now();
  const tick = (now: number) => {
    longest = Math.max(longest, now - last);
    last = now;
    if (watching) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

async function pushOutput(ids: string[], deliver: (id: string, data: string) => void): Promise<void> {
  const chunks = TOTAL / CHUNK;
  for (let n = 0; n < chunks; n++) {
    deliver(ids[n % ids.length], outputChunk(n));
    await nextTask();
  }
}

async function paneRun(tabs: number): Promise<{ ms: number; longest: number }> {
  resetTerminalSessions(createXtermWidget);
  const area = document.getElementById("area")!;
  area.replaceChildren();
  getState().setShowTerminal(true);
  getState().setTerminalSessions([]);
  for (let i = 0; i < tabs; i++) await openTerminalTab(area);
  const ids = getState().terminalSessions.map((t) => t.id);
  longest = 0;
  watchFrames();
  const t0 = performance.now();
  await pushOutput(ids, emit);
  await drainTerminalViews();
  const ms = performance.now() - t0;
  watching = false;
  await new Promise((r) => setTimeout(r, 100));
  const result = { ms, longest };
  closeAllTerminals();
  return result;
}

async function bareRun(tabs: number): Promise<{ ms: number; longest: number }> {
  const area = document.getElementById("area")!;
  area.replaceChildren();
  // Made like the pane's tabs: each opened, fitted and focused while shown with
  // the ones before it hidden, so the last is the one in view.
  const elements: HTMLElement[] = [];
  const widgets = Array.from({ length: tabs }, () => {
    for (const e of elements) e.style.display = "none";
    const el = document.createElement("div");
    el.style.cssText = "position:absolute;inset:0";
    area.appendChild(el);
    elements.push(el);
    const w = createXtermWidget();
    w.open(el);
    w.fit();
    w.focus();
    return w;
  });
  // The output arrives as events on one subscription, as the pane's does.
  const ids = widgets.map((_, i) => `bare-${i}`);
  const unlisten = await window.__DRAVELO__!.listen("terminal-output", (p) => {
    const { sessionId, data } = p as { sessionId: string; data: string };
    widgets[ids.indexOf(sessionId)]?.write(data);
  });
  longest = 0;
  watchFrames();
  const t0 = performance.now();
  await pushOutput(ids, emit);
  await Promise.all(widgets.map((w) => w.drain()));
  const ms = performance.now() - t0;
  watching = false;
  await new Promise((r) => setTimeout(r, 100));
  const result = { ms, longest };
  unlisten();
  for (const w of widgets) w.dispose();
  return result;
}

async function run(repo: string, megabytes = 4): Promise<Record<string, unknown>> {
  const real = window.__DRAVELO__!;
  window.__DRAVELO__ = benchBridge(real);
  const area = document.createElement("div");
  area.id = "area";
  area.style.cssText = "position:fixed;left:0;top:0;width:1200px;height:300px;z-index:2147483647;background:#0d1117";
  document.body.appendChild(area);
  try {
    const results: Array<Record<string, unknown>> = [];
    TOTAL = 1024 * 1024;
    await bareRun(1); // warm-up, not reported
    TOTAL = megabytes * 1024 * 1024;
    for (const tabs of [1, 4]) {
      // Alternate the sides so that a busy machine weighs on both alike.
      const bare = await bareRun(tabs);
      const pane = await paneRun(tabs);
      const bare2 = await bareRun(tabs);
      const pane2 = await paneRun(tabs);
      const mid = (a: { ms: number; longest: number }, b: { ms: number; longest: number }) => ({
        ms: (a.ms + b.ms) / 2,
        longest: Math.max(a.longest, b.longest),
      });
      results.push({ label: `terminal ${megabytes} MB into ${tabs} tab${tabs > 1 ? "s" : ""}`, pane: mid(pane, pane2), bare: mid(bare, bare2) });
    }
    getState().setActiveRepo(repo);
    let calls = 0;
    const list = quietListDir(repo);
    const t0 = performance.now();
    const files = await collectRepoFiles((rel) => {
      calls++;
      return list(rel);
    });
    results.push({ label: "palette index of a 3,000-file repository", ms: performance.now() - t0, files: files.length, calls });
    return { results, userAgent: navigator.userAgent };
  } finally {
    window.__DRAVELO__ = real;
    area.remove();
  }
}

(window as unknown as { __runTerminalBench: typeof run }).__runTerminalBench = run;
