// The Repos dashboard's benchmark in the real window (WebKitGTK through
// WebKitWebDriver), with 50 remembered repositories on local upstreams:
//  - first render: from the click on the Dashboard tab to the first frame that
//    shows all 50 cards (goal: under 100 ms);
//  - refresh all: from the click on "Refresh all" until every card has its new
//    counts, against the same Git commands run from a shell script with the
//    same three workers (the ratio is window time / script time; goal: at most
//    1.5x, the window also redraws every card).
//   node dashboard-bench.mjs <folder made by make-dashboard-repos.mjs> [runs]
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, totalmem } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";

const here = dirname(fileURLToPath(import.meta.url));

const data = resolve(process.argv[2]);
const RUNS = Number(process.argv[3] ?? 5);
const RENDER_GOAL_MS = 100;
const REFRESH_GOAL_RATIO = 1.5;
const WORKERS = 3;
const repos = JSON.parse(readFileSync(join(data, "repos.json"), "utf8")).repos.map((r) => r.path);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const run = promisify(execFile);

/** The same Git commands run from a shell with the same number of workers. */
async function scriptRefreshAll() {
  const t0 = performance.now();
  await run(join(here, "refresh-peer.sh"), [String(WORKERS), ...repos], { maxBuffer: 16 << 20 });
  return performance.now() - t0;
}

const home = makeHome();
writeSettings(home, {
  theme: "dark",
  onboarding_completed: true,
  last_seen_whats_new_version: "[Unreleased]",
  background_fetch_enabled: false,
});
mkdirSync(home.appData, { recursive: true });
writeFileSync(join(home.appData, "repos.json"), readFileSync(join(data, "repos.json")));
const app = await App.start({ home });
const js = (script, ...args) => app.driver.executeScript(script, ...args);
const clickHeader = (label) =>
  js(`const b = [...document.querySelector("header").querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;`, label);
const refreshing = () => js(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Refreshing…")`);

try {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  const engine = await js("return navigator.userAgent");
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${engine}`);
  console.log(`${repos.length} repositories; ${RUNS} runs each`);
  await waitUntil("the sidebar", () => js(`return document.querySelectorAll('[aria-label="Repositories sidebar"] li').length === arguments[0]`, repos.length), 20_000);

  // First render of the dashboard. Each showing also starts a refresh of every
  // repository; it is left to finish before the next run.
  const renders = [];
  for (let i = 0; i < RUNS; i++) {
    await clickHeader("Overview");
    await waitUntil("the overview", () => js(`return document.querySelectorAll("[data-repo-card]").length === 0`), 10_000);
    const ms = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1], want = arguments[0];
       const b = [...document.querySelector("header").querySelectorAll("button")].find((x) => x.textContent.trim() === "Dashboard");
       const t0 = performance.now();
       b.click();
       const check = () => {
         if (document.querySelectorAll("[data-repo-card]").length === want) requestAnimationFrame(() => done(performance.now() - t0));
         else requestAnimationFrame(check);
       };
       requestAnimationFrame(check);`,
      repos.length,
    );
    renders.push(ms);
    await waitUntil("the refresh on showing", async () => !(await refreshing()), 120_000);
  }
  const r = median(renders);
  report(`first render of ${repos.length} cards: median ${r.toFixed(1)} ms`, `under ${RENDER_GOAL_MS} ms`, r < RENDER_GOAL_MS);

  // Refresh all, in the window and by script, taken in turns.
  const windowTimes = [];
  const scriptTimes = [];
  for (let i = 0; i < RUNS; i++) {
    const ms = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const find = (label) => [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === label);
       const t0 = performance.now();
       find("Refresh all").click();
       let seenBusy = false;
       const check = () => {
         const idle = find("Refresh all");
         if (!idle) seenBusy = true;
         if (seenBusy && idle && !idle.disabled) done(performance.now() - t0);
         else setTimeout(check, 5);
       };
       check();`,
    );
    windowTimes.push(ms);
    scriptTimes.push(await scriptRefreshAll());
  }
  const w = median(windowTimes);
  const s = median(scriptTimes);
  const counts = await js(`return [...document.querySelectorAll('[data-badge="behind"]')].filter((b) => b.textContent !== "↓0").length`);
  report(
    `refresh all of ${repos.length} repositories: window median ${w.toFixed(0)} ms, the same Git commands from a shell ${s.toFixed(0)} ms ` +
      `(${WORKERS} workers each); ratio ${(w / s).toFixed(2)}; ${counts} cards behind their upstream`,
    `ratio at most ${REFRESH_GOAL_RATIO}`,
    w / s <= REFRESH_GOAL_RATIO,
  );
} finally {
  await app.quit();
}
