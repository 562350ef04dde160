// Repository Stats: reads one request line from standard input, answers one
// JSON reply on standard output ({ok, message} or {ok: false, error}).

type Request = { method?: unknown; params?: { repoPath?: unknown } | null };

const decoder = new TextDecoder();

function runGit(repo: string, args: string[]) {
  const r = Bun.spawnSync(["git", "-C", repo, ...args], { stdout: "pipe", stderr: "pipe", stdin: "ignore" });
  return { code: r.exitCode, out: decoder.decode(r.stdout), err: decoder.decode(r.stderr).trim() };
}

function git(repo: string, args: string[]): string {
  const r = runGit(repo, args);
  if (r.code !== 0) throw new Error(r.err || `git ${args[0]} failed`);
  return r.out;
}

function plural(n: number, word: string): string {
  return `${n} ${word}${n === 1 ? "" : "s"}`;
}

function summary(repo: string): string {
  git(repo, ["rev-parse", "--git-dir"]);
  const hasHead = runGit(repo, ["rev-parse", "--verify", "--quiet", "HEAD"]).code === 0;
  const commits = hasHead ? Number(git(repo, ["rev-list", "--count", "HEAD"]).trim()) : 0;
  const authors = hasHead ? new Set(git(repo, ["log", "--format=%aE"]).split("\n").filter(Boolean)).size : 0;
  const files = git(repo, ["ls-files", "-z"]).split("\0").filter(Boolean).length;
  const branch = git(repo, ["branch", "--show-current"]).trim() || "a detached HEAD";
  return `${plural(commits, "commit")} on ${branch} by ${plural(authors, "author")}; ${plural(files, "tracked file")}`;
}

function todos(repo: string): string {
  git(repo, ["rev-parse", "--git-dir"]);
  const r = runGit(repo, ["grep", "-I", "-n", "-E", "\\b(TODO|FIXME)\\b"]);
  if (r.code === 1) return "No TODO or FIXME markers in tracked files";
  if (r.code !== 0) throw new Error(r.err || "git grep failed");
  const lines = r.out.split("\n").filter(Boolean);
  const files = new Set(lines.map((l) => l.slice(0, l.indexOf(":"))));
  return `${plural(lines.length, "TODO/FIXME marker")} in ${plural(files.size, "file")}`;
}

async function main() {
  const input = await Bun.stdin.text();
  const newline = input.indexOf("\n");
  const request = JSON.parse(newline >= 0 ? input.slice(0, newline) : input) as Request;
  const repo = request.params?.repoPath;
  if (typeof repo !== "string" || repo.trim() === "") return { ok: false, error: "Open a repository first (repoPath is missing)" };
  switch (request.method) {
    case "summary":
      return { ok: true, message: summary(repo) };
    case "todos":
      return { ok: true, message: todos(repo) };
    default:
      return { ok: false, error: `Unknown method: ${String(request.method)}` };
  }
}

let reply: object;
try {
  reply = await main();
} catch (e) {
  reply = { ok: false, error: e instanceof Error ? e.message : String(e) };
}
process.stdout.write(JSON.stringify(reply) + "\n");
