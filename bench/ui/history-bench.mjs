// The History view's benchmark in the real window (WebKitGTK through
// WebKitWebDriver):
//  - the graph layout of 2,000 and 5,000 commits of a generated history with
//    merges, timed inside the page (goal: under 50 ms);
//  - scrolling the History list through 2,000 commits, one step per frame, with
//    the frame times recorded by the page (a long frame takes over 50 ms);
//  - paging the History list to 2,000 commits as the page does it ("git:log"
//    with 80 more each time, 25 calls, each continuing the walk of the list),
//    on a 16,000-commit history without a commit-graph file, against one call
//    of 2,000 (goal: at most 1.5 times); the lists must come out the same.
//   node history-bench.mjs <repository> [runs] [paging repository]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, totalmem } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { aloneTree, pssTree, webkitSharedOutside } from "./history-first-screen.mjs";
import { graphLogEntries } from "../../ui/src/lib/__tests__/fixtures/graph-log-lines.mjs";

/**
 * Opens the History view of the repository on screen and pages it to 2,000
 * commits with "Load older" (80 at a time), as a user does; answers the rows held.
 */
async function historyPagedTo2000(js, firstPageMs, pagingMs) {
  await waitUntil("the History tab", () =>
    js(`const b = [...document.querySelector("header").querySelectorAll("button")].find((x) => x.textContent.trim() === "History"); if (b) b.click(); return !!b;`), 5_000);
  await waitUntil("the first page", () => js(`return document.querySelectorAll('[aria-label="Commits"] [data-sha]').length > 0`), firstPageMs);
  await waitUntil("2,000 commits", async () => {
    const more = await js(`const b = [...document.querySelectorAll('[data-testid="commit-list"] button')].find((x) => ["Load older", "Loading…"].includes(x.textContent.trim()));
      if (b && !b.disabled) { b.click(); return "clicked"; } return b ? "loading" : "done";`);
    return more === "done";
  }, pagingMs);
  const rows = (await js(`return document.querySelector('[data-testid="commit-list"]').scrollHeight`)) / 56;
  if (rows < 2000) throw new Error(`the History list holds ${rows} rows, not 2,000`);
  return rows;
}

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const repo = resolve(process.argv[2]);
const RUNS = Number(process.argv[3] ?? 15);
const GOAL_MS = 50;
const PAGING_GOAL = 1.5;
const PSS_GOAL_MB = 250;
const PAGING_RUNS = Math.max(3, Math.ceil(RUNS / 3));
const pagingRepo = resolve(process.argv[4] ?? process.argv[2]);
const verdict = (met) => (met ? "goal met" : "goal missed");

// The layout code exactly as the front end ships it, bundled for injection.
const graphBundle = execFileSync(
  join(root, "ui/node_modules/.bin/esbuild"),
  [join(root, "ui/src/lib/graph.ts"), "--bundle", "--format=iife", "--global-name=DraveloGraph", "--target=es2020"],
  { encoding: "utf8" },
);

