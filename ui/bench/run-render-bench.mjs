// Builds the render benchmark (render-bench.tsx) with the front end's own code,
// injects it into the product's own window (WebKitGTK through WebKitWebDriver) and
// prints each figure beside its peer and goal: the diff pane and the Changes lists
// against the same lines drawn as plain elements in the same window (goal: no
// slower than the plain drawing). Every process it starts has ended when it exits.
//   node run-render-bench.mjs            BENCH_RUNS=5 by default
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { cpus, tmpdir, totalmem } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { App, makeHome, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "../../bench/ui/goal.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const RUNS = Number(process.env.BENCH_RUNS ?? 5);
const GOAL_RATIO = 1.0;

// The window already carries the app's styles; the bundle brings only code, in
// React's production build as the app ships it.
const out = mkdtempSync(join(tmpdir(), "dravelo-bench-render-"));
let script;
try {
  execFileSync(
    join(here, "../node_modules/.bin/esbuild"),
    [
      join(here, "render-bench.tsx"),
      "--bundle",
      "--format=iife",
      "--target=es2020",
      "--jsx=automatic",
      "--loader:.css=empty",
      '--define:process.env.NODE_ENV="production"',
      `--outfile=${join(out, "bench.js")}`,
      "--log-level=error",
    ],
    { stdio: "inherit" },
  );
  script = readFileSync(join(out, "bench.js"), "utf8");
} finally {
  rmSync(out, { recursive: true, force: true });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
let app = null;
let data;
try {
  app = await App.start({ home });
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await app.driver.executeScript(script);
  await app.driver.manage().setTimeouts({ script: 10 * 60 * 1000 });
  data = await app.driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__runRenderBench(arguments[0]).then(done, (e) => done({ error: String(e && e.stack || e) }));`,
    RUNS,
  );
} finally {
  if (app) await app.quit();
}
if (data?.error) {
  console.error(data.error);
  process.exit(1);
}
console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${data.userAgent}`);
for (const r of data.results) {
  const m = median(r.ms);
  const p = median(r.peerMs);
  report(
    `${r.label}: median ${m.toFixed(0)} ms (runs: ${r.ms.map((x) => x.toFixed(0)).join(", ")}) | ${r.peer} ${p.toFixed(0)} ms | ratio ${(m / p).toFixed(2)}×`,
    `ratio at most ${GOAL_RATIO.toFixed(1)}`,
    m / p <= GOAL_RATIO,
  );
}
process.exit(0);
