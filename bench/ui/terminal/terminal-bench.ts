// Pushes 20 MB of terminal output through the page's bridge into the terminal pane
// (one tab, then four) the way the host sends it, 4 KiB per "terminal-output" event
// and one event per task, and measures the wall time until every widget has taken
// its output in and the longest main-thread task. The same bytes written straight
// into bare xterm.js widgets give the baseline. Then indexes a generated 3,000-file
// repository for the palette, each folder listed through the bridge from the server.

import { collectRepoFiles } from "../../../ui/src/views/palette/paletteModel";
import { quietListDir } from "../../../ui/src/views/palette/paletteCommands";
import { getState } from "../../../ui/src/store/store";
import { createXtermWidget } from "../../../ui/src/views/terminal/terminalWidget";
import { closeAllTerminals, drainTerminalViews, openTerminalTab, resetTerminalSessions } from "../../../ui/src/views/terminal/terminalSessions";

const TOTAL = 20 * 1024 * 1024;
const CHUNK = 4096;

type Handler = (payload: unknown) => void;
const listeners = new Map<string, Set<Handler>>();
let nextSession = 0;

// The shell's injected bridge: commands answered here, events delivered to listeners.
window.__DRAVELO_SHELL__ = true;
window.__DRAVELO__ = {
  async invoke(name: string, args: object) {
    const a = args as Record<string, unknown>;
    if (name === "terminal_spawn") return { sessionId: `bench-${++nextSession}` };
    if (name === "fs_list_dir") {
      const r = await fetch(`/list-dir?path=${encodeURIComponent(String(a.relativePath ?? ""))}`);
      if (!r.ok) throw await r.text();
      return r.json();
    }
    return null;
  },
  async listen(event: string, handler: Handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event)!.add(handler);
    return () => listeners.get(event)?.delete(handler);
  },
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

let longest = 0;
new PerformanceObserver((list) => {
  for (const e of list.getEntries()) longest = Math.max(longest, e.duration);
}).observe({ type: "longtask", buffered: false });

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
  area.innerHTML = "";
  getState().setShowTerminal(true);
  getState().setTerminalSessions([]);
  for (let i = 0; i < tabs; i++) await openTerminalTab(area);
  const ids = getState().terminalSessions.map((t) => t.id);
  longest = 0;
  const t0 = performance.now();
  const emit = (sessionId: string, data: string) => {
    for (const h of listeners.get("terminal-output") ?? []) h({ sessionId, data });
  };
  await pushOutput(ids, emit);
  await drainTerminalViews();
  const ms = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 100));
  const result = { ms, longest };
  closeAllTerminals();
  return result;
}

async function bareRun(tabs: number): Promise<{ ms: number; longest: number }> {
  const area = document.getElementById("area")!;
  area.innerHTML = "";
  // Made like the pane's tabs: opened and fitted while shown, then all but the last hidden.
  const elements: HTMLElement[] = [];
  const widgets = Array.from({ length: tabs }, () => {
    const el = document.createElement("div");
    el.style.cssText = "position:absolute;inset:0";
    area.appendChild(el);
    elements.push(el);
    const w = createXtermWidget();
    w.open(el);
    w.fit();
    return w;
  });
  elements.forEach((el, i) => (el.style.display = i === tabs - 1 ? "" : "none"));
  longest = 0;
  const t0 = performance.now();
  await pushOutput(widgets.map((_, i) => String(i)), (id, data) => widgets[Number(id)].write(data));
  await Promise.all(widgets.map((w) => w.drain()));
  const ms = performance.now() - t0;
  await new Promise((r) => setTimeout(r, 100));
  const result = { ms, longest };
  for (const w of widgets) w.dispose();
  return result;
}

async function main() {
  const results: Array<Record<string, unknown>> = [];
  await bareRun(1); // warm-up, not reported
  for (const tabs of [1, 4]) {
    const bare = await bareRun(tabs);
    const pane = await paneRun(tabs);
    results.push({ label: `terminal 20 MB into ${tabs} tab${tabs > 1 ? "s" : ""}`, pane, bare });
  }
  const repo = "/bench-repo";
  getState().setActiveRepo(repo);
  let calls = 0;
  const list = quietListDir(repo);
  const t0 = performance.now();
  const files = await collectRepoFiles((rel) => {
    calls++;
    return list(rel);
  });
  results.push({ label: "palette index of a 3,000-file repository", ms: performance.now() - t0, files: files.length, calls });
  await fetch("/result", { method: "POST", body: JSON.stringify({ results, userAgent: navigator.userAgent }) });
}

main().catch((e) => fetch("/result", { method: "POST", body: JSON.stringify({ error: String(e?.stack ?? e) }) }));