// The log as the host answers "git:log": every line trimmed, graph-only lines kept
// for the next commit.
function hostLog(limit) {
  const out = execFileSync(
    "git",
    ["log", "--graph", "--decorate", `-n${limit}`, "--date=short", "--pretty=format:%m%x1f%H%x1f%an%x1f%ad%x1f%s"],
    { cwd: repo, encoding: "utf8", maxBuffer: 64 << 20, env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" } },
  );
  return graphLogEntries(out);
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
mkdirSync(home.appData, { recursive: true });
writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
const app = await App.start({ home });
const js = (script, ...args) => app.driver.executeScript(script, ...args);
try {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  const engine = await js("return navigator.userAgent");
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${engine}`);

  // Graph layout inside the page.
  await js(`${graphBundle}; window.DraveloGraph = DraveloGraph;`);
  const entries = hostLog(5000);
  if (entries.length < 5000) throw new Error(`the benchmark repository has only ${entries.length} commits`);
  for (const n of [2000, 5000]) {
    const ms = await js(
      `const entries = arguments[0], runs = arguments[1], out = [];
       DraveloGraph.layoutCommitGraph(entries);
       for (let i = 0; i < runs; i++) {
         const t0 = performance.now();
         DraveloGraph.layoutCommitGraph(entries);
         DraveloGraph.graphWidth(entries);
         out.push(performance.now() - t0);
       }
       return out;`,
      entries.slice(0, n),
      RUNS,
    );
    const m = median(ms);
    console.log(
      `graph layout of ${n} commits: median ${m.toFixed(1)} ms over ${RUNS} runs (goal ${GOAL_MS} ms; ratio to goal ` +
        `${(m / GOAL_MS).toFixed(2)}) — ${verdict(m <= GOAL_MS)}`,
    );
  }

  // Scrolling 2,000 rows of the History view.
  await waitUntil("the repository", () =>
    js(`const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, repo), 15_000);
  const rows = await historyPagedTo2000(js, 15_000, 120_000);
  const scroll = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const list = document.querySelector('[data-testid="commit-list"]');
     const step = 280; // five rows a frame
     const frames = [];
     let last = performance.now();
     list.scrollTop = 0;
     const tick = (now) => {
       frames.push(now - last);
       last = now;
       if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1) {
         done({ frames, drawn: list.querySelectorAll('[data-sha]').length });
         return;
       }
       list.scrollTop += step;
       requestAnimationFrame(tick);
     };
     requestAnimationFrame((now) => { last = now; requestAnimationFrame(tick); });`,
  );
  const frames = scroll.frames.slice(1);
  const long = frames.filter((f) => f > 50).length;
  console.log(
    `scrolling ${Math.floor(rows)} rows (${frames.length} frames of 5 rows): median frame ${median(frames).toFixed(1)} ms, ` +
      `longest ${Math.max(...frames).toFixed(1)} ms, ${long} long frames (> 50 ms); ${scroll.drawn} rows drawn at the end ` +
      `(goal: no long frame) — ${verdict(long === 0)}`,
  );

  // Paging against one call, each from a fresh walk: a configuration change
  // (a key of the benchmark's own) is enough for the host to start a new one.
  const gitEnv = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  let round = 0;
  const freshWalk = () =>
    execFileSync("git", ["config", "bench.round", String(++round)], { cwd: pagingRepo, env: gitEnv });
  const commits = Number(execFileSync("git", ["rev-list", "--count", "HEAD"], { cwd: pagingRepo, env: gitEnv, encoding: "utf8" }));
  const graphFile = existsSync(join(pagingRepo, ".git", "objects", "info", "commit-graph"));
  // The calls as the page makes them: the first page names no walk, each next
  // one continues the walk the list came from (or the whole list each time).
  const logCalls = (limits, continued) =>
    app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const [path, limits, continued] = [arguments[0], arguments[1], arguments[2]];
       (async () => {
         const t0 = performance.now();
         let list = [];
         let walk = "";
         for (const limit of limits) {
           const args = continued ? (walk ? { path, limit, walk, skip: list.length } : { path, limit, walk }) : { path, limit };
           const answer = await window.__DRAVELO__.invoke("git_log", args);
           list = answer.continued ? list.concat(answer.entries) : answer.entries;
           walk = answer.walk ?? "";
         }
         return { ms: performance.now() - t0, n: list.length, shas: list.map((e) => e.sha + e.graph + e.graphExtra.join("")).join() };
       })().then(done, (e) => done({ error: String(e) }));`,
      pagingRepo,
      limits,
      continued,
    );
  const pages = Array.from({ length: 25 }, (_, i) => 80 * (i + 1));
  const single = [];
  const paged = [];
  const whole = [];
  for (let i = 0; i < PAGING_RUNS; i++) {
    freshWalk();
    const one = await logCalls([2000], false);
    freshWalk();
    const all = await logCalls(pages, true);
    freshWalk();
    const again = await logCalls(pages, false);
    for (const r of [one, all, again]) {
      if (r.error) throw new Error(r.error);
      if (r.n !== 2000) throw new Error(`git:log answered ${r.n} commits, not 2,000`);
    }
    if (all.shas !== one.shas || again.shas !== one.shas) throw new Error("paging built another list than one call");
    single.push(one.ms);
    paged.push(all.ms);
    whole.push(again.ms);
  }
  const ratio = median(paged) / median(single);
  console.log(
    `paging to 2,000 commits (25 calls of git:log) on a history of ${commits} commits ${graphFile ? "with" : "without"} a commit-graph ` +
      `file: median ${median(paged).toFixed(0)} ms against one call of 2,000: median ${median(single).toFixed(0)} ms over ` +
      `${PAGING_RUNS} runs; ratio ${ratio.toFixed(2)} (goal ≤ ${PAGING_GOAL}) — ${verdict(ratio <= PAGING_GOAL)}`,
  );
  console.log(
    `  (asking for the whole list on every page instead: median ${median(whole).toFixed(0)} ms, ` +
      `${(median(whole) / median(single)).toFixed(2)} times one call)`,
  );
} finally {
  await app.quit();
}

// Memory after paging to 2,000 commits on the 16,000-commit history: a start of
// its own on that repository alone, paging as a user does, then the total PSS of
// the program and every process under it (the web processes), measured as at the
// first screen; printed beside the peers' figures at their first screen.
const pagingHome = makeHome();
writeSettings(pagingHome, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
writeRepos(pagingHome, [pagingRepo]);
const pagingApp = await App.start({ home: pagingHome });
try {
  const pjs = (script, ...args) => pagingApp.driver.executeScript(script, ...args);
  await pagingApp.driver.manage().window().setRect({ width: 1280, height: 800 });
  await pagingApp.openRepo(pagingRepo);
  await historyPagedTo2000(pjs, 30_000, 300_000);
  // Two frames, so the last page is drawn before the memory is read.
  await pagingApp.driver.executeAsyncScript(`const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));`);
  const program = Number(execFileSync("pgrep", ["-P", String(pagingApp.driverProcess.pid), "-x", "dravelo-desktop"], { encoding: "utf8" }).trim().split("\n")[0]);
  const mb = pssTree(program) / 1024;
  const aloneKb = aloneTree(program);
  const alone = aloneKb === null ? null : aloneKb / 1024;
  // PSS is the measure; while another WebKit program shares the library's pages
  // it reads low, and the whole-page count is judged instead.
  const judgedOnWhole = alone !== null && webkitSharedOutside(program);
  const peers = process.env.FIRST_SCREEN_SUMMARY && existsSync(process.env.FIRST_SCREEN_SUMMARY) ? JSON.parse(readFileSync(process.env.FIRST_SCREEN_SUMMARY, "utf8")).peers : "not measured";
  console.log(
    `memory after paging to 2,000 commits on the same history (total PSS of the program and its processes; whole pages: each ` +
      `page counted once and whole): app ${mb.toFixed(0)} MB` +
      (alone === null ? "" : ` (${alone.toFixed(0)} MB whole pages)`) +
      `; peers at their first screen: ${peers} (goal ≤ ${PSS_GOAL_MB} MB` +
      `${judgedOnWhole ? ", judged on whole pages: another WebKit program was running" : ""}) — ${verdict((judgedOnWhole ? alone : mb) <= PSS_GOAL_MB)}`,
  );
} finally {
  await pagingApp.quit();
}
