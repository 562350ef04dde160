// What the typing benchmarks share: real key presses through the X server, the page's
// record of each key from its keydown to the frame that shows it, and the figures
// drawn from those records (see typing-bench.mjs for how a key is timed and why).
import { execFile, execFileSync } from "node:child_process";
import { promisify } from "node:util";
import { readdirSync, readFileSync } from "node:fs";
import { waitUntil } from "../../tests/e2e/lib/app.mjs";
import { page } from "../../tests/e2e/fakes/window.mjs";

export const KEY_GAP_MS = 30;
// xdotool's --delay is split between a key's press and its release, but only the
// first half is waited for: keys typed with --delay 30 come about 17 ms apart. Twice
// the gap, less the few ms xdotool itself takes per key, brings them KEY_GAP_MS apart
// (the median gap as the keys reached the window is printed).
export const XDOTOOL_DELAY_MS = 2 * KEY_GAP_MS - 4;

export const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 60_000 }).trim();
const runFile = promisify(execFile);

export const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};

// Records, per key typed into the watched field, when its keydown was raised and
// when the frame that shows the field's new value had been painted.
export const HARNESS = `
  if (!window.__typing) {
    const state = { watched: null, records: [] };
    document.addEventListener("keydown", (e) => {
      // Only keys that type a character (not Shift and the like).
      if (e.target !== state.watched || e.key.length !== 1 || e.ctrlKey) return;
      state.records.push({ key: e.key, stamp: e.timeStamp, handled: performance.now(), painted: null, value: null });
    }, true);
    document.addEventListener("input", (e) => {
      if (e.target !== state.watched) return;
      const rec = state.records[state.records.length - 1];
      if (!rec || rec.value !== null) return;
      rec.value = e.target.value;
      requestAnimationFrame(() => setTimeout(() => { rec.painted = performance.now(); }, 0));
    }, true);
    window.__typing = state;
  }
  let peer = document.getElementById("bench-peer");
  if (!peer) {
    peer = document.createElement("input");
    peer.id = "bench-peer";
    peer.setAttribute("aria-label", "bench peer");
    peer.style.cssText = "position:fixed;right:8px;top:8px;z-index:9999;width:240px;font-size:14px";
    document.body.appendChild(peer);
  }`;

