// Renders the diff pane with a 10,000-line diff and the Changes lists with 10,000
// files, and measures in the page the time from the state change to the first paint
// that shows the result. The numbers are posted back to the server that served the page.

import { createRoot } from "react-dom/client";
import { flushSync } from "react-dom";
import "../src/styles.css";
import { getState } from "../src/store/store";
import { ChangesView } from "../src/views/ChangesView";
import { DiffPane } from "../src/views/DiffPane";

const LINES = 10_000;
const FILES = 10_000;
const RUNS = Number(new URLSearchParams(location.search).get("runs") ?? 5);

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

async function measure(
  label: string,
  selector: string,
  show: () => void,
  reset: () => void,
): Promise<{ label: string; ms: number[] }> {
  const ms: number[] = [];
  for (let i = 0; i < RUNS; i++) {
    reset();
    await nextPaint();
    const t0 = performance.now();
    flushSync(show);
    await contentPainted(selector);
    ms.push(performance.now() - t0);
    void fetch("/progress", { method: "POST", body: `${label}: ${ms[ms.length - 1].toFixed(0)} ms` });
  }
  return { label, ms };
}

async function run() {
  const root = createRoot(document.getElementById("root") as HTMLElement);
  const s = getState();
  s.addRepo("/bench/repo");
  s.setResolvedTheme("dark");
  document.documentElement.dataset.theme = "github-dark";

  root.render(<DiffPane />);
  await nextPaint();
  const results = [];
  for (const [label, patch] of [
    ["diff pane, 10,000 lines in one hunk", diffWithOneHunk()],
    ["diff pane, 10,000 lines in 500 hunks", diffWithManyHunks()],
  ] as const) {
    results.push(
      await measure(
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
      ),
    );
  }

  const files = Array.from({ length: FILES }, (_, i) => `src/module${Math.floor(i / 100)}/file${i}.ts`);
  root.render(<ChangesView />);
  await nextPaint();
  results.push(
    await measure(
      "Changes lists, 10,000 files",
      "[aria-label='Unstaged changes'] li button",
      () => getState().setStatus({ branch: "main", staged: [], unstaged: files, untracked: [] }),
      () => getState().setStatus({ branch: "main", staged: [], unstaged: [], untracked: [] }),
    ),
  );

  await fetch("/result", { method: "POST", body: JSON.stringify({ userAgent: navigator.userAgent, results }) });
}

run().catch((e) => fetch("/result", { method: "POST", body: JSON.stringify({ error: String(e?.stack ?? e) }) }));
