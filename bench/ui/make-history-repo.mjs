// Generates the History benchmark's repository: 6,000 commits spread over six
// branches that keep forking from and merging back into "main", with an octopus
// merge every so often, so that `git log --graph` draws several lanes at once.
// A second argument asks for another number of commits, a third for a work tree
// of that many files (added by the first commit, spread over 500 folders), which
// makes every status read long. No commit-graph file is written (as in a fresh
// clone), so `git log --graph` walks everything.
//   node make-history-repo.mjs <target folder> [commits] [files]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const target = process.argv[2];
if (!target) throw new Error("usage: make-history-repo.mjs <target folder>");
const stamp = join(target, ".git", "bench-history-v1");
if (existsSync(stamp)) process.exit(0);
rmSync(target, { recursive: true, force: true });
mkdirSync(target, { recursive: true });
const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
execFileSync("git", ["init", "-q", "-b", "main", "."], { cwd: target, env });

// A fixed pseudo-random sequence, so every run draws the same history.
let seed = 12345;
const rand = (n) => {
  seed = (seed * 1103515245 + 12345) % 2147483648;
  return seed % n;
};

const TOTAL = Number(process.argv[3] ?? 6000);
const FILES = Number(process.argv[4] ?? 0);
const BRANCHES = 6;
const out = [];
let mark = 0;
let time = 1700000000;
const tip = { main: 0 };
const side = Array.from({ length: BRANCHES }, () => 0);
const commit = (ref, message, parents) => {
  mark += 1;
  time += 60;
  out.push(`commit refs/heads/${ref}`, `mark :${mark}`);
  out.push(`author Dev <dev@example.com> ${time} +0000`, `committer Dev <dev@example.com> ${time} +0000`);
  out.push(`data ${Buffer.byteLength(message)}`, message);
  if (parents[0]) out.push(`from :${parents[0]}`);
  for (const p of parents.slice(1)) out.push(`merge :${p}`);
  const content = `${message}\n`;
  out.push(`M 644 inline file${mark % 50}.txt`, `data ${Buffer.byteLength(content)}`, content);
  return mark;
};

tip.main = commit("main", "initial commit", []);
for (let i = 0; i < FILES; i++) {
  const content = `file ${i}\n`;
  out.push(`M 644 inline tree/d${i % 500}/f${i}.txt`, `data ${Buffer.byteLength(content)}`, content);
}
while (mark < TOTAL) {
  const step = rand(10);
  if (step < 4) {
    tip.main = commit("main", `main change ${mark + 1}`, [tip.main]);
  } else if (step < 8) {
    const b = rand(BRANCHES);
    // A branch with nothing to merge forks again from the current main.
    const base = side[b] || tip.main;
    side[b] = commit(`b${b}`, `branch ${b} change ${mark + 1}`, [base]);
  } else if (step < 9) {
    const ready = side.map((m, b) => (m ? b : -1)).filter((b) => b >= 0);
    if (ready.length === 0) continue;
    const b = ready[rand(ready.length)];
    tip.main = commit("main", `merge branch ${b}`, [tip.main, side[b]]);
    side[b] = 0;
  } else {
    const ready = side.map((m, b) => (m ? b : -1)).filter((b) => b >= 0);
    if (ready.length < 3) continue;
    const picked = ready.slice(0, 3);
    tip.main = commit("main", `octopus of ${picked.join(", ")}`, [tip.main, ...picked.map((b) => side[b])]);
    for (const b of picked) side[b] = 0;
  }
}
execFileSync("git", ["fast-import", "--quiet"], { cwd: target, env, input: out.join("\n") + "\n" });
execFileSync("git", ["checkout", "-q", "main"], { cwd: target, env });
writeFileSync(stamp, "");