// Resolves once ten frames in a row came within 25 ms of each other (or after 10 s).
export const QUIET = `
  const done = arguments[arguments.length - 1];
  const end = performance.now() + 10000;
  let last = performance.now();
  let calm = 0;
  const tick = (now) => {
    calm = now - last < 25 ? calm + 1 : 0;
    last = now;
    if (calm >= 10 || now > end) done(calm >= 10);
    else requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

/**
 * Key-to-paint latency of each painted key, from its keydown's time stamp brought
 * to the page's clock with the run's offset, or from the moment the page saw it if
 * that was earlier.
 */
export const latencies = (records, offset) =>
  records.filter((r) => r.painted !== null).map((r) => r.painted - (r.stamp > 0 ? Math.min(r.stamp - offset, r.handled) : r.handled));

/**
 * The engine's constant offset between a keydown's X server time stamp and the
 * page's clock: the largest (stamp - moment handled) seen in the run.
 */
export const stampOffset = (records) => Math.max(0, ...records.filter((r) => r.stamp > 0).map((r) => r.stamp - r.handled));

/**
 * Types `text` into the page's element with real key events, KEY_GAP_MS apart, and
 * answers the page's records, the field's value and the CPU time `cpuMs()` counted
 * meanwhile. With `emptyPage` everything of the app is hidden while the keys are
 * typed: a bare input on an empty page in the same window, the floor of the window.
 */
export async function typeInto(app, windowId, selector, text, { emptyPage = false, cpuMs = () => 0 } = {}) {
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  await js(`document.getElementById("root").style.display = arguments[0] ? "none" : "";`, emptyPage);
  xdotool("windowfocus", "--sync", windowId);
  // Focus and empty the field from the page, the way the end-to-end tests fill
  // fields (the view hears it as typing). Not with WebDriver's key actions, nor
  // with keys at all: under WebDriver the engine makes the first key typed after
  // an edit of a field wait 15-20 ms (a bare WebKitGTK view driven the same way:
  // 17-20 ms, against 3-6 ms for the same view not driven), a cost of the driving
  // that no user pays and the peers here, never driven, do not pay either.
  await js(`document.querySelector(arguments[0]).focus();`, selector);
  await page(app).fill(selector, "");
  await waitUntil("the field to empty", () => js(`return document.querySelector(arguments[0]).value === ""`, selector), 10_000);
  // Start from a quiet page: what focusing and emptying the field set off (a list
  // drawn again) is not part of typing.
  await app.driver.executeAsyncScript(QUIET);
  await js(`window.__typing.watched = document.querySelector(arguments[0]); window.__typing.records = [];`, selector);
  // Real key presses through the X server, KEY_GAP_MS apart whether or not the page
  // has handled the previous one (the driver's own key actions wait for each). Typed
  // by a child this script waits for without blocking, so that whatever else it does
  // meanwhile (files rewritten on a timer) goes on while the keys are typed.
  const cpuBefore = cpuMs();
  await runFile("xdotool", ["type", "--delay", String(XDOTOOL_DELAY_MS), "--", text], { timeout: 120_000 });
  // Wait for every key to be drawn; a key that never arrives ends the wait once
  // nothing has come in for a few seconds.
  let seen = -1;
  let quietSince = Date.now();
  await waitUntil("the typed keys to be drawn", async () => {
    const [count, painted] = await js(`const r = window.__typing.records; return [r.length, r.every((x) => x.painted !== null)];`);
    if (count !== seen) {
      seen = count;
      quietSince = Date.now();
    }
    return painted && (count >= text.length || Date.now() - quietSince > 5_000);
  }, 300_000);
  const cpu = cpuMs() - cpuBefore;
  await js(`return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 0))))`);
  const got = await js(
    `const s = window.__typing; const field = document.querySelector(arguments[0]);
     return { records: s.records.map((r) => ({ ...r })), value: field.value };`,
    selector,
  );
  if (emptyPage) await js(`document.getElementById("root").style.display = "";`);
  return { ...got, cpu };
}

/**
 * CPU time in ms used so far by the window's processes (the program and its web
 * processes, everything below this script but the WebDriver client). Unlike the
 * latency it hardly depends on how busy the rest of the machine is. The processes of
 * the peers started outside the app (`peerPids` and what they start) are not the
 * window's; with `peer`, the CPU time of that peer's processes is answered instead.
 */
export function windowCpuMs(peerPids = new Set(), peer = null) {
  const procs = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const fields = stat.slice(close + 2).split(" ");
      // utime and stime, in clock ticks of 10 ms.
      procs.push({ pid: Number(entry), ppid: Number(fields[1]), name: stat.slice(stat.indexOf("(") + 1, close), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended while being read.
    }
  }
  const below = new Set([process.pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of procs)
      if (!below.has(p.pid) && below.has(p.ppid)) {
        below.add(p.pid);
        grew = true;
      }
  }
  // A peer's processes (it and its web process), which are not the window's.
  const peerOf = new Map();
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of procs) {
      const owner = peerPids.has(p.pid) ? p.pid : peerOf.get(p.ppid);
      if (owner !== undefined && peerOf.get(p.pid) !== owner) {
        peerOf.set(p.pid, owner);
        grew = true;
      }
    }
  }
  // With `peer`: the CPU time of that peer's processes, else of the window's.
  const counted = (p) =>
    peer ? peerOf.get(p.pid) === peer.pid : p.pid !== process.pid && below.has(p.pid) && p.name !== "WebKitWebDriver" && !peerOf.has(p.pid);
  return procs.filter(counted).reduce((sum, p) => sum + p.ticks * 10, 0);
}
