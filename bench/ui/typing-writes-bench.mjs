// Typing in the real window while files of the repository are rewritten outside the
// app every 500 ms (an editor saving, a build writing), with a diff of about 5,000
// lines selected in the Changes view. Two files are saved each time: another file of
// the repository, and the one whose diff is on screen, with one line of its first
// hunk (drawn on screen) changed, as an editor's autosave would. Every change made
// outside makes the window read the status again and the selected diff with it; the
// diff on screen follows by what changed, which should not cost the keys typed meanwhile.
// The commit summary's key-to-paint latency (timed as in typing-bench.mjs) is
// measured in rounds that alternate with the same typing in the same window while
// nothing is written, the peer. Beside it: the frames of more than 50 ms per second
// of typing, and the window's CPU time per key, in both.
// Goal: p95 with the writes at most 24 ms or twice the quiet p95, whichever is larger.
//   node typing-writes-bench.mjs <repository> [rounds]
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";
import { HARNESS, KEY_GAP_MS, latencies, percentile, stampOffset, typeInto, windowCpuMs, xdotool } from "./typing-harness.mjs";

const repo = resolve(process.argv[2]);
const ROUNDS = Number(process.argv[3] ?? 6);
const WRITE_EVERY_MS = 500;
// The files rewritten outside: a tracked file other than the one whose diff is shown,
// and that one, one of whose lines (inside its first hunk) changes at every save.
const WRITTEN = "notes/note1.txt";
const SELECTED = "src/grid.ts";
const SAVED_LINE = 20;
const TEXT = "Tidy the row table and fix the header typo before the release; keep the grid in step";
// After the last write the host reports the change at most 1.5 s later and the window
// reads the status 1.2 s after that: once this has passed nothing more comes.
const SETTLE_MS = 3_500;
const GOAL_FLOOR_MS = 24;


