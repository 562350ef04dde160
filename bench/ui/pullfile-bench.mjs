// A large changed file of a pull request in the real window (WebKitGTK through
// WebKitWebDriver) against the fake GitHub on loopback: one file of 20,000 changed
// lines beside one of 200, each the only file of its pull request.
//  - open: from the click on the pull request in the right rail until the file's
//    first rows are drawn;
//  - scroll: the view scrolled from the file's top to its end, one step of 400 px a
//    frame, with the frame times recorded by the page (goal: 95th percentile under
//    16 ms on the large file), beside the same rows as still HTML: copies of a drawn
//    piece of the file in a pane of the same size, scrolled the same way, which is
//    what the web engine itself takes to paint those rows;
//  - type: a line comment of 46 characters typed key by key (WebDriver's key
//    actions, each waiting for the page) into the form opened under a line near the
//    file's end, once the diff has finished drawing there, timed from the first key
//    to the last one taken, three times a run (goal: median at most 1.2 times the
//    same on the small file).
// The window has the program's default size, 1280 × 800.
//   node pullfile-bench.mjs [runs]
import { rmSync } from "node:fs";
import { cpus, totalmem } from "node:os";
import {
  App,
  makeHome,
  waitUntil,
  writeRepos,
  writeSettings,
} from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";
import { FakeGitHub, prFile } from "../../tests/e2e/fakes/github.mjs";
import {
  makeGitHubRepo,
  page,
  recordingOpener,
  signInFresh,
  signOutQuietly,
} from "../../tests/e2e/fakes/window.mjs";

const RUNS = Number(process.argv[2] ?? 5);
const LARGE_LINES = 20_000;
const SMALL_LINES = 200;
const SCROLL_STEP = 400;
const FRAME_GOAL_MS = 16;
const TYPING_GOAL = 1.2;
const COMMENT = "Please split this generated table into modules";
// The comment is typed this many times a run (emptied in between), as the first
// typing of a run also pays for whatever the page still has to settle.
const TYPINGS = 3;

/**
 * A patch of `changed` changed lines in hunks of 100 removed and 100 added lines,
 * each hunk between three lines of context, like a regenerated data file.
 */
function patchOf(changed) {
  const out = [];
  let oldLine = 1;
  let newLine = 1;
  for (let h = 0; h < changed / 200; h++) {
    out.push(
      `@@ -${oldLine},106 +${newLine},106 @@ export const table${h} = [`,
    );
    for (let k = 0; k < 3; k++)
      out.push(
        `   { id: ${h * 1000 + k}, name: "row ${h}.${k}", weight: ${k * 7} },`,
      );
    for (let k = 0; k < 100; k++)
      out.push(
        `-  { id: ${h * 1000 + 3 + k}, name: "row ${h}.${k}", weight: ${(k * 13) % 97}, flag: false },`,
      );
    for (let k = 0; k < 100; k++)
      out.push(
        `+  { id: ${h * 1000 + 3 + k}, name: "row ${h}.${k}", weight: ${(k * 17) % 89}, flag: true, note: "x${k}" },`,
      );
    for (let k = 0; k < 3; k++)
      out.push(`   { id: ${h * 1000 + 200 + k}, name: "tail ${h}.${k}" },`);
    oldLine += 106 + 20;
    newLine += 106 + 20;
  }
  return out.join("\n");
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[
    Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)
  ];
};

const fake = await new FakeGitHub().start();
const large = fake.addPull({
  title: "Regenerate the big table",
  files: [prFile("src/generated/table.ts", patchOf(LARGE_LINES))],
});
const small = fake.addPull({
  title: "Tweak the small table",
  files: [prFile("src/generated/small.ts", patchOf(SMALL_LINES))],
});

const repoDir = makeGitHubRepo(fake.owner, fake.repo).dir;

const home = makeHome();
Object.assign(home.env, fake.env());
recordingOpener(home);
writeSettings(home, {
  theme: "dark",
  onboarding_completed: true,
  last_seen_whats_new_version: "[Unreleased]",
});
writeRepos(home, [repoDir]);
const app = await App.start({ home });
const js = (script, ...args) => app.driver.executeScript(script, ...args);
const p = page(app);

const rowsDrawn = `return document.querySelectorAll('[data-testid="pull-file-diff"] tr[data-state="diff"]').length;`;

