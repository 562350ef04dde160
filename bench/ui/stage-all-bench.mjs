// Stage all in the real window on 100,000 changed rows: from the click until the
// lists show every row staged, against raw `git add -A` followed by the status
// read that shows the result (`git status -b --porcelain -z`), the two taken in
// turn so that both see the same machine load. The state each run starts from is
// made again before it, untimed.
//   node stage-all-bench.mjs <repository> [runs]
import { execFileSync } from "node:child_process";
import { cpus, loadavg, totalmem } from "node:os";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { pageOf } from "../../tests/e2e/lib/page.mjs";
import { report } from "./goal.mjs";

const repo = process.argv[2];
const RUNS = Number(process.argv[3] ?? 5);
const GOAL = 1.5;
const ROWS = 100_000;
const gitEnv = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
const git = (...args) => execFileSync("git", args, { cwd: repo, env: gitEnv, maxBuffer: 1 << 30 });
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function raw() {
  git("reset", "-q");
  const t0 = process.hrtime.bigint();
  git("add", "-A");
  git("status", "-b", "--porcelain", "-z");
  return Number(process.hrtime.bigint() - t0) / 1e6;
}

const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
writeRepos(home, [repo]);
git("reset", "-q");
const app = await App.start({ home });
try {
  const { js, click } = pageOf(() => app);
  await app.driver.manage().setTimeouts({ script: 300_000 });
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB`);
  console.log(`load average at the start: ${loadavg().map((x) => x.toFixed(2)).join(", ")}`);
  await app.openRepo(repo);
  await waitUntil("the Changes tab", () => click("Changes", "header"), 10_000);
  const counts = () =>
    js(`const n = (list) => { const h = document.querySelector('section[aria-label="' + list + '"] span'); return h ? h.textContent : ""; };
        return n("Staged changes") + " " + n("Unstaged changes");`);
  // Lists as Git has them, all unstaged.
  const listedUnstaged = async () => {
    git("reset", "-q");
    await waitUntil("Refresh", () => click("Refresh", '[aria-label="Changes view"]'), 10_000);
    await waitUntil("every row unstaged", async () => (await counts()) === `(0) (${ROWS})`, 120_000);
  };
  const stageAll = () =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const count = (list) => { const h = document.querySelector('section[aria-label="' + list + '"] span'); return h ? h.textContent : ""; };
       const button = [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Stage all" && !b.disabled);
       if (!button) return done({ error: "no Stage all button" });
       const t0 = performance.now();
       button.click();
       const look = () => {
         if (count("Staged changes") === "(" + arguments[0] + ")" && count("Unstaged changes") === "(0)")
           return requestAnimationFrame(() => done({ ms: performance.now() - t0 }));
         requestAnimationFrame(look);
       };
       look();`,
      ROWS,
    );
  const windowMs = [];
  const rawMs = [];
  for (let i = 0; i <= RUNS; i++) {
    await listedUnstaged();
    const w = await stageAll();
    if (w.error) throw new Error(w.error);
    const r = raw();
    // The first round warms the caches.
    if (i > 0) {
      windowMs.push(w.ms);
      rawMs.push(r);
    }
  }
  const ratio = median(windowMs) / median(rawMs);
  console.log(`Stage all in the window, ${ROWS.toLocaleString("en")} changed rows (median of ${RUNS} runs)`);
  console.log(`  click until the lists show them staged  ${median(windowMs).toFixed(1)} ms`);
  console.log(`  raw git add -A + git status             ${median(rawMs).toFixed(1)} ms`);
  report(`Stage all in the window: ${ratio.toFixed(3)}x of raw git`, `at most ${GOAL}x`, ratio <= GOAL);
} finally {
  git("reset", "-q");
  await app.quit();
}
