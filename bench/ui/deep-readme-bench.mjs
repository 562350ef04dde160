// The Overview's hostile-document benchmark in the real window: documents of the
// shapes that held a Markdown parser or the page for minutes (100 KB of ">" and
// 250 KB of nested links, plain and behind a line that looks like a code fence
// and is none; a 5,000-level list; a table of 7,500 rows padded to 200 columns;
// paragraphs whose emphasis takes seconds to resolve; 40,000 link definitions),
// 500 KB of prose with no blank line or heading, and a 50 MB document (the host
// hands the page its first 512 KiB).
//
// Each run selects a small file, then the document, and measures in the page from
// the click: the first frame that shows the document's first screen (its heading,
// or its text where the part it opens is shown as text), and the longest the page
// is held up (the longest gap between timer ticks) from the click until a second
// after that frame, which is the longest a click then waits to be answered. The
// peer, measured in the same run on the same text, is the floor of drawing it at
// all: the text the page was handed, put in one plain <pre>.
// Every run opens a file of its own (its first line names the run), so each is
// the document's first visit.
//   node deep-readme-bench.mjs [runs]
import { execFileSync } from "node:child_process";
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, writeFileSync, writeSync } from "node:fs";
import { cpus, tmpdir, totalmem } from "node:os";
import { join } from "node:path";
import { App, makeHome, waitUntil, writeSettings } from "../../tests/e2e/lib/app.mjs";
import { report } from "./goal.mjs";

const FIRST_SCREEN_GOAL_MS = 1000;
const CLICK_GOAL_MS = 100;
const RUNS = Number(process.argv[2] ?? 5);
const HOST_LIMIT = 512 * 1024;

const prose = "Plain words of prose that run on from line to line without a mark or a break.\n";
const DOCUMENTS = [
  ["quotes-100k", ">".repeat(100_000)],
  ["links-250k", "[".repeat(50_000) + "x" + "](y)".repeat(50_000)],
  ["fence-quotes-100k", "```a`b\n" + ">".repeat(100_000)],
  ["fence-links-250k", "    ```\n" + "[".repeat(50_000) + "x" + "](y)".repeat(50_000)],
  ["list-5000", "- ".repeat(5_000) + "leaf"],
  ["quotes-10k", ">".repeat(10_000) + " deep"],
  ["table-200x7500", "|" + "c|".repeat(200) + "\n|" + "-|".repeat(200) + "\n" + "x\n".repeat(7_500)],
  ["emphasis-190k", Array(12).fill("*a_ ".repeat(3_900)).join("\n\n")],
  ["definitions-40k", `See [the last one][${(39_999).toString(36)}].\n\n` + Array.from({ length: 40_000 }, (_, i) => `[${i.toString(36)}]: #`).join("\n\n")],
  ["prose-500k", prose.repeat(Math.floor(500_000 / prose.length))],
  ["prose-50m", null],
];

const repo = mkdtempSync(join(tmpdir(), "dravelo-bench-deep-"));
const fileOf = (name, run) => `${name}-${run}.md`;
const texts = new Map();
for (const [name, body] of DOCUMENTS) {
  for (let run = 0; run <= RUNS; run++) {
    const head = `# ${fileOf(name, run)}\n\n`;
    const path = join(repo, fileOf(name, run));
    if (body !== null) {
      writeFileSync(path, `${head}${body}\n`);
      if (run === 0) texts.set(name, (head + body + "\n").slice(0, HOST_LIMIT));
    } else {
      // 50 MB of Markdown: sections of prose with headings, lists and tables.
      const section = (i) => `## Section ${i}\n\n${prose.repeat(20)}\n- one\n- two\n\n| a | b |\n|---|---|\n| ${i} | x |\n\n`;
      const fd = openSync(path, "w");
      writeSync(fd, head);
      let chunk = "";
      for (let i = 0; i < 50 * 1024 * 1024; ) {
        const s = section(i / 2000 | 0);
        chunk += s;
        i += s.length;
        if (chunk.length > 1 << 20) {
          writeSync(fd, chunk);
          chunk = "";
        }
      }
      writeSync(fd, chunk);
      closeSync(fd);
      if (run === 0) texts.set(name, (head + section(0).repeat(Math.ceil(HOST_LIMIT / section(0).length))).slice(0, HOST_LIMIT));
    }
  }
}
writeFileSync(join(repo, "small.txt"), "small\n");
execFileSync("git", ["init", "-q", "-b", "main"], { cwd: repo });

const home = makeHome();
writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
mkdirSync(home.appData, { recursive: true });
writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
const app = await App.start({ home });
const js = (script, ...args) => app.driver.executeScript(script, ...args);

