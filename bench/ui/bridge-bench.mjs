// Large answers over the bridge, in the real window (WebKitGTK through
// WebKitWebDriver): "git:diff" of a 1.4 MB and a 20 MB patch asked from the
// page, from the call until the page holds the answer, against raw `git diff`
// of the same file in the same repository run from this process, the two
// taken in turn so that both see the same machine load.
//   node bridge-bench.mjs <repository> [runs]
import { execFileSync } from "node:child_process";
import { cpus, loadavg, totalmem } from "node:os";
import { App, makeHome, writeRepos, writeSettings } from "../../tests/e2e/lib/app.mjs";

const repo = process.argv[2];
const RUNS = Number(process.argv[3] ?? 15);
const GOAL = 1.15;
const gitEnv = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// What running any program costs this process, apart from what the program
// does: part of every raw git figure below.
function bareStart() {
  const t0 = process.hrtime.bigint();
  execFileSync("true", [], { maxBuffer: 1 << 30 });
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

function rawDiff(file) {
  const t0 = process.hrtime.bigint();
  const out = execFileSync("git", ["diff", "--", file], { cwd: repo, env: gitEnv, maxBuffer: 1 << 30 });
  return { ms: Number(process.hrtime.bigint() - t0) / 1e6, bytes: out.length };
}

const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
writeRepos(home, [repo]);
const app = await App.start({ home });
try {
  const engine = await app.driver.executeScript("return navigator.userAgent");
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${engine}`);
  console.log(
    `load average at the start: ${loadavg()
      .map((x) => x.toFixed(2))
      .join(", ")}`,
  );
  const inWindow = (file) =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const t0 = performance.now();
       window.__DRAVELO__.invoke("git_diff", { path: arguments[0], file: arguments[1], kind: "unstaged" }).then(
         (v) => done({ ms: performance.now() - t0, chars: v.patch.length, truncated: v.truncated ?? null }),
         (e) => done({ error: String(e) }));`,
      repo,
      file,
    );
  // The floor: the same page-side timing of a test command that answers an
  // already prepared patch-like text (handed over verbatim, as the diff
  // commands do), so only the bridge itself is measured.
  const floor = (bytes) =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const t0 = performance.now();
       window.__DRAVELO__.invoke("test_large_answer", { bytes: arguments[0], verbatim: true }).then(
         (v) => done({ ms: performance.now() - t0, chars: v.patch.length }),
         (e) => done({ error: String(e) }));`,
      bytes,
    );
  // The bridge alone for as much text as the page gets of each patch: the 1.4 MB
  // patch whole, the first 2 MB of the 20 MB one.
  const aloneBest = new Map();
  for (const [label, bytes] of [
    ["1.4 MB", 1_400_000],
    ["2 MB", 2 << 20],
  ]) {
    const warm = await floor(bytes);
    if (warm.error) throw new Error(warm.error);
    rawDiff("medium.txt");
    const floorMs = [];
    const rawMs = [];
    for (let i = 0; i < RUNS; i++) {
      floorMs.push((await floor(bytes)).ms);
      rawMs.push(rawDiff("medium.txt").ms);
    }
    const best = (xs) => Math.min(...xs);
    aloneBest.set(label, best(floorMs));
    console.log(
      `bridge alone, a prepared ${label} answer: best ${best(floorMs).toFixed(1)} ms (median ${median(floorMs).toFixed(1)}), ` +
        `raw git diff of the 1.4 MB patch best ${best(rawMs).toFixed(1)} ms; ` +
        `${((100 * best(floorMs)) / best(rawMs)).toFixed(0)}% of raw git's time`,
    );
  }
  for (const [label, file, carried] of [
    ["1.4 MB", "medium.txt", "1.4 MB"],
    ["20 MB", "large.txt", "2 MB"],
  ]) {
    // One of each first, unmeasured: Git's and the page's caches warm up.
    const warm = await inWindow(file);
    if (warm.error) throw new Error(warm.error);
    const raw = rawDiff(file);
    const windowMs = [];
    const rawMs = [];
    const startMs = [];
    for (let i = 0; i < RUNS; i++) {
      const w = await inWindow(file);
      if (w.error) throw new Error(w.error);
      windowMs.push(w.ms);
      rawMs.push(rawDiff(file).ms);
      startMs.push(bareStart());
    }
    const best = (xs) => Math.min(...xs);
    const ratio = best(windowMs) / best(rawMs);
    // The floor of the window's path: Git's own run, then the bridge carrying what the
    // page gets (the prepared answer of that size, with no Git run). Where it lies above
    // the goal, the figure is judged against the floor instead.
    const floorMs = best(rawMs) + aloneBest.get(carried);
    const floorRatio = floorMs / best(rawMs);
    const met = ratio <= GOAL || (floorRatio > GOAL && best(windowMs) <= floorMs);
    // What the page got, in characters of its text (the patch is mostly ASCII).
    const shown = warm.truncated
      ? `; the page got the first ${warm.truncated.shownLines} of ${warm.truncated.totalLines} lines, ` +
        `${(warm.chars / 1e6).toFixed(2)} M characters, while Git still wrote and the host counted all of it`
      : "; the page got the whole patch";
    console.log(
      `git:diff of a ${label} patch (${(raw.bytes / 1e6).toFixed(2)} MB${shown}): window best ${best(windowMs).toFixed(1)} ms ` +
        `(median ${median(windowMs).toFixed(1)}), raw git diff best ${best(rawMs).toFixed(1)} ms (median ${median(rawMs).toFixed(1)}) ` +
        `over ${RUNS} runs each (of which starting a program from here costs ${best(startMs).toFixed(1)} ms); ` +
        `ratio of the best ${ratio.toFixed(2)}; floor (raw git's best + the bridge alone carrying a prepared ${carried} ` +
        `answer, best ${aloneBest.get(carried).toFixed(1)} ms) ${floorMs.toFixed(1)} ms, ${floorRatio.toFixed(2)}x raw git, ` +
        `window ${(best(windowMs) / floorMs).toFixed(2)}x the floor ` +
        `(goal ≤ ${GOAL}x raw git, or the floor where that lies above it) — ${met ? "goal met" : "goal missed"}`,
    );
  }
} finally {
  await app.quit();
}
