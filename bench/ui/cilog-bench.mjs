// The CI run dialog's live log in the real window (WebKitGTK through
// WebKitWebDriver): LINES output lines of a run watch reach the page as
// "dev:gh-run-output" events, the last MEASURED of them at RATE lines per second
// (the ones before arrive in quick bursts, to reach a long run's state without
// waiting for it; a window that cannot keep up gets two minutes for the rest). Recorded: the frame times while lines arrive at RATE, and the
// memory (PSS) of the window's processes at the end.
//
// Side by side in a fresh window each: the dialog, which keeps the newest lines,
// against a plain virtualised list that keeps as many and draws only the rows in
// view (goal: the dialog's 95th-percentile frame at most 1.25x the list's).
//   node cilog-bench.mjs [lines] [measured] [rate]
import { chmodSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";

const LINES = Number(process.argv[2] ?? 20000);
const MEASURED = Math.min(LINES, Number(process.argv[3] ?? 500));
const RATE = Number(process.argv[4] ?? 50);
const BURST = 200;
// The dialog keeps the newest 5,000 lines; the peer keeps as many.
const KEEP = 5000;
const GOAL_P95_RATIO = 1.25;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const p95 = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length * 0.95)];

// A gh whose watch runs until it is stopped, so the dialog stays live.
function fakeGh() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-bench-gh-"));
  writeFileSync(
    join(dir, "gh"),
    `#!/bin/sh
case "$1 $2" in
  "--version "*) echo "gh version 2.99.0" ;;
  "run view") echo '{"databaseId":1,"status":"in_progress","workflowName":"CI","displayTitle":"Long run","jobs":[]}' ;;
  "run watch") exec sleep 100000 ;;
  *) exit 1 ;;
esac
`,
  );
  chmodSync(join(dir, "gh"), 0o755);
  return dir;
}

function descendants(root) {
  const parent = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // the process ended meanwhile
    }
  }
  const out = [];
  const walk = (pid) => {
    for (const [child, p] of parent) if (p === pid) (out.push(child), walk(child));
  };
  walk(root);
  return out;
}

function pssMiB(root) {
  let kb = 0;
  for (const pid of descendants(root)) {
    try {
      const m = /Pss:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
      if (m) kb += Number(m[1]);
    } catch {
      // gone
    }
  }
  return kb / 1024;
}