/** Opens the pull request from the rail; answers ms from the click to its first rows drawn. */
async function open(title) {
  await waitUntil(
    "the pull request in the rail",
    () =>
      js(
        `return [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].some((b) => b.textContent.includes(arguments[0]))`,
        title,
      ),
    15_000,
  );
  const ms = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const t0 = performance.now();
     [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].find((b) => b.textContent.includes(arguments[0])).click();
     const poll = () => {
       const h1 = document.querySelector('[aria-label="Pull request"] h1');
       if (h1 && h1.textContent.includes(arguments[0]) && document.querySelector('[data-testid="pull-file-diff"] tr[data-state="diff"]')) requestAnimationFrame(() => done(performance.now() - t0));
       else if (performance.now() - t0 > 30000) done(-1);
       else requestAnimationFrame(poll);
     };
     requestAnimationFrame(poll);`,
    title,
  );
  if (ms < 0) throw new Error(`${title}: the file was not drawn within 30 s`);
  return ms;
}

/** Scrolls the view from the file's top to its end a step a frame; answers the frame times. */
async function scrollThrough() {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const step = arguments[0];
     const list = document.querySelector('[aria-label="Pull request"]');
     const frames = [];
     list.scrollTop = 0;
     let last = 0;
     const t0 = performance.now();
     const tick = (now) => {
       frames.push(now - last);
       last = now;
       // A view that cannot keep up is measured over two minutes of scrolling.
       if (list.scrollTop + list.clientHeight >= list.scrollHeight - 1 || now - t0 > 120000) {
         done({ frames, reached: (list.scrollTop + list.clientHeight) / list.scrollHeight, drawn: document.querySelectorAll('[data-testid="pull-file-diff"] tr[data-state="diff"]').length });
         return;
       }
       list.scrollTop += step;
       requestAnimationFrame(tick);
     };
     requestAnimationFrame((now) => { last = now; requestAnimationFrame(tick); });`,
    SCROLL_STEP,
  );
}

/**
 * The same rows as still HTML: copies of the first drawn piece of the file in a pane
 * laid over the view with its size, scrolled from top to end as scrollThrough does;
 * answers the frame times. No script runs while it scrolls.
 */
async function scrollStillCopies() {
  return app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const step = arguments[0];
     const list = document.querySelector('[aria-label="Pull request"]');
     const diff = document.querySelector('[data-testid="pull-file-diff"]');
     const piece = [...diff.children].find((c) => c.querySelector('tr[data-state="diff"]'));
     const r = list.getBoundingClientRect();
     const pane = document.createElement("div");
     Object.assign(pane.style, { position: "fixed", left: r.left + "px", top: r.top + "px", width: r.width + "px", height: r.height + "px", overflow: "auto", zIndex: 1000 });
     pane.style.background = getComputedStyle(document.body).backgroundColor;
     const inner = document.createElement("div");
     inner.className = diff.className;
     for (let i = 0; i < 120; i++) inner.appendChild(piece.cloneNode(true));
     pane.appendChild(inner);
     document.body.appendChild(pane);
     const frames = [];
     let last = 0;
     const tick = (now) => {
       frames.push(now - last);
       last = now;
       if (pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1) {
         pane.remove();
         done(frames);
         return;
       }
       pane.scrollTop += step;
       requestAnimationFrame(tick);
     };
     requestAnimationFrame((now) => { last = now; requestAnimationFrame(tick); });`,
    SCROLL_STEP,
  );
}

/**
 * Scrolls to the file's end, opens the line comment form under the last added line
 * drawn and types the comment key by key, TYPINGS times; answers the ms from the
 * first key to the last of each.
 */
async function typeNearTheEnd() {
  await js(
    `const l = document.querySelector('[aria-label="Pull request"]'); l.scrollTop = l.scrollHeight;`,
  );
  const line = await waitUntil(
    "the last rows",
    () =>
      js(
        `const last = document.querySelector('[data-testid="pull-file-diff"]').lastElementChild;
     const rows = [...last.querySelectorAll('table[data-mode="new"] tr[data-state="diff"]')]
       .filter((r) => r.querySelector("[data-add-widget] button") && /^\\d+$/.test(r.querySelector("[data-line-num]")?.textContent ?? ""));
     const row = rows.at(-1);
     if (!row) return null;
     const rect = row.getBoundingClientRect();
     if (rect.top < 0 || rect.bottom > innerHeight) row.scrollIntoView({ block: "center" });
     row.querySelector("[data-add-widget] button").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
     return Number(row.querySelector("[data-line-num]").textContent);`,
      ),
    20_000,
  );
  const area = '[data-testid="line-comment-form"] textarea';
  await waitUntil(
    "the form",
    () => js(`return !!document.querySelector(arguments[0])`, area),
    10_000,
  );
  // The jump to the end draws the pieces there and lets go of the others; the typing
  // is timed once the diff has stopped changing, as it is when a reader has found
  // the line, so that it measures the form and not the drawing after the jump.
  await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     let timer = setTimeout(finish, 500);
     const observer = new MutationObserver(() => { clearTimeout(timer); timer = setTimeout(finish, 500); });
     function finish() { observer.disconnect(); done(); }
     observer.observe(document.querySelector('[data-testid="pull-file-diff"]'), { childList: true, subtree: true });`,
  );
  const ms = [];
  for (let k = 0; k < TYPINGS; k++) {
    await p.fill(area, "");
    const field = await app.driver.findElement({ css: area });
    const t0 = performance.now();
    for (const ch of COMMENT) await field.sendKeys(ch);
    ms.push(performance.now() - t0);
    const value = await js(
      `return document.querySelector(arguments[0]).value`,
      area,
    );
    if (value !== COMMENT)
      throw new Error(
        `the form holds ${JSON.stringify(value)}, not the typed comment`,
      );
  }
  // Cancel discards the draft, so the next run starts from an empty form.
  await p.click("Cancel", '[data-testid="line-comment-form"]');
  await waitUntil(
    "the form closed",
    async () =>
      !(await js(`return !!document.querySelector(arguments[0])`, area)),
    10_000,
  );
  return { ms, line };
}

