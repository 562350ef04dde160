// Generates the bridge benchmark's repository: two committed text files whose
// working-tree versions change every line, so that `git diff` prints a patch
// of about 1.4 MB for "medium.txt" and about 20 MB for "large.txt". A line in
// forty carries accented text, as source files with comments in other
// languages do.
//   node make-bridge-repo.mjs <target folder>
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const target = process.argv[2];
if (!target) throw new Error("usage: make-bridge-repo.mjs <target folder>");
const stamp = join(target, ".git", "bench-bridge-v1");
if (existsSync(stamp)) process.exit(0);
rmSync(target, { recursive: true, force: true });
mkdirSync(target, { recursive: true });
const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
const git = (...args) => execFileSync("git", args, { cwd: target, env, stdio: ["ignore", "pipe", "inherit"] });
git("init", "-q", "-b", "main", ".");
git("config", "user.name", "Bench");
git("config", "user.email", "bench@example.com");

const text = (lines, version) => {
  const out = [];
  for (let i = 0; i < lines; i++) {
    const accent = i % 40 === 0 ? " — déjà vu, naïve façade" : "";
    out.push(`  const value${i} = compute(${i}, "${version}", options.${version}Mode);${accent}`);
  }
  return out.join("\n") + "\n";
};
// Each changed line is printed twice ("-" and "+"), about 62 bytes each.
const files = { "medium.txt": 10_650, "large.txt": 146_000 };
for (const [name, lines] of Object.entries(files)) writeFileSync(join(target, name), text(lines, "before"));
git("add", ".");
git("commit", "-q", "-m", "base");
for (const [name, lines] of Object.entries(files)) writeFileSync(join(target, name), text(lines, "after"));
writeFileSync(stamp, "");
