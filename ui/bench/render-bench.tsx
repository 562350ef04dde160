// Injected into the product's window by run-render-bench.mjs (whose styles it
// uses). Renders the diff pane with a 10,000-line diff and the Changes lists with
// 10,000 files, and measures in the page the time from the state change to the
// first paint that shows the result; beside each, the peer: the same lines drawn
// as a plain table (the same files as a plain list of buttons) in one go.

import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import { getState } from "../src/store/store";
import { ChangesView } from "../src/views/ChangesView";
import { DiffPane } from "../src/components/DiffPane";

const LINES = 10_000;
const FILES = 10_000;
let RUNS = 5;

function diffWithOneHunk(): string {
  const out = ["diff --git a/big.ts b/big.ts", "index 1111111..2222222 100644", "--- a/big.ts", "+++ b/big.ts"];
  out.push(`@@ -1,${LINES / 2} +1,${LINES / 2} @@`);
  for (let i = 0; i < LINES / 2; i++) {
    out.push(`-export const value${i} = ${i}; // old`);
    out.push(`+export const value${i} = ${i * 2}; // new`);
  }
  return out.join("\n") + "\n";
}

function diffWithManyHunks(): string {
  // 500 hunks of 20 lines each: 6 context, 7 removed, 7 added.
  const out = ["diff --git a/big.ts b/big.ts", "index 1111111..2222222 100644", "--- a/big.ts", "+++ b/big.ts"];
  for (let h = 0; h < 500; h++) {
    const start = h * 40 + 1;
    out.push(`@@ -${start},13 +${start},13 @@ function f${h}() {`);
    for (let i = 0; i < 3; i++) out.push(` const keep${h}_${i} = ${i};`);
    for (let i = 0; i < 7; i++) out.push(`-const old${h}_${i} = "${i}";`);
    for (let i = 0; i < 7; i++) out.push(`+const new${h}_${i} = "${i}";`);
    for (let i = 3; i < 6; i++) out.push(` const keep${h}_${i} = ${i};`);
  }
  return out.join("\n") + "\n";
}

const nextPaint = () => new Promise<void>((r) => requestAnimationFrame(() => setTimeout(r, 0)));

/** Waits until `selector` matches (the content, not a placeholder), then for its paint. */
async function contentPainted(selector: string): Promise<void> {
  while (!document.querySelector(selector)) await new Promise((r) => requestAnimationFrame(r));
  await nextPaint();
}

async function measure(label: string, selector: string, show: () => void, reset: () => void): Promise<{ label: string; ms: number[] }> {
  const ms: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    reset();
    await nextPaint();
    const t0 = performance.now();
    flushSync(show);
    await contentPainted(selector);
    ms.push(performance.now() - t0);
  }
  return { label, ms };
}

/** The peer: `build` makes the whole element at once; timed to its first paint. */
async function measurePlain(host: HTMLElement, build: () => HTMLElement): Promise<number[]> {
  const ms: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    host.replaceChildren();
    await nextPaint();
    const t0 = performance.now();
    host.appendChild(build());
    await nextPaint();
    ms.push(performance.now() - t0);
  }
  host.replaceChildren();
  return ms;
}

function plainDiffTable(patch: string): HTMLElement {
  const table = document.createElement("table");
  table.className = "w-full font-mono text-xs";
  let n = 0;
  for (const line of patch.split("\n")) {
    const tr = document.createElement("tr");
    for (const text of [String(++n), String(n), line]) {
      const td = document.createElement("td");
      td.textContent = text;
      tr.appendChild(td);
    }
    table.appendChild(tr);
  }
  return table;
}

function plainFileList(files: string[]): HTMLElement {
  const ul = document.createElement("ul");
  for (const f of files) {
    const li = document.createElement("li");
    const b = document.createElement("button");
    b.textContent = f;
    li.appendChild(b);
    ul.appendChild(li);
  }
  return ul;
}

async function run(runs: number) {
  RUNS = runs;
  const box = document.createElement("div");
  box.style.cssText = "position:fixed;left:0;top:0;width:1280px;height:800px;z-index:2147483647;overflow:hidden";
  box.className = "bg-surface text-foreground";
  document.body.appendChild(box);
  const rootEl = document.createElement("div");
  rootEl.style.cssText = "height:800px;width:1280px";
  const plainEl = document.createElement("div");
  plainEl.style.cssText = "position:absolute;inset:0;overflow:auto";
  box.append(rootEl, plainEl);
  const root = createRoot(rootEl);
  const s = getState();
  s.addRepo("/bench/repo");
  s.setResolvedTheme("dark");

  root.render(<DiffPane />);
  await nextPaint();
  const results = [];
  for (const [label, patch] of [
    ["diff pane, 10,000 lines in one hunk", diffWithOneHunk()],
    ["diff pane, 10,000 lines in 500 hunks", diffWithManyHunks()],
  ] as const) {
    const pane = await measure(
      label,
      "[data-component='git-diff-view'] table",
      () => {
        getState().setSelectedFile("big.ts", "unstaged");
        getState().setFileDiff({ patch, isBinary: false });
      },
      () => {
        getState().setSelectedFile(null, null);
        getState().setFileDiff(null);
      },
    );
    getState().setSelectedFile(null, null);
    getState().setFileDiff(null);
    await nextPaint();
    results.push({ ...pane, peer: "a plain table of the same lines", peerMs: await measurePlain(plainEl, () => plainDiffTable(patch)) });
  }

  const files = Array.from({ length: FILES }, (_, i) => `src/module${Math.floor(i / 100)}/file${i}.ts`);
  root.render(<ChangesView />);
  await nextPaint();
  const lists = await measure(
    "Changes lists, 10,000 files",
    "[aria-label='Unstaged changes'] li button",
    () => getState().setStatus({ branch: "main", staged: [], unstaged: files, untracked: [] }),
    () => getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [] }),
  );
  getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [] });
  await nextPaint();
  results.push({ ...lists, peer: "a plain list of the same files", peerMs: await measurePlain(plainEl, () => plainFileList(files)) });
  root.unmount();
  box.remove();
  return { userAgent: navigator.userAgent, results };
}

(window as unknown as { __runRenderBench: typeof run }).__runRenderBench = run;
