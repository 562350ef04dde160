// Generates the typing benchmark's repository: 300 small commits with varied
// subjects and authors (so the History filter has something to match), a last
// commit that rewrites 47 blocks of 50 lines of a 6,000-line file (a diff of about
// 5,000 lines), and the same kind of change to a second file left unstaged in the
// working tree for the Changes view. The unstaged change is written again on every
// run; the history only once.
//   node make-typing-repo.mjs <target folder>
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const target = process.argv[2];
if (!target) throw new Error("usage: make-typing-repo.mjs <target folder>");
const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
const git = (...args) => execFileSync("git", args, { cwd: target, env, encoding: "utf8" });

const LINES = 6000;
const BLOCKS = 47;
const BLOCK_LINES = 50;
const GAP = 70;

/** A 6,000-line source file; `changed` rewrites 47 blocks of 50 lines spread over it. */
function table(name, changed) {
  const out = [];
  for (let i = 0; i < LINES; i++) {
    const block = Math.floor(i / (BLOCK_LINES + GAP));
    const inBlock = i % (BLOCK_LINES + GAP) < BLOCK_LINES && block < BLOCKS;
    const label = changed && inBlock ? `Row ${i} (renamed)` : `row ${i}`;
    out.push(`export const ${name}${i} = { id: ${i}, label: "${label}", weight: ${(i * 7) % 101} };`);
  }
  return out.join("\n") + "\n";
}

const stamp = join(target, ".git", "bench-typing-v1");
if (!existsSync(stamp)) {
  rmSync(target, { recursive: true, force: true });
  mkdirSync(target, { recursive: true });
  git("init", "-q", "-b", "main", ".");
  const subjects = ["Fix parser edge case", "Add tests for module", "Update docs for release", "Tidy header layout", "Speed up row lookup"];
  const authors = ["Ada Lovelace <ada@example.com>", "Grace Hopper <grace@example.com>", "Alan Turing <alan@example.com>"];
  const out = [];
  let time = 1700000000;
  const commit = (mark, message, author, files) => {
    time += 3600;
    out.push("commit refs/heads/main", `mark :${mark}`);
    out.push(`author ${author} ${time} +0000`, `committer ${author} ${time} +0000`);
    out.push(`data ${Buffer.byteLength(message)}`, message);
    if (mark > 1) out.push(`from :${mark - 1}`);
    for (const [path, content] of files) out.push(`M 644 inline ${path}`, `data ${Buffer.byteLength(content)}`, content);
  };
  commit(1, "Initial commit", authors[0], [
    ["src/table.ts", table("t", false)],
    ["src/grid.ts", table("g", false)],
  ]);
  for (let n = 2; n <= 300; n++) {
    const message = `${subjects[n % subjects.length]} ${n}`;
    commit(n, message, authors[n % authors.length], [[`notes/note${n % 20}.txt`, `${message}\n`]]);
  }
  commit(301, "Rename the rows of the table", authors[1], [["src/table.ts", table("t", true)]]);
  execFileSync("git", ["fast-import", "--quiet"], { cwd: target, env, input: out.join("\n") + "\n" });
  git("checkout", "-q", "-f", "main");
  writeFileSync(stamp, "");
}
git("checkout", "-q", "-f", "main");
writeFileSync(join(target, "src/grid.ts"), table("g", true));
