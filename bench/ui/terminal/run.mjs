// The terminal pane and the palette index in the product's own window (WebKitGTK
// through WebKitWebDriver): builds the benchmark module (terminal-bench.ts) with the
// front end's own code, injects it into a running window, and prints each figure
// beside its peer and goal:
//  - 4 MB of terminal output into one and four tabs against bare xterm.js widgets
//    fed the same events in the same window (goal: at most 1.15x);
//  - the palette's index of a generated 3,000-file repository, each folder listed by
//    the host, against a direct walk of the same folders in Node (goal: under 1 s).
// Every process it starts (the window, its driver, esbuild) has ended when it exits.
//   node run.mjs            MEGABYTES=4 by default (the bytes pushed per run)
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir, totalmem } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { App, makeHome, writeSettings } from "../../../tests/e2e/lib/app.mjs";
import { report } from "../goal.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../../..");
const PANE_GOAL_RATIO = 1.15;
const INDEX_GOAL_MS = 1000;
const MEGABYTES = Number(process.env.MEGABYTES ?? 4);

// The benchmark module and the styles it imports, bundled for injection.
const out = mkdtempSync(join(tmpdir(), "dravelo-bench-terminal-"));
execFileSync(
  join(root, "ui/node_modules/.bin/esbuild"),
  [join(here, "terminal-bench.ts"), "--bundle", "--format=iife", "--target=es2020", `--outfile=${join(out, "bench.js")}`, "--log-level=error"],
  { stdio: "inherit" },
);
const script = readFileSync(join(out, "bench.js"), "utf8");
const css = readdirSync(out).includes("bench.css") ? readFileSync(join(out, "bench.css"), "utf8") : "";

// 3,000 files in 600 folders, three levels deep, with skipped folders that hold more.
const repo = mkdtempSync(join(tmpdir(), "dravelo-bench-palette-"));
let made = 0;
for (let a = 0; a < 10; a++) {
  for (let b = 0; b < 10; b++) {
    for (let c = 0; c < 6; c++) {
      const dir = join(repo, `pkg${a}`, `mod${b}`, `part${c}`);
      mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 5; f++) writeFileSync(join(dir, `file${f}.ts`), "");
      made += 5;
    }
  }
}
mkdirSync(join(repo, "node_modules", "dep"), { recursive: true });
for (let f = 0; f < 500; f++) writeFileSync(join(repo, "node_modules", "dep", `x${f}.js`), "");

function listDir(rel) {
  const dir = rel ? join(repo, rel) : repo;
  const entries = readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.name !== ".git")
    .map((e) => ({ name: e.name, path: rel ? `${rel}/${e.name}` : e.name, kind: e.isDirectory() ? "dir" : "file" }));
  entries.sort((x, y) => (x.kind === y.kind ? x.name.toLowerCase().localeCompare(y.name.toLowerCase()) : x.kind === "dir" ? -1 : 1));
  return entries;
}

function directWalk() {
  const files = [];
  const queue = [""];
  while (queue.length && files.length < 2000) {
    for (const e of listDir(queue.shift())) {
      if (e.kind === "file") files.push(e.path);
      else if (e.name !== "node_modules") queue.push(e.path);
    }
  }
  return files.length;
}

const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
let app = null;
let data;
try {
  app = await App.start({ home });
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await app.driver.executeScript(
    `const style = document.createElement("style"); style.textContent = arguments[0]; document.head.appendChild(style);`,
    css,
  );
  await app.driver.executeScript(script);
  await app.driver.manage().setTimeouts({ script: 10 * 60 * 1000 });
  data = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__runTerminalBench(arguments[0], arguments[1]).then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    repo,
    MEGABYTES,
  );
} finally {
  if (app) await app.quit();
  rmSync(out, { recursive: true, force: true });
}

let failed = false;
if (data?.error) {
  console.error(data.error);
  failed = true;
} else {
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${data.userAgent}`);
  for (const r of data.results) {
    if (r.pane) {
      const task = (ms) => `${ms.toFixed(0)} ms`;
      const ratio = r.pane.ms / r.bare.ms;
      report(
        `${r.label}: pane ${r.pane.ms.toFixed(0)} ms, longest frame ${task(r.pane.longest)}` +
          ` | bare xterm.js ${r.bare.ms.toFixed(0)} ms, longest frame ${task(r.bare.longest)} | ratio ${ratio.toFixed(2)}×`,
        `ratio at most ${PANE_GOAL_RATIO}`,
        ratio <= PANE_GOAL_RATIO,
      );
    } else {
      const t0 = performance.now();
      const direct = directWalk();
      const directMs = performance.now() - t0;
      report(
        `${r.label} (${made} files): ${r.files} files indexed in ${r.ms.toFixed(0)} ms over ${r.calls} folder listings by the host` +
          ` | direct walk in Node ${directMs.toFixed(0)} ms (${direct} files) | ratio ${(r.ms / directMs).toFixed(1)}×`,
        `under ${INDEX_GOAL_MS} ms`,
        r.ms < INDEX_GOAL_MS,
      );
    }
  }
}
rmSync(repo, { recursive: true, force: true });
process.exit(failed ? 1 : 0);
