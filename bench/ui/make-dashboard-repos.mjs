// Generates the dashboard benchmark's repositories: one bare upstream with 30
// commits and 50 clones of it, each with an upstream branch and a mix of local
// commits (ahead), missing upstream commits (behind) and uncommitted edits (dirty).
//   node make-dashboard-repos.mjs <target folder> [count]
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const target = process.argv[2];
const COUNT = Number(process.argv[3] ?? 50);
if (!target) throw new Error("usage: make-dashboard-repos.mjs <target folder> [count]");
const stamp = join(target, `bench-dashboard-v1-${COUNT}`);
if (existsSync(stamp)) process.exit(0);
rmSync(target, { recursive: true, force: true });
mkdirSync(target, { recursive: true });

const env = {
  ...process.env,
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_AUTHOR_NAME: "Dev",
  GIT_AUTHOR_EMAIL: "dev@example.com",
  GIT_COMMITTER_NAME: "Dev",
  GIT_COMMITTER_EMAIL: "dev@example.com",
};
const git = (cwd, ...args) => execFileSync("git", args, { cwd, env, encoding: "utf8" });

const seedRepo = join(target, "seed");
const bare = join(target, "upstream.git");
mkdirSync(seedRepo);
git(seedRepo, "init", "-q", "-b", "main");
for (let i = 1; i <= 30; i++) {
  writeFileSync(join(seedRepo, "file.txt"), `${i}\n`);
  git(seedRepo, "add", "file.txt");
  git(seedRepo, "commit", "-q", "-m", `Commit ${i}`);
}
git(target, "clone", "-q", "--bare", seedRepo, bare);
rmSync(seedRepo, { recursive: true, force: true });

const repos = [];
for (let i = 0; i < COUNT; i++) {
  const dir = join(target, `repo-${String(i).padStart(2, "0")}`);
  git(target, "clone", "-q", `file://${bare}`, dir);
  const behind = i % 4;
  if (behind > 0) git(dir, "reset", "-q", "--hard", `HEAD~${behind}`);
  for (let k = 0; k < i % 3; k++) {
    writeFileSync(join(dir, `local-${k}.txt`), `${k}\n`);
    git(dir, "add", ".");
    git(dir, "commit", "-q", "-m", `Local ${k}`);
  }
  if (i % 5 === 0) writeFileSync(join(dir, "file.txt"), "edited\n");
  repos.push(dir);
}
writeFileSync(join(target, "repos.json"), JSON.stringify({ repos: repos.map((path) => ({ path })) }));
writeFileSync(stamp, "");
