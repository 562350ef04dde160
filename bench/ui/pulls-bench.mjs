// The pull request detail view's benchmark in the real window (WebKitGTK through
// WebKitWebDriver) against the fake GitHub on loopback: a pull request of 100 files
// with 300 line comments.
//  - open: from the click on the pull request in the right rail until the first
//    file's first hunk and its comment thread are drawn (goal: under 1,000 ms);
//  - switch: from the click on another file until its first hunk and that hunk's
//    comment thread are drawn (goal: under 250 ms), and, scrolling to the file's
//    end at once, until every comment thread of the file is drawn (the later hunks
//    are drawn as they come near the view).
// All are timed inside the page, up to the first animation frame after the view
// shows the result.
//   node pulls-bench.mjs [runs]
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { execFileSync } from "node:child_process";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";
import { FakeGitHub, prFile } from "../../tests/e2e/fakes/github.mjs";
import { recordingOpener, signInFresh, signOutQuietly } from "../../tests/e2e/fakes/window.mjs";

const RUNS = Number(process.argv[2] ?? 15);
const FILES = 100;
const COMMENTS_PER_FILE = 3;
const OPEN_GOAL_MS = 1000;
const SWITCH_GOAL_MS = 250;

/** A patch of three hunks, 60 lines in all, like a typical source change. */
function patchFor(i) {
  const hunks = [];
  for (let h = 0; h < 3; h++) {
    const start = 1 + h * 40;
    const lines = [];
    for (let k = 0; k < 20; k++) {
      if (k % 5 === 2) lines.push(`-  const value${i}_${h}_${k} = compute(${k}, "old");`);
      if (k % 5 === 2) lines.push(`+  const value${i}_${h}_${k} = compute(${k}, "new", options);`);
      else lines.push(`   const line${i}_${h}_${k} = ${k} * ${h} + ${i}; // context`);
    }
    hunks.push(`@@ -${start},${20} +${start},${20} @@ function block${h}() {`, ...lines);
  }
  return hunks.join("\n");
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const worst = (xs) => Math.max(...xs);

const fake = await new FakeGitHub().start();
const files = Array.from({ length: FILES }, (_, i) => prFile(`src/module${String(i).padStart(3, "0")}/file${i}.ts`, patchFor(i)));
const comments = files.flatMap((f, i) =>
  Array.from({ length: COMMENTS_PER_FILE }, (_, k) => ({
    path: f.filename,
    line: 3 + k * 40,
    side: k === 1 ? "LEFT" : "RIGHT",
    body: `Review note ${k} on file ${i}: consider **naming** this better, see https://example.com/guide#${k}.`,
  })),
);
const number = fake.addPull({ title: "Large refactor", body: "Touches a hundred files.", headSha: "f".repeat(40), files, comments });

const repoDir = mkdtempSync(join(tmpdir(), "dravelo-bench-pulls-"));
const git = (...args) => execFileSync("git", args, { cwd: repoDir, env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" } });
git("init", "-q", "-b", "main");
git("remote", "add", "origin", `https://github.com/${fake.owner}/${fake.repo}.git`);

const home = makeHome();
Object.assign(home.env, fake.env());
recordingOpener(home);
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repoDir }] }));
const app = await App.start({ home });
const js = (script, ...args) => app.driver.executeScript(script, ...args);

// Resolves, inside the page, once `ready()` holds after `act()` ran, with the time
// from just before `act()` to the next animation frame.
// The page refuses to compile strings itself, so each step arrives as script text
// that WebDriver evaluates.
const timedScript = (act, ready) => `
  const done = arguments[arguments.length - 1];
  const act = () => { ${act} };
  const ready = () => { ${ready} };
  const t0 = performance.now();
  act();
  const poll = () => {
    if (ready()) requestAnimationFrame(() => done(performance.now() - t0));
    else if (performance.now() - t0 > 20000) done(-1);
    else requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);`;

