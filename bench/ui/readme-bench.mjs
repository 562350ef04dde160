// The Overview's README benchmark in the real window (WebKitGTK through
// WebKitWebDriver): a 1 MB README.md, which the host cuts at 512 KiB, rendered as
// Markdown. Each run selects a small file, then the README, and times in the page
// from the click to the first frame that shows the top of the document, and then,
// jumping to the end of the document every frame, to the frame that shows the last
// section before the cut (the document is drawn part by part as it comes into view,
// so the parts passed over are not drawn).
//   node readme-bench.mjs [runs]
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { cpus, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";

const TOP_GOAL_MS = 300;
const END_GOAL_MS = 1000;

const RUNS = Number(process.argv[2] ?? 9);
const SIZE = 1 << 20;
const LIMIT = 512 * 1024;

// Varied Markdown: headings, paragraphs with inline marks and links, lists, task
// lists, tables and code blocks, repeated to 1 MB.
function makeReadme() {
  const parts = [];
  let size = 0;
  for (let i = 0; size < SIZE; i++) {
    const section = [
      `## Section ${i}`,
      "",
      `Paragraph ${i} with **bold**, *emphasis*, \`code\`, a [link](https://example.com/${i}) and ~~struck~~ text, ` +
        "long enough to wrap over a few lines in the document area of the window.",
      "",
      `- item ${i}.1`,
      `- item ${i}.2 with [a relative link](docs/page${i}.md)`,
      `- [x] task ${i} done`,
      "",
      "| key | value | note |",
      "|-----|-------|------|",
      `| a${i} | ${i} | first |`,
      `| b${i} | ${i * 2} | second |`,
      "",
      "```ts",
      `export const value${i} = ${i};`,
      "```",
      "",
    ].join("\n");
    parts.push(section);
    size += Buffer.byteLength(section) + 1;
  }
  return parts.join("\n");
}

const repo = mkdtempSync(join(tmpdir(), "dravelo-bench-readme-"));
const readme = makeReadme();
writeFileSync(join(repo, "README.md"), readme);
writeFileSync(join(repo, "small.txt"), "small\n");
execFileSync("git", ["init", "-q", "-b", "main"], { cwd: repo });
// The last section that starts before the host's cut shows once the whole prefix is drawn.
const lastHeading = [...readme.slice(0, LIMIT).matchAll(/^## (Section \d+)$/gm)].at(-2)[1];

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
  await waitUntil("the README", () => js(`return !!document.querySelector('[data-path="README.md"]')`), 15_000);
  const times = [];
  for (let run = 0; run <= RUNS; run++) {
    await js(`document.querySelector('[data-path="small.txt"]').click()`);
    await waitUntil("the small file", () => js(`return document.querySelector('[data-testid="document-body"]').textContent === "small\\n"`), 15_000);
    const result = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const heading = arguments[0];
       const t0 = performance.now();
       let first = null;
       document.querySelector('[data-path="README.md"]').click();
       const check = () => {
         const body = document.querySelector('[data-testid="document-body"]');
         const hs = [...body.querySelectorAll("h2")];
         if (first === null && hs.length && hs[0].textContent === "Section 0") first = performance.now() - t0;
         if (hs.some((h) => h.textContent === heading)) {
           done({ first, all: performance.now() - t0, truncated: body.textContent.includes("Preview truncated (file exceeds size limit).") });
           return;
         }
         if (performance.now() - t0 > 60000) { done({ error: "the README did not render within 60 s" }); return; }
         if (first !== null) body.scrollTop = body.scrollHeight;
         requestAnimationFrame(check);
       };
       requestAnimationFrame(check);`,
      lastHeading,
    );
    if (result.error) throw new Error(result.error);
    if (!result.truncated) throw new Error("the README was not cut at the host's limit");
    if (run > 0) times.push(result); // the first run warms the caches
  }
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const first = times.map((t) => t.first);
  const all = times.map((t) => t.all);
  report(
    `README of ${(readme.length / 1024).toFixed(0)} KiB (cut at 512 KiB) as Markdown: top of the document drawn in ${median(first).toFixed(0)} ms ` +
      `(slowest ${Math.max(...first).toFixed(0)}), its end drawn after jumping there in ${median(all).toFixed(0)} ms ` +
      `(slowest ${Math.max(...all).toFixed(0)}); median of ${RUNS} runs`,
    `top drawn within ${TOP_GOAL_MS} ms, end within ${END_GOAL_MS} ms`,
    median(first) <= TOP_GOAL_MS && median(all) <= END_GOAL_MS,
  );
} finally {
  await app.quit();
  rmSync(repo, { recursive: true, force: true });
}
