// Typing latency in the real window (WebKitGTK through WebKitWebDriver), with a
// diff of about 5,000 lines on screen:
//  - the commit summary of the Changes view, the unstaged file's diff shown;
//  - the History filter, the last commit's diff shown.
// Keys are real key presses typed through the X server (xdotool), 30 ms apart whether
// or not the page has handled the previous one, as a fast typist's are. The page
// times each key from its keydown (the event's own time stamp, taken when the key
// reached the window, so time spent queued behind a busy page counts) to the end of
// the first frame drawn after the field took the character (a task queued from that
// frame's requestAnimationFrame callback runs once the frame is painted; a timer, not
// a MessageChannel, whose every message goes through WebKit's network process and
// would add its own cost to each key). Beside
// each field the same text is typed into a bare <input> added to the same page, with
// the same diff on screen, and into that input with the rest of the app hidden (an
// empty page in the same window): the floor of the window itself. Two peers outside
// the app type the same text, each a small window of its own in the same X server
// (typing-native-peer.py): a bare WebKitGTK view with one <input> (the app's engine
// and settings without the app), timed inside its page as the app's page is; and a
// bare GTK 3 entry, timed the same way, from the key's X server time stamp to the end
// of the first frame painted after the entry took the character. If the bare view
// misses the goal too, the engine on this machine, not the app, sets the floor. The CPU time spent while
// the keys are typed is printed beside, per key, for all of them: a loaded machine
// stretches the latencies but hardly that.
// The page's keydown time stamp is the X server's, converted by the engine to the
// page's clock with a constant offset of its own (a few hundred ms on these
// machines); the offset is taken as the largest (stamp - moment handled) seen in the
// run, so a key's time queued before the page saw it counts, as for the native peer,
// give or take the quickest key's own queueing (about a millisecond).
// Goals: 95th percentile at most 16 ms; no key lost or reordered.
//   node typing-bench.mjs <repository> [rounds]
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { cpus, loadavg, totalmem } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { KEY_GAP_MS, HARNESS, latencies, percentile, stampOffset, typeInto as typeIntoPage, windowCpuMs, XDOTOOL_DELAY_MS, xdotool } from "./typing-harness.mjs";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const repo = resolve(process.argv[2]);
const ROUNDS = Number(process.argv[3] ?? 5);
const GOAL_MS = 16;
const SUMMARY_TEXT = "Fix typo in header and tidy the row table";
const FILTER_TEXT = "fix parser edge case 1";

const peerPids = new Set();

/**
 * Starts a peer outside the app ("gtk" or "webkit", see typing-native-peer.py);
 * answers {pid, title, send(line) -> next line of its output, end()}.
 */
async function startPeer(mode, title) {
  const child = spawn("/usr/bin/python3", [join(root, "bench/ui/typing-native-peer.py"), mode, title], { stdio: ["pipe", "pipe", "inherit"] });
  peerPids.add(child.pid);
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const next = async (what) => {
    const { value, done } = await lines.next();
    if (done) throw new Error(`the ${title} ended while waiting for ${what}`);
    return value;
  };
  const first = await next("its window");
  if (first !== "ready") throw new Error(`the ${title} said ${JSON.stringify(first)}`);
  return {
    pid: child.pid,
    title,
    send: (line) => {
      child.stdin.write(line + "\n");
      return next(line);
    },
    end: () => new Promise((done) => {
      child.on("exit", done);
      child.stdin.end("quit\n");
    }),
  };
}

