// The Overview's hostile-document benchmark in the real window: documents nested
// deep enough to hold a Markdown parser for minutes (100 KB of ">", 250 KB of
// nested links, a 5,000-level list, ten thousand ">"), and 500 KB of prose with no
// blank line or heading. Each run selects a small file, then the document, and
// times in the page from the click to the first frame that shows the document's
// first screen: its heading and, for the nested ones, the note that the rest is
// shown as plain text.
//   node deep-readme-bench.mjs [runs]
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";

const FIRST_SCREEN_GOAL_MS = 1000;
const RUNS = Number(process.argv[2] ?? 5);

const prose = "Plain words of prose that run on from line to line without a mark or a break.\n";
const DOCUMENTS = [
  ["quotes-100k.md", ">".repeat(100_000), true],
  ["links-250k.md", "[".repeat(50_000) + "x" + "](y)".repeat(50_000), true],
  ["list-5000.md", "- ".repeat(5_000) + "leaf", true],
  ["quotes-10k.md", ">".repeat(10_000) + " deep", true],
  ["prose-500k.md", prose.repeat(Math.floor(500_000 / prose.length)), false],
];

const repo = mkdtempSync(join(tmpdir(), "dravelo-bench-deep-"));
for (const [name, text] of DOCUMENTS) writeFileSync(join(repo, name), `# ${name}\n\n${text}\n`);
writeFileSync(join(repo, "small.txt"), "small\n");
execFileSync("git", ["init", "-q", "-b", "main"], { cwd: repo });

const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
mkdirSync(home.appData, { recursive: true });
writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
const app = await App.start({ home });
const js = (script, ...args) => app.driver.executeScript(script, ...args);
try {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${await js("return navigator.userAgent")}`);
  await waitUntil("the repository", () =>
    js(`const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, repo), 15_000);
  await waitUntil("the Overview tab", () =>
    js(`const b = [...document.querySelector("header").querySelectorAll("button")].find((x) => x.textContent.trim() === "Overview"); if (b) b.click(); return !!b;`), 5_000);
  await waitUntil("the tree", () => js(`return !!document.querySelector('[data-path="small.txt"]')`), 15_000);
  let met = true;
  for (const [name, , nested] of DOCUMENTS) {
    const times = [];
    for (let run = 0; run <= RUNS; run++) {
      await js(`document.querySelector('[data-path="small.txt"]').click()`);
      await waitUntil("the small file", () => js(`return document.querySelector('[data-testid="document-body"]').textContent === "small\\n"`), 15_000);
      const result = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const [name, nested] = [arguments[0], arguments[1]];
         const t0 = performance.now();
         document.querySelector('[data-path="' + name + '"]').click();
         const check = () => {
           const body = document.querySelector('[data-testid="document-body"]');
           if (body.querySelector("h1")?.textContent === name && (!nested || body.querySelector('[data-testid="markdown-plain"]'))) {
             done({ first: performance.now() - t0 });
             return;
           }
           if (performance.now() - t0 > 120000) { done({ error: name + " was not drawn within 120 s" }); return; }
           requestAnimationFrame(check);
         };
         requestAnimationFrame(check);`,
        name,
        nested,
      );
      if (result.error) throw new Error(result.error);
      if (run > 0) times.push(result.first); // the first run warms the caches
    }
    const median = [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
    met &&= median <= FIRST_SCREEN_GOAL_MS;
    console.log(`${name}: first screen in ${median.toFixed(0)} ms (slowest ${Math.max(...times).toFixed(0)}), median of ${RUNS} runs`);
  }
  report("Hostile documents in the Overview: each first screen drawn", `each within ${FIRST_SCREEN_GOAL_MS} ms`, met);
} finally {
  await app.quit();
  rmSync(repo, { recursive: true, force: true });
}