// Runs in the page: calls `start`, then times the first frame for which `shown()`
// holds and the longest gap between timer ticks until HOLD_AFTER_MS after it.
const MEASURE = `
  const measure = (start, shown, done) => {
    const HOLD_AFTER_MS = 1000;
    const t0 = performance.now();
    let first = null;
    let last = t0;
    let hold = 0;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const now = performance.now();
      hold = Math.max(hold, now - last);
      last = now;
      if (first !== null && now - t0 > first + HOLD_AFTER_MS) { channel.port1.close(); done({ first, hold }); return; }
      if (now - t0 > 120000) { channel.port1.close(); done({ error: "not drawn within 120 s" }); return; }
      setTimeout(() => channel.port2.postMessage(0), 0);
    };
    const frame = () => {
      if (first === null && shown()) first = performance.now() - t0;
      if (first === null) requestAnimationFrame(frame);
    };
    start();
    requestAnimationFrame(frame);
    channel.port2.postMessage(0);
  };`;

// The tree draws only the rows near its visible part: scrolls it until the row of
// `path` is drawn, before that row is clicked.
const showRow = (path) =>
  waitUntil(
    `the row of ${path}`,
    () =>
      js(
        `const list = document.querySelector('[aria-label="Files"]');
         const row = list.querySelector('[data-path="' + arguments[0] + '"]');
         if (row) { row.scrollIntoView({ block: "nearest" }); return true; }
         const next = list.scrollTop + list.clientHeight;
         list.scrollTop = next >= list.scrollHeight ? 0 : next;
         return false;`,
        path,
      ),
    15_000,
  );

try {
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${await js("return navigator.userAgent")}`);
  await waitUntil("the repository", () =>
    js(`const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, repo), 15_000);
  await waitUntil("the Overview tab", () =>
    js(`const b = [...document.querySelector("header").querySelectorAll("button")].find((x) => x.textContent.trim() === "Overview"); if (b) b.click(); return !!b;`), 5_000);
  await waitUntil("the tree", () => js(`return !!document.querySelector('[data-path="small.txt"]')`), 15_000);
  let allMet = true;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  for (const [name] of DOCUMENTS) {
    const ours = [];
    const peers = [];
    for (let run = 0; run <= RUNS; run++) {
      await showRow("small.txt");
      await js(`document.querySelector('[data-path="small.txt"]').click()`);
      await waitUntil("the small file", () => js(`return document.querySelector('[data-testid="document-body"]').textContent === "small\\n"`), 15_000);
      const file = fileOf(name, run);
      await showRow(file);
      const result = await app.driver.executeAsyncScript(
        `${MEASURE}
         const file = arguments[0];
         const body = () => document.querySelector('[data-testid="document-body"]');
         measure(
           () => document.querySelector('[data-path="' + file + '"]').click(),
           () => body()?.querySelector("h1")?.textContent === file ||
                 [...body().querySelectorAll("pre")].some((p) => p.textContent.startsWith("# " + file)),
           arguments[arguments.length - 1],
         );`,
        file,
      );
      if (result.error) throw new Error(`${file}: ${result.error}`);
      // The peer: the same text in one plain <pre>, over the document's place.
      const peer = await app.driver.executeAsyncScript(
        `${MEASURE}
         const text = arguments[0];
         const box = document.createElement("div");
         box.style.cssText = "position:fixed;inset:0;overflow:auto;z-index:1000;background:#000";
         measure(
           () => {
             const pre = document.createElement("pre");
             pre.style.cssText = "white-space:pre-wrap;word-break:break-all;font:12px monospace";
             pre.textContent = text;
             box.append(pre);
             document.body.append(box);
           },
           () => box.isConnected && box.firstChild.getBoundingClientRect().height > 0,
           (r) => { box.remove(); arguments[arguments.length - 1](r); },
         );`,
        texts.get(name),
      );
      if (peer.error) throw new Error(`${name} peer: ${peer.error}`);
      if (run > 0) {
        // The first run warms the caches and starts the parser's worker.
        ours.push(result);
        peers.push(peer);
      }
    }
    const first = median(ours.map((r) => r.first));
    const hold = median(ours.map((r) => r.hold));
    const met = first <= FIRST_SCREEN_GOAL_MS && hold <= CLICK_GOAL_MS;
    allMet &&= met;
    report(
      `${name}: first screen in ${first.toFixed(0)} ms (slowest ${Math.max(...ours.map((r) => r.first)).toFixed(0)}), ` +
        `a click waits at most ${hold.toFixed(0)} ms (worst ${Math.max(...ours.map((r) => r.hold)).toFixed(0)}); ` +
        `peer, the same text in one plain <pre>: ${median(peers.map((r) => r.first)).toFixed(0)} ms, click waits ${median(peers.map((r) => r.hold)).toFixed(0)} ms; ` +
        `median of ${RUNS} runs`,
      `first screen within ${FIRST_SCREEN_GOAL_MS} ms, a click answered within ${CLICK_GOAL_MS} ms`,
      met,
    );
  }
  report("Hostile documents in the Overview: every shape", `each within ${FIRST_SCREEN_GOAL_MS} ms and ${CLICK_GOAL_MS} ms`, allMet);
} finally {
  await app.quit();
  rmSync(repo, { recursive: true, force: true });
}
