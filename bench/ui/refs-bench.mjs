// The refs benchmark in the real window (WebKitGTK through WebKitWebDriver), on
// two repositories alike but for their refs (make-refs-repos.mjs): 10 branches
// and 10 tags, and 30,000 of each.
//  - first screen: from the click on the repository in the sidebar to the first
//    frame that shows its branch list (goal: the large clone within 1.5x the
//    small one, and under 1 s), and to the first that shows its tag list (goal:
//    within what Git alone takes to list the tags, the floor, plus 1.5x the
//    small one's);
//  - palette: from Ctrl+K to the first frame of the list, and from a key typed
//    to the frame that shows its matches (goal: under 100 ms each with 30,000
//    branches, beside the same with 10).
// The two repositories are taken in turns; each figure is the median of RUNS.
//   node refs-bench.mjs <folder made by make-refs-repos.mjs> [runs]
import { execFile } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { cpus, totalmem } from "node:os";
import { join, resolve } from "node:path";
import { promisify } from "node:util";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";

const data = resolve(process.argv[2]);
const RUNS = Number(process.argv[3] ?? 7);
const SCREEN_RATIO_GOAL = 1.5;
const SCREEN_GOAL_MS = 1000;
const PALETTE_GOAL_MS = 100;
const [small, large] = JSON.parse(readFileSync(join(data, "repos.json"), "utf8")).repos.map((r) => r.path);
const run = promisify(execFile);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]", background_fetch_enabled: false });
mkdirSync(home.appData, { recursive: true });
writeFileSync(join(home.appData, "repos.json"), readFileSync(join(data, "repos.json")));
const app = await App.start({ home });
const js = (script, ...args) => app.driver.executeScript(script, ...args);

/**
 * Opens `repo` from the sidebar; answers the times to the first frame that shows
 * its branch list and to the first that shows its tag list.
 */
const firstScreen = (repo) =>
  app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]');
     const t0 = performance.now();
     const seen = {};
     b.click();
     // The click empties both lists at once: a first row is the new repository's.
     const check = () => {
       const lists = document.querySelectorAll('[aria-label="Branches"] ul');
       const branch = lists.length > 1 && lists[0].querySelector("li button");
       const tag = lists.length > 1 && lists[lists.length - 1].querySelector("li .font-mono");
       const now = performance.now() - t0;
       if (seen.branches === undefined && branch && branch.textContent === "feature/b00000") seen.branches = now;
       if (seen.tags === undefined && tag && tag.textContent === "v00000") seen.tags = now;
       if (seen.branches !== undefined && seen.tags !== undefined) done(seen);
       else requestAnimationFrame(check);
     };
     requestAnimationFrame(check);`,
    repo,
  );

/** How long Git alone takes to list the refs as the window asks for them: the floor of a list. */
async function gitList(repo, format, refs) {
  const t0 = performance.now();
  await run("git", ["for-each-ref", `--format=${format}`, refs], { cwd: repo, maxBuffer: 64 << 20 });
  return performance.now() - t0;
}
const gitTags = (repo) => gitList(repo, "%(refname:lstrip=2)%00%(contents:subject)", "refs/tags/");
const gitBranches = (repo) => gitList(repo, "%(refname:lstrip=2)", "refs/heads/");

/** Ctrl+K to the list's first frame, then a key to the frame of its matches; the palette closed again. */
const palette = () =>
  app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
     const until = async (check) => { while (!check()) await frame(); await frame(); };
     (async () => {
       const t0 = performance.now();
       window.dispatchEvent(new KeyboardEvent("keydown", { key: "k", ctrlKey: true, bubbles: true }));
       await until(() => document.querySelectorAll('[role="option"]').length > 0);
       const open = performance.now() - t0;
       const input = document.querySelector('[aria-label="Command or file"]');
       const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       const t1 = performance.now();
       set.call(input, "b00009");
       input.dispatchEvent(new Event("input", { bubbles: true }));
       await until(() => [...document.querySelectorAll('[role="option"]')].some((o) => o.textContent.startsWith("Checkout feature/b00009")));
       const typed = performance.now() - t1;
       input.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
       await until(() => !document.querySelector('[aria-label="Command palette"]'));
       done({ open, typed });
     })();`,
  );

try {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  const engine = await js("return navigator.userAgent");
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${engine}`);
  console.log(`${RUNS} runs each, the two repositories in turns`);
  await waitUntil("the sidebar", () => js(`return document.querySelectorAll('[aria-label="Repositories sidebar"] li').length === 2`), 20_000);
  const times = { small: { branches: [], tags: [], open: [], typed: [] }, large: { branches: [], tags: [], open: [], typed: [] } };
  const floor = [];
  const branchFloor = [];
  // A first opening of each warms the caches of Git and of the page.
  for (let i = 0; i <= RUNS; i++) {
    for (const [name, repo] of [["small", small], ["large", large]]) {
      const { branches, tags } = await firstScreen(repo);
      const { open, typed } = await palette();
      if (i === 0) continue;
      Object.entries({ branches, tags, open, typed }).forEach(([what, ms]) => times[name][what].push(ms));
    }
    floor.push(await gitTags(large));
    branchFloor.push(await gitBranches(large));
  }
  const m = (name, what) => median(times[name][what]);
  const ratio = m("large", "branches") / m("small", "branches");
  report(
    `first screen, the branch list: 30,000 branches median ${m("large", "branches").toFixed(0)} ms, 10 branches ${m("small", "branches").toFixed(0)} ms; ratio ${ratio.toFixed(2)}; ` +
      `floor: Git alone lists the 30,000 in ${median(branchFloor).toFixed(0)} ms, the 10 branches' first screen plus that ` +
      `${(m("small", "branches") + median(branchFloor)).toFixed(0)} ms`,
    `ratio at most ${SCREEN_RATIO_GOAL} and under ${SCREEN_GOAL_MS} ms`,
    ratio <= SCREEN_RATIO_GOAL && m("large", "branches") < SCREEN_GOAL_MS,
  );
  // Listing the tags with their messages reads an object for each: that much is Git's.
  const tagGoal = median(floor) + SCREEN_RATIO_GOAL * m("small", "tags");
  report(
    `the tag list: 30,000 tags median ${m("large", "tags").toFixed(0)} ms, 10 tags ${m("small", "tags").toFixed(0)} ms; ` +
      `floor: Git alone lists the 30,000 in ${median(floor).toFixed(0)} ms`,
    `at most the floor plus ${SCREEN_RATIO_GOAL}x the 10 tags, ${tagGoal.toFixed(0)} ms`,
    m("large", "tags") <= tagGoal,
  );
  for (const [what, text] of [["open", "palette open"], ["typed", "palette key to its matches"]]) {
    report(
      `${text}: 30,000 branches median ${m("large", what).toFixed(1)} ms, 10 branches ${m("small", what).toFixed(1)} ms`,
      `under ${PALETTE_GOAL_MS} ms with 30,000`,
      m("large", what) < PALETTE_GOAL_MS,
    );
  }
} finally {
  await app.quit();
}