// Counts the page's frames while typing: the gaps between animation frames.
const FRAMES_START = `
  const f = (window.__frames = { on: true, long: 0, start: performance.now(), end: 0 });
  let last = performance.now();
  const tick = (now) => {
    if (now - last > 50) f.long++;
    last = now;
    if (f.on) requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;
const FRAMES_STOP = `const f = window.__frames; f.on = false; f.end = performance.now(); return { long: f.long, ms: f.end - f.start };`;

/**
 * Rewrites both files every WRITE_EVERY_MS with new content, as an editor saving
 * would; stopping puts the shown file back as it was.
 */
function startWriter() {
  const shown = join(repo, SELECTED);
  const original = readFileSync(shown, "utf8");
  const lines = original.split("\n");
  let n = 0;
  const write = () => {
    n++;
    writeFileSync(join(repo, WRITTEN), `saved ${n} at ${Date.now()}\n`);
    const edited = [...lines];
    edited[SAVED_LINE] = edited[SAVED_LINE].replace(/label: "[^"]*"/, `label: "Row ${SAVED_LINE} (saved ${n})"`);
    writeFileSync(shown, edited.join("\n"));
  };
  write();
  const timer = setInterval(write, WRITE_EVERY_MS);
  return () => {
    clearInterval(timer);
    writeFileSync(shown, original);
  };
}

async function main() {
  const home = makeHome();
  writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
  const app = await App.start({ home });
  const driver = app.driver;
  const js = (script, ...args) => driver.executeScript(script, ...args);
  let stopWriter = null;
  try {
    await driver.manage().window().setRect({ width: 1280, height: 800 });
    console.log(`load average at the start: ${loadavg()[0].toFixed(1)} on ${cpus().length} CPUs`);
    await app.openRepo(repo);
    const windowId = xdotool("search", "--sync", "--onlyvisible", "--name", `^${await driver.getTitle()}$`).split("\n")[0];
    await waitUntil("the Changes tab", () =>
      js(`const b = [...document.querySelector("header").querySelectorAll("button")].find((x) => x.textContent.trim() === "Changes"); if (b) b.click(); return !!b;`), 10_000);
    await waitUntil("the selected file", () =>
      js(`const b = [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].find((x) => x.textContent === arguments[0]); if (b) b.click(); return !!b;`, SELECTED), 15_000);
    const hunks = await waitUntil("the file's diff", () =>
      js(`const list = document.querySelector('[data-testid="hunk-list"]');
          return list && list.querySelector(".dravelo-diff") ? list.querySelectorAll("article").length : 0;`), 30_000);
    const diff = await app.invoke("git_diff", { path: repo, file: SELECTED, kind: "unstaged", ignoreWhitespace: false });
    const diffLines = diff.ok ? diff.value.patch.split("\n").length - 1 : 0;
    await js(HARNESS);

    const sides = { writes: { records: [], lat: [], long: 0, ms: 0, cpu: 0, wrong: 0 }, quiet: { records: [], lat: [], long: 0, ms: 0, cpu: 0, wrong: 0 } };
    const runRound = async (side) => {
      await js(FRAMES_START);
      const got = await typeInto(app, windowId, "#commit-summary", TEXT, { cpuMs: () => windowCpuMs() });
      const frames = await js(FRAMES_STOP);
      const into = sides[side];
      into.records.push(got.records);
      into.long += frames.long;
      into.ms += frames.ms;
      into.cpu += got.cpu;
      if (got.value !== TEXT) into.wrong++;
    };
    for (let round = 0; round < ROUNDS; round++) {
      // Alternate which goes first, so neither always types into a fresher page.
      for (const side of round % 2 === 0 ? ["quiet", "writes"] : ["writes", "quiet"]) {
        if (side === "writes") {
          stopWriter = startWriter();
          // The first write changes the status (the other file shows as modified) and
          // the diff on screen; the rounds measure the saves after it, each of which
          // changes one line of the diff.
          await waitUntil("the rewritten file to show", () =>
            js(`return [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].some((x) => x.textContent === arguments[0])`, WRITTEN), 15_000);
          await waitUntil("the save to show in the diff", () =>
            js(`return document.querySelector('[data-testid="hunk-list"]').textContent.includes("(saved ")`), 15_000);
        }
        await runRound(side);
        if (side === "writes") {
          stopWriter();
          stopWriter = null;
          await sleep(SETTLE_MS);
        }
      }
    }
    // One clock offset for the whole run, as in typing-bench.mjs.
    const offset = stampOffset([...sides.writes.records, ...sides.quiet.records].flat());
    for (const side of Object.values(sides)) for (const records of side.records) side.lat.push(...latencies(records, offset));

    const fmt = (xs) => `p95 ${percentile(xs, 95).toFixed(1)} ms, median ${percentile(xs, 50).toFixed(1)} ms`;
    const writes = percentile(sides.writes.lat, 95);
    const quiet = percentile(sides.quiet.lat, 95);
    const goal = Math.max(GOAL_FLOOR_MS, 2 * quiet);
    const lost = sides.writes.wrong + sides.quiet.wrong;
    report(
      `commit summary with ${WRITTEN} and the shown ${SELECTED} rewritten outside every ${WRITE_EVERY_MS} ms (${diffLines}-line diff in ${hunks} hunks on screen): ` +
        `key to paint ${fmt(sides.writes.lat)} over ${sides.writes.lat.length} keys; same run, no outside writes: ${fmt(sides.quiet.lat)}` +
        (lost > 0 ? `; ${lost} round(s) not as typed` : ""),
      `p95 at most ${GOAL_FLOOR_MS} ms or 2 × the quiet p95, here ${goal.toFixed(1)} ms; every key as typed`,
      writes <= goal && lost === 0,
    );
    const perSecond = (x) => `${((x.long * 1000) / Math.max(x.ms, 1)).toFixed(2)}`;
    const perKey = (x) => `${(x.cpu / Math.max(x.lat.length, 1)).toFixed(1)} ms`;
    console.log(
      `frames over 50 ms per second of typing: ${perSecond(sides.writes)} with the writes, ${perSecond(sides.quiet)} without; ` +
        `CPU time of the window's processes per key: ${perKey(sides.writes)} with the writes, ${perKey(sides.quiet)} without ` +
        `(${ROUNDS} rounds of ${TEXT.length} keys ${KEY_GAP_MS} ms apart each)`,
    );
  } finally {
    stopWriter?.();
    await app.quit();
  }
}

await main();
