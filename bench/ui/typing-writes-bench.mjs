// Typing in the real window while files of the repository are rewritten outside the
// app every 500 ms (an editor saving, a build writing), with a diff of about 5,000
// lines selected in the Changes view. Two files are saved each time: another file of
// the repository, and the one whose diff is on screen. Two kinds of save of the shown
// file are timed: one line of its first hunk (drawn on screen) changed, as an
// editor's autosave would; and one more line added at its top, as an editor adding
// an import does, which moves every later hunk's line numbers by one. Every change
// made outside makes the window read the status again and the selected diff with
// it; the diff on screen follows by what changed, which should not cost the keys
// typed meanwhile, and after each round a save made after its last key must show in
// the diff drawn.
// The commit summary's key-to-paint latency (timed as in typing-bench.mjs) is
// measured in rounds that alternate with the same typing in the same window while
// nothing is written, the peer. Each round types for 15 s without a pause, about
// thirty saves, far longer than any wait for a pause in the typing could last, so
// whatever drawing the saves cost while the keys are typed is counted. Beside it:
// the frames of more than 50 ms per second of typing, and the window's CPU time
// per key, in each.
// Goal, for each kind of save: p95 with the writes at most 24 ms or twice the quiet
// p95, whichever is larger.
//   node typing-writes-bench.mjs <repository> [rounds]
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, loadavg } from "node:os";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";
import { HARNESS, KEY_GAP_MS, latencies, percentile, stampOffset, typeInto, windowCpuMs, xdotool } from "./typing-harness.mjs";