async function run(variant) {
  const gh = fakeGh();
  const home = makeHome();
  home.env.PATH = `${gh}:${process.env.PATH}`;
  const repo = mkdtempSync(join(tmpdir(), "dravelo-bench-repo-"));
  writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
  writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
  const app = await App.start({ home });
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  try {
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    if (variant === "dialog") {
      await waitUntil("the repository", () =>
        js(`const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, repo), 15_000);
      await js(`[...document.querySelectorAll("header button")].find((b) => b.textContent.trim() === "⚙ Settings").click()`);
      await waitUntil("the Developer tab", () => js(`const t = [...document.querySelectorAll('[role="tab"]')].find((x) => x.textContent === "Developer"); if (t) t.click(); return !!t;`), 5_000);
      await waitUntil("the watch", () => js(`const b = [...document.querySelectorAll("button")].find((x) => x.textContent === "Watch latest run" && !x.disabled); if (b) b.click(); return !!b;`), 10_000);
      await waitUntil("the dialog", () => js(`const d = document.querySelector('[aria-label="CI run"]'); const t = d && [...d.querySelectorAll('[role="tab"]')].find((x) => x.textContent === "Live log"); if (t) t.click(); return !!t;`), 10_000);
    } else {
      // A plain virtualised list in the same place and type: it keeps the same
      // newest lines as the dialog and draws only the rows in view, once a frame.
      await js(`const KEEP = ${KEEP}, ROW = 16;
        const box = document.createElement("div");
        box.className = "fixed inset-x-1/4 top-[10vh] h-[60vh] overflow-auto rounded border border-border bg-surface-elevated p-2 font-mono text-xs z-50";
        box.id = "virtual-log";
        box.style.contain = "strict";
        const spacer = document.createElement("div");
        spacer.style.position = "relative";
        box.appendChild(spacer);
        document.body.appendChild(box);
        const lines = [];
        let partial = "", queued = false;
        const draw = () => {
          queued = false;
          spacer.style.height = lines.length * ROW + "px";
          const view = box.clientHeight;
          box.scrollTop = Math.max(0, lines.length * ROW - view);
          const first = Math.max(0, Math.floor(box.scrollTop / ROW) - 5);
          const last = Math.min(lines.length, first + Math.ceil(view / ROW) + 10);
          const rows = [];
          for (let i = first; i < last; i++) {
            const row = document.createElement("div");
            row.style.cssText = "position:absolute;left:0;right:0;height:" + ROW + "px;top:" + i * ROW + "px;white-space:pre;overflow:hidden";
            row.textContent = lines[i];
            rows.push(row);
          }
          spacer.replaceChildren(...rows);
        };
        box.shownText = () => lines.join("\\n");
        window.__DRAVELO__.listen("dev:gh-run-output", (p) => {
          const parts = (partial + p.data).split("\\n");
          partial = parts.pop();
          for (const l of parts) lines.push(l);
          if (lines.length > KEEP) lines.splice(0, lines.length - KEEP);
          if (!queued) { queued = true; requestAnimationFrame(draw); }
        });`);
    }
    await app.driver.manage().setTimeouts({ script: 30 * 60 * 1000 });
    const result = await app.driver.executeAsyncScript(
      `const [lines, measured, rate, burst] = [arguments[0], arguments[1], arguments[2], arguments[3]];
       const done = arguments[arguments.length - 1];
       const line = (i) => "  ✓ build / step " + i + ": compiled src/module_" + (i % 97) + ".cpp in 0." + (i % 10) + "s";
       const emit = (data) => window.__DRAVELO__.invoke("test_emit", { event: "dev:gh-run-output", payload: { data } });
       (async () => {
         let i = 0;
         while (i < lines - measured) {
           let data = "";
           for (let k = 0; k < ${BURST} && i < lines - measured; k++, i++) data += line(i) + "\\n";
           await emit(data);
           await new Promise((r) => requestAnimationFrame(r));
         }
         const frames = [];
         let last = performance.now();
         let measuring = true;
         const tick = (now) => { frames.push(now - last); last = now; if (measuring) requestAnimationFrame(tick); };
         requestAnimationFrame((now) => { last = now; requestAnimationFrame(tick); });
         const start = performance.now();
         // A window that cannot keep up is given at most two minutes.
         while (i < lines && performance.now() - start < 120000) {
           const due = start + ((i - (lines - measured)) * 1000) / rate;
           const wait = due - performance.now();
           if (wait > 0) await new Promise((r) => setTimeout(r, wait));
           emit(line(i) + "\\n");
           i++;
         }
         await new Promise((r) => setTimeout(r, 500));
         measuring = false;
         const log = document.querySelector('[data-testid="ci-run-log"]');
         const shown = log ? log.textContent.length : document.getElementById("virtual-log").shownText().length;
         done({ frames, chars: shown, delivered: i });
       })();`,
      LINES,
      MEASURED,
      RATE,
      BURST,
    );
    const driverPid = app.driverProcess.pid;
    return { ...result, pss: pssMiB(driverPid) };
  } finally {
    await app.quit();
    rmSync(gh, { recursive: true, force: true });
    rmSync(repo, { recursive: true, force: true });
  }
}

console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB`);
console.log(`${LINES} lines, the last ${MEASURED} at ${RATE} per second`);
const results = {};
for (const variant of ["dialog", "virtual"]) {
  const r = await run(variant);
  results[variant] = r;
  const long = r.frames.filter((f) => f > 50).length;
  console.log(
    `${variant === "dialog" ? "CI run dialog (newest 5,000 lines kept)" : "plain virtualised list (newest 5,000 lines kept)"}: ` +
      `median frame ${median(r.frames).toFixed(1)} ms, p95 ${p95(r.frames).toFixed(1)} ms, longest ${Math.max(...r.frames).toFixed(1)} ms, ` +
      `${long} long frames (> 50 ms) of ${r.frames.length}; ${r.delivered} of ${LINES} lines sent in time, ` +
      `${r.chars} characters shown; window PSS ${r.pss.toFixed(0)} MiB`,
  );
}
const d = results.dialog;
const n = results.virtual;
const ratio = p95(d.frames) / p95(n.frames);
report(
  `ratio dialog / virtualised list: p95 frame ${ratio.toFixed(2)}, PSS ${(d.pss / n.pss).toFixed(2)}, ` +
    `text kept ${(d.chars / n.chars).toFixed(2)}`,
  `p95 frame ratio at most ${GOAL_P95_RATIO}`,
  ratio <= GOAL_P95_RATIO,
);
