// Generates the refs benchmark's two repositories, alike but for their refs: one
// with 10 branches and 10 tags, one with 30,000 of each (a large clone's count),
// the refs written straight into packed-refs and the objects packed, as a clone's are.
//   node make-refs-repos.mjs <target folder>
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const target = process.argv[2];
if (!target) throw new Error("usage: make-refs-repos.mjs <target folder>");
const stamp = join(target, "bench-refs-v2");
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

const repos = [];
for (const count of [10, 30_000]) {
  const dir = join(target, `refs-${count}`);
  const git = (...args) => execFileSync("git", args, { cwd: dir, env, encoding: "utf8" });
  mkdirSync(dir);
  git("init", "-q", "-b", "main");
  // Twenty commits, the refs spread over them.
  const commits = [];
  for (let i = 1; i <= 20; i++) {
    writeFileSync(join(dir, "file.txt"), `${i}\n`);
    git("add", "file.txt");
    git("commit", "-q", "-m", `Commit ${i}`);
    commits.push(git("rev-parse", "HEAD").trim());
  }
  // Packed, as a clone's objects are.
  git("repack", "-adq");
  const refs = [`${commits.at(-1)} refs/heads/main`];
  for (let i = 0; i < count; i++) {
    const at = commits[i % commits.length];
    refs.push(`${at} refs/heads/feature/b${String(i).padStart(5, "0")}`, `${at} refs/tags/v${String(i).padStart(5, "0")}`);
  }
  refs.sort((a, b) => (a.slice(41) < b.slice(41) ? -1 : 1));
  writeFileSync(join(dir, ".git", "packed-refs"), `# pack-refs with: peeled fully-peeled sorted \n${refs.join("\n")}\n`);
  rmSync(join(dir, ".git", "refs", "heads", "main"));
  repos.push(dir);
}
writeFileSync(join(target, "repos.json"), JSON.stringify({ repos: repos.map((path) => ({ path })) }));
writeFileSync(stamp, "");