const repo = resolve(process.argv[2]);
const ROUNDS = Number(process.argv[3] ?? 3);
const WRITE_EVERY_MS = 500;
// The files rewritten outside: a tracked file other than the one whose diff is shown,
// and that one, changed at every save in one of two ways.
const WRITTEN = "notes/note1.txt";
const SELECTED = "src/grid.ts";
const SAVED_LINE = 20;
const SAVES = {
  // One line inside its first hunk changes: the other hunks stay as they were.
  writes: {
    edit: (lines, n) => lines.map((l, i) => (i === SAVED_LINE ? l.replace(/label: "[^"]*"/, `label: "Row ${SAVED_LINE} (saved ${n})"`) : l)),
    shown: "(saved ",
    // The number of the latest save the drawn diff shows.
    drawn: String.raw`Math.max(0, ...[...text.matchAll(/\(saved (\d+)\)/g)].map((m) => Number(m[1])))`,
  },
  // One more line at its top each time: the first hunk grows by it and every later
  // hunk's lines move down by one, their text unchanged.
  shifts: {
    edit: (lines, n) => [...Array.from({ length: n }, (_, i) => `import { step${i + 1} } from "./steps/step${i + 1}";`), ...lines],
    shown: "import { step",
    drawn: String.raw`Math.max(0, ...[...text.matchAll(/import \{ step(\d+) \}/g)].map((m) => Number(m[1])))`,
  },
};
// Typed without a pause for TYPING_MS, KEY_GAP_MS apart.
const TYPING_MS = 15_000;
const PHRASE = "Tidy the row table and fix the header typo before the release; keep the grid in step. ";
const TEXT = PHRASE.repeat(Math.ceil(TYPING_MS / KEY_GAP_MS / PHRASE.length)).slice(0, TYPING_MS / KEY_GAP_MS);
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
 * would, the shown one by `edit` of its lines and the number of the save. Answers
 * `stop`, which puts the shown file back as it was, and `saves`, how many were made.
 */
function startWriter(edit) {
  const shown = join(repo, SELECTED);
  const original = readFileSync(shown, "utf8");
  const lines = original.split("\n");
  let n = 0;
  const write = () => {
    n++;
    writeFileSync(join(repo, WRITTEN), `saved ${n} at ${Date.now()}\n`);
    writeFileSync(shown, edit(lines, n).join("\n"));
  };
  write();
  const timer = setInterval(write, WRITE_EVERY_MS);
  const stop = () => {
    clearInterval(timer);
    writeFileSync(shown, original);
  };
  return { stop, saves: () => n };
}

async function main() {
  const home = makeHome();
  writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
  const app = await App.start({ home });
  const driver = app.driver;
  const js = (script, ...args) => driver.executeScript(script, ...args);
  let writer = null;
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

    const newSide = () => ({ records: [], lat: [], long: 0, ms: 0, cpu: 0, wrong: 0, saves: 0 });
    const sides = { quiet: newSide(), writes: newSide(), shifts: newSide() };
    const runRound = async (side) => {
      await js(FRAMES_START);
      const savesBefore = writer?.saves() ?? 0;
      const got = await typeInto(app, windowId, "#commit-summary", TEXT, { cpuMs: () => windowCpuMs() });
      sides[side].saves += (writer?.saves() ?? 0) - savesBefore;
      const frames = await js(FRAMES_STOP);
      const into = sides[side];
      into.records.push(got.records);
      into.long += frames.long;
      into.ms += frames.ms;
      into.cpu += got.cpu;
      if (got.value !== TEXT) into.wrong++;
    };
    const orders = [
      ["quiet", "writes", "shifts"],
      ["shifts", "quiet", "writes"],
      ["writes", "shifts", "quiet"],
    ];
    for (let round = 0; round < ROUNDS; round++) {
      // Rotate which goes first, so none always types into a fresher page.
      for (const side of orders[round % orders.length]) {
        const save = SAVES[side];
        if (save) {
          writer = startWriter(save.edit);
          // The first write changes the status (the other file shows as modified) and
          // the diff on screen; the rounds measure the saves after it.
          await waitUntil("the rewritten file to show", () =>
            js(`return [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].some((x) => x.textContent === arguments[0])`, WRITTEN), 15_000);
          await waitUntil("the save to show in the diff", () =>
            js(`return document.querySelector('[data-testid="hunk-list"]').textContent.includes(arguments[0])`, save.shown), 15_000);
        }
        await runRound(side);
        if (save) {
          // The diff drawn follows the saves once the typing pauses: a save made after
          // the last key shows within a few seconds.
          const last = writer.saves();
          await waitUntil("a save after the typing to show in the diff", () =>
            js(`const text = document.querySelector('[data-testid="hunk-list"]').textContent; return ${save.drawn} >= arguments[0];`, last), 15_000);
          writer.stop();
          writer = null;
          await sleep(SETTLE_MS);
        }
      }
    }
    // One clock offset for the whole run, as in typing-bench.mjs.
    const offset = stampOffset(Object.values(sides).flatMap((x) => x.records.flat()));
    for (const side of Object.values(sides)) for (const records of side.records) side.lat.push(...latencies(records, offset));

    const fmt = (xs) => `p95 ${percentile(xs, 95).toFixed(1)} ms, median ${percentile(xs, 50).toFixed(1)} ms`;
    const quiet = percentile(sides.quiet.lat, 95);
    const goal = Math.max(GOAL_FLOOR_MS, 2 * quiet);
    const cases = [
      ["writes", `the shown ${SELECTED} with one line of its first hunk changed`],
      ["shifts", `the shown ${SELECTED} with one more line at its top (every later hunk's line numbers move)`],
    ];
    for (const [name, what] of cases) {
      const lost = sides[name].wrong + sides.quiet.wrong;
      report(
        `commit summary with ${WRITTEN} and ${what} rewritten outside every ${WRITE_EVERY_MS} ms (${diffLines}-line diff in ${hunks} hunks on screen): ` +
          `key to paint ${fmt(sides[name].lat)} over ${sides[name].lat.length} keys; same run, no outside writes: ${fmt(sides.quiet.lat)}` +
          (lost > 0 ? `; ${lost} round(s) not as typed` : ""),
        `p95 at most ${GOAL_FLOOR_MS} ms or 2 × the quiet p95, here ${goal.toFixed(1)} ms; every key as typed`,
        percentile(sides[name].lat, 95) <= goal && lost === 0,
      );
    }
    const perSecond = (x) => `${((x.long * 1000) / Math.max(x.ms, 1)).toFixed(2)}`;
    const perKey = (x) => `${(x.cpu / Math.max(x.lat.length, 1)).toFixed(1)} ms`;
    console.log(
      `frames over 50 ms per second of typing: ${perSecond(sides.writes)} with a line changed, ${perSecond(sides.shifts)} with the lines moved, ` +
        `${perSecond(sides.quiet)} without; saves made while the keys were typed: ${sides.writes.saves} with a line changed, ` +
        `${sides.shifts.saves} with the lines moved; CPU time of the window's processes per key: ${perKey(sides.writes)} with a line changed, ` +
        `${perKey(sides.shifts)} with the lines moved, ${perKey(sides.quiet)} without (${ROUNDS} rounds of ${TEXT.length} keys ${KEY_GAP_MS} ms apart each)`,
    );
  } finally {
    writer?.stop();
    await app.quit();
  }
}

await main();