async function main() {
  const home = makeHome();
  writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
  const app = await App.start({ home });
  const driver = app.driver;
  let windowId = "";
  let gtkPeer = null;
  let webkitPeer = null;
  const js = (script, ...args) => driver.executeScript(script, ...args);
  const clickTab = (label) =>
    waitUntil(`the ${label} tab`, () =>
      js(`const b = [...document.querySelector("header").querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;`, label), 10_000);

  /** Types `text` into the page's element (see typing-harness.mjs), counting the window's CPU time. */
  const typeInto = (selector, text, emptyPage = false) => typeIntoPage(app, windowId, selector, text, { emptyPage, cpuMs: () => windowCpuMs(peerPids) });

  /** Types `text` into a peer's field, as typeInto does into the page. */
  async function typeIntoPeer(native, text) {
    xdotool("windowfocus", "--sync", native.windowId);
    const cleared = await native.send("clear");
    if (cleared !== "cleared") throw new Error(`the ${native.title} said ${JSON.stringify(cleared)}`);
    const cpuBefore = windowCpuMs(peerPids, native);
    xdotool("type", "--delay", String(XDOTOOL_DELAY_MS), "--", text);
    // Wait for every key to be drawn, as for the page.
    let got;
    let seen = -1;
    let quietSince = Date.now();
    await waitUntil(`the typed keys to be drawn in the ${native.title}`, async () => {
      got = JSON.parse(await native.send("dump"));
      const count = got.records.length;
      if (count !== seen) {
        seen = count;
        quietSince = Date.now();
      }
      const drawn = got.records.every((r) => r.painted !== null) && count >= text.length;
      return drawn || Date.now() - quietSince > 5_000;
    }, 300_000);
    return { ...got, cpu: windowCpuMs(peerPids, native) - cpuBefore };
  }

  async function measure(name, selector, text) {
    const field = { lat: [], wrong: [], gaps: [], cpu: 0, keys: 0 };
    const peer = { lat: [], wrong: [], cpu: 0, keys: 0 };
    const empty = { lat: [], wrong: [], cpu: 0, keys: 0 };
    const webkit = { lat: [], wrong: [], cpu: 0, keys: 0 };
    const gtk = { lat: [], wrong: [], cpu: 0, keys: 0 };
    const sides = [
      [field, selector, false],
      [peer, "#bench-peer", false],
      [empty, "#bench-peer", true],
      [webkit, null, false],
      [gtk, null, false],
    ];
    const rounds = [];
    const webkitRecords = [];
    for (let round = 0; round < ROUNDS; round++) {
      // Rotate which goes first, so none always types into a fresher page.
      const order = [...sides.slice(round % sides.length), ...sides.slice(0, round % sides.length)];
      for (const [into, sel, emptyPage] of order) {
        const got =
          into === gtk ? await typeIntoPeer(gtkPeer, text) : into === webkit ? await typeIntoPeer(webkitPeer, text) : await typeInto(sel, text, emptyPage);
        rounds.push({ into, got });
        if (into === gtk) into.lat.push(...latencies(got.records, 0));
        if (into === webkit) webkitRecords.push(...got.records);
        into.cpu += got.cpu;
        into.keys += got.records.length;
        if (got.value !== text) into.wrong.push(got.value);
        if (into === field) {
          const h = got.records.map((r) => r.stamp);
          for (let i = 1; i < h.length; i++) field.gaps.push(h[i] - h[i - 1]);
        }
      }
    }
    // The page's stamp offset is the engine's and the same all run long (the bare
    // WebKitGTK view, another page in another process, has its own); the native
    // entry's stamps are on its own clock already.
    const app = (r) => r.into !== gtk && r.into !== webkit;
    const offset = stampOffset(rounds.filter(app).flatMap((r) => r.got.records));
    for (const { into, got } of rounds.filter(app)) into.lat.push(...latencies(got.records, offset));
    webkit.lat.push(...latencies(webkitRecords, stampOffset(webkitRecords)));
    const fmt = (xs) => `p95 ${percentile(xs, 95).toFixed(1)} ms, median ${percentile(xs, 50).toFixed(1)} ms`;
    const p95 = percentile(field.lat, 95);
    console.log(
      `${name}: key to paint ${fmt(field.lat)} over ${field.lat.length} keys; ` +
        `bare input on the same page: ${fmt(peer.lat)}; bare input on an empty page: ${fmt(empty.lat)}; ` +
        `bare WebKitGTK view: ${fmt(webkit.lat)}; native GTK entry: ${fmt(gtk.lat)} (goal ${GOAL_MS} ms): ${p95 <= GOAL_MS ? "goal met" : "goal missed"}`,
    );
    const perKey = (x) => `${(x.cpu / Math.max(x.keys, 1)).toFixed(1)} ms`;
    console.log(
      `${name}: CPU time of the window's processes per key, while typing: ${perKey(field)}; ` +
        `bare input on the same page: ${perKey(peer)}; bare input on an empty page: ${perKey(empty)}; ` +
        `bare WebKitGTK view (its own processes): ${perKey(webkit)}; native GTK entry (its own process): ${perKey(gtk)}`,
    );
    const asTyped = (x) => (x.wrong.length === 0 ? "all as typed" : `${x.wrong.length} wrong, e.g. ${JSON.stringify(x.wrong[0])}`);
    console.log(
      `${name}: ${ROUNDS} × ${text.length} keys ${KEY_GAP_MS} ms apart (median ${percentile(field.gaps, 50).toFixed(0)} ms as they reached the window): ` +
        `${asTyped(field)}; bare input: ${asTyped(peer)}; bare WebKitGTK view: ${asTyped(webkit)}; native GTK entry: ${asTyped(gtk)} ` +
        `(goal: no key lost or reordered): ` +
        `${field.wrong.length === 0 ? "goal met" : "goal missed"}`,
    );
  }

  try {
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    const engine = await js("return navigator.userAgent");
    console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${engine}`);
    // Latency is time on the clock: a loaded machine slows the bare input as much.
    console.log(`load average at the start: ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
    await app.openRepo(repo);
    const title = await driver.getTitle();
    windowId = xdotool("search", "--sync", "--onlyvisible", "--name", `^${title}$`).split("\n")[0];
    // The peers outside the app, each a small window of its own in a corner.
    gtkPeer = await startPeer("gtk", "native GTK entry");
    webkitPeer = await startPeer("webkit", "bare WebKitGTK view");
    for (const p of [gtkPeer, webkitPeer]) p.windowId = xdotool("search", "--sync", "--onlyvisible", "--name", `^${p.title}$`).split("\n")[0];

    // The Changes view with the unstaged 5,000-line diff.
    await clickTab("Changes");
    await waitUntil("the unstaged file", () =>
      js(`const b = [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].find((x) => x.textContent === "src/grid.ts"); if (b) b.click(); return !!b;`), 15_000);
    const diffLines = await waitUntil("the file's diff", () =>
      js(`const list = document.querySelector('[data-testid="hunk-list"]');
          return list && list.querySelector(".dravelo-diff") ? list.querySelectorAll("article").length : 0;`), 30_000);
    const patchLines = await app.invoke("git_diff", { path: repo, file: "src/grid.ts", kind: "unstaged", ignoreWhitespace: false });
    const shownLines = patchLines.ok ? patchLines.value.patch.split("\n").length - 1 : 0;
    await js(HARNESS);
    await measure(`commit summary (${shownLines}-line diff in ${diffLines} hunks on screen)`, "#commit-summary", SUMMARY_TEXT);

    // The History view with the last commit's diff.
    await clickTab("History");
    await waitUntil("the newest commit", () =>
      js(`const row = document.querySelector('[aria-label="Commits"] [data-sha]'); if (row) row.click(); return !!row;`), 15_000);
    await waitUntil("the commit's diff", () => js(`return !!document.querySelector('[data-testid="commit-diff"] .dravelo-diff')`), 30_000);
    const sha = await js(`return document.querySelector('[aria-label="Commits"] [data-sha]').getAttribute("data-sha")`);
    const show = await app.invoke("git_show", { path: repo, sha });
    const commitLines = show.ok ? show.value.patch.split("\n").length - 1 : 0;
    await js(HARNESS);
    await measure(`History filter (${commitLines}-line commit diff on screen)`, 'input[aria-label="Filter commits"]', FILTER_TEXT);
  } finally {
    await gtkPeer?.end();
    await webkitPeer?.end();
    await app.quit();
  }
}

await main();