try {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await app.driver.manage().setTimeouts({ script: 300_000 });
  const engine = await js("return navigator.userAgent");
  console.log(
    `hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${engine}`,
  );
  await signInFresh(app, repoDir, { waitUntil });
  await waitUntil(
    "the repository",
    () =>
      js(
        `const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`,
        repoDir,
      ),
    15_000,
  );

  const files = [
    ["small", "Tweak the small table", SMALL_LINES],
    ["large", "Regenerate the big table", LARGE_LINES],
  ];
  const results = Object.fromEntries(
    files.map(([name, , lines]) => [
      name,
      {
        opens: [],
        frames: [],
        still: [],
        typing: [],
        drawn: 0,
        line: 0,
        lines,
        reached: 1,
      },
    ]),
  );
  // The two files take turns, so that whatever the page gathers over the session
  // weighs on both alike.
  for (let run = 0; run < RUNS; run++) {
    for (const [name, title] of run % 2 === 0 ? files : [...files].reverse()) {
      const r = results[name];
      r.opens.push(await open(title));
      const scroll = await scrollThrough();
      r.frames.push(...scroll.frames.slice(1));
      r.drawn = Math.max(r.drawn, scroll.drawn);
      r.reached = Math.min(r.reached, scroll.reached);
      const typed = await typeNearTheEnd();
      r.typing.push(...typed.ms);
      r.line = typed.line;
      // After the typing, so that the copies' garbage does not land in it.
      if (name === "large")
        r.still.push(...(await scrollStillCopies()).slice(1));
      await p.click("← Back", '[aria-label="Pull request"] header');
      await waitUntil(
        "the Changes view",
        async () =>
          !(await js(
            `return !!document.querySelector('[aria-label="Pull request"]')`,
          )),
        10_000,
      );
    }
  }
  const { small: s, large: l } = results;
  const line = (r) =>
    `${r.lines.toLocaleString("en-US")} lines: median ${median(r.frames).toFixed(1)} ms, p95 ${percentile(r.frames, 95).toFixed(1)} ms, ` +
    `worst ${Math.max(...r.frames).toFixed(1)} ms over ${r.frames.length} frames (${r.drawn} rows drawn at the end` +
    (r.reached < 0.999
      ? `; only ${(r.reached * 100).toFixed(0)}% of the file scrolled in two minutes)`
      : ")");
  console.log(
    `open the pull request, first rows drawn: ${LARGE_LINES.toLocaleString("en-US")} lines median ${median(l.opens).toFixed(0)} ms; ` +
      `${SMALL_LINES} lines median ${median(s.opens).toFixed(0)} ms`,
  );
  report(
    `scrolling a pull-request file of ${line(l)}; the file of ${line(s)}; the same rows as still HTML, scrolled the same ` +
      `way: median ${median(l.still).toFixed(1)} ms, p95 ${percentile(l.still, 95).toFixed(1)} ms over ${l.still.length} frames`,
    `p95 under ${FRAME_GOAL_MS} ms on the large file`,
    percentile(l.frames, 95) < FRAME_GOAL_MS,
  );
  const ratio = median(l.typing) / median(s.typing);
  report(
    `typing a ${COMMENT.length}-character line comment under line ${l.line} of the ${LARGE_LINES.toLocaleString("en-US")}-line file: ` +
      `median ${median(l.typing).toFixed(0)} ms; under line ${s.line} of the ${SMALL_LINES}-line file: median ${median(s.typing).toFixed(0)} ms ` +
      `over ${RUNS} runs of ${TYPINGS}; ratio ${ratio.toFixed(2)}`,
    `at most ${TYPING_GOAL}`,
    ratio <= TYPING_GOAL,
  );
  console.log(
    `pull requests #${large} and #${small}; ${fake.requests.length} requests served by the fake`,
  );
} finally {
  await signOutQuietly(app);
  await app.quit();
  await fake.stop();
  rmSync(repoDir, { recursive: true, force: true });
}