const timed = async (act, ready) => {
  const ms = await app.driver.executeAsyncScript(timedScript(act, ready));
  if (ms < 0) {
    const seen = await js(`return [...document.querySelectorAll('[data-testid="comment-thread"]')].map((t) => t.dataset.side + t.dataset.line + " " + t.textContent.slice(0, 40)).join(" | ") + " / pieces " + document.querySelector('[data-testid="pull-file-diff"]')?.children.length`);
    throw new Error(`the view did not show the result within 20 s (threads: ${seen})`);
  }
  return ms;
};

// The first comment of every file sits in its first hunk.
const firstHunkOf = (i) =>
  `return [...document.querySelectorAll('[data-testid="comment-thread"]')].some((t) => t.textContent.includes("Review note 0 on file ${i}:"));`;
const threadsOf = (i) =>
  `const list = document.querySelectorAll('[data-testid="comment-thread"]');
   return list.length === ${COMMENTS_PER_FILE} && [...list].every((t) => t.textContent.includes("on file ${i}:"));`;

try {
  await app.driver.manage().window().setRect({ width: 1600, height: 1000 });
  await app.driver.manage().setTimeouts({ script: 60_000 });
  const engine = await js("return navigator.userAgent");
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${engine}`);

  await signInFresh(app, repoDir, { waitUntil });
  await waitUntil("the repository", () => js(
    `const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, repoDir), 15_000);
  await waitUntil("the pull request in the rail", () => js(
    `return [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].some((b) => b.textContent.includes("Large refactor"))`), 15_000);

  const openClick = `[...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].find((b) => b.textContent.includes("Large refactor")).click();`;
  const opens = [];
  for (let r = 0; r < RUNS; r++) {
    opens.push(await timed(openClick, `return !!document.querySelector('[aria-label="Pull request"] h1') && (() => { ${firstHunkOf(0)} })();`));
    // Back to the Changes view, so the next run opens the pull request afresh.
    await timed(
      `[...document.querySelectorAll('[aria-label="Pull request"] button')].find((b) => b.textContent.includes("Back")).click();`,
      `return !document.querySelector('[aria-label="Pull request"]');`,
    );
  }
  report(
    `open a pull request of ${FILES} files and ${FILES * COMMENTS_PER_FILE} comments: median ${median(opens).toFixed(0)} ms, ` +
      `worst ${worst(opens).toFixed(0)} ms over ${RUNS} runs`,
    `median under ${OPEN_GOAL_MS} ms`,
    median(opens) < OPEN_GOAL_MS,
  );

  await timed(openClick, firstHunkOf(0));
  const switches = [];
  const complete = [];
  for (let r = 0; r < RUNS * 2; r++) {
    const i = 1 + ((r * 37) % (FILES - 1));
    const pick = `[...document.querySelectorAll('[aria-label="Changed files"] li button')][${i}].click();`;
    switches.push(await timed(pick, firstHunkOf(i)));
    // The later hunks are drawn as they come near the view: scroll to the file's end.
    complete.push(switches.at(-1) + (await timed(`document.querySelector('[data-testid="pull-file-diff"]').lastElementChild.scrollIntoView();`, threadsOf(i))));
  }
  report(
    `switch between files, first hunk drawn: median ${median(switches).toFixed(0)} ms, worst ${worst(switches).toFixed(0)} ms over ${switches.length} switches`,
    `median under ${SWITCH_GOAL_MS} ms`,
    median(switches) < SWITCH_GOAL_MS,
  );
  console.log(`switch between files, scrolled to its end with all ${COMMENTS_PER_FILE} comment threads drawn: median ${median(complete).toFixed(0)} ms, worst ${worst(complete).toFixed(0)} ms`);
  console.log(`pull request #${number}; ${fake.requests.length} requests served by the fake`);
} finally {
  await signOutQuietly(app);
  await app.quit();
  await fake.stop();
  rmSync(repoDir, { recursive: true, force: true });
}
