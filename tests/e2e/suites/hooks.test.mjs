// A team's hooks beside the real window: a pre-commit hook's warning shows with the
// commit's success, a post-commit hook that leaves a job running for ten minutes does
// not hold the commit's answer (the job is left running), and a summary typed while
// the commit ran stays in the box. And a folder Git cannot read is said beside the
// lists: Git runs as the user "nobody" there, since root reads a folder of mode 000.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, chownSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

function makeRepo(base, name) {
  const dir = join(base, name);
  mkdirSync(dir);
  const git = (...args) => execFileSync("git", args, { cwd: dir, env: GIT_ENV, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  git("config", "core.autocrlf", "false");
  writeFileSync(join(dir, "a.txt"), "one\n");
  git("add", ".");
  git("commit", "-q", "-m", "Start");
  return { dir, git };
}

function writeHook(repo, name, body) {
  const path = join(repo.dir, ".git", "hooks", name);
  writeFileSync(path, `#!/bin/sh\n${body}\n`);
  chmodSync(path, 0o755);
}

/** Starts the window on `dir` and opens its Changes view. */
async function startOn(dir, home = makeHome()) {
  writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
  writeRepos(home, [dir]);
  const app = await App.start({ home });
  await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  await app.openRepo(dir);
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  await waitUntil(
    "the Changes tab",
    () => js(`const b = [...document.querySelectorAll("header button")].find((x) => x.textContent.trim() === "Changes"); if (b) b.click(); return !!b;`),
    10_000,
  );
  await waitUntil("the Changes view", () => js(`return !!document.querySelector('[aria-label="Changes view"]')`), 10_000);
  return { app, js };
}

const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

describe("a team's hooks beside the window", { timeout: 300_000 }, () => {
  let app;
  let js;
  let base;
  let repo;
  let jobs;
  const setValue = (selector, value) =>
    js(
      `const el = document.querySelector(arguments[0]);
       if (!el) return false;
       Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(el, arguments[1]);
       el.dispatchEvent(new Event("input", { bubbles: true }));
       return true;`,
      selector,
      value,
    );
  const toastText = () => js(`const t = document.querySelector('[role="status"]'); return t ? t.textContent : null;`);
  const jobIds = () => (existsSync(jobs) ? readFileSync(jobs, "utf8").split("\n").filter(Boolean).map(Number) : []);

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-hooks-"));
    repo = makeRepo(base, "repo");
    jobs = join(base, "jobs");
    const started = join(base, "started");
    const go = join(base, "go");
    // The pre-commit hook holds the commit until the test lets it go, so that the
    // summary can be typed on while the commit runs; its wait has an end of its own.
    writeHook(
      repo,
      "pre-commit",
      `echo "WARNING 2 files have lint warnings"\n: > '${started}'\ni=0\nwhile [ ! -e '${go}' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done`,
    );
    // As a hook starting ctags in the background does, with a job that lives on.
    writeHook(repo, "post-commit", `sleep 600 & echo $! >> '${jobs}'`);
    ({ app, js } = await startOn(repo.dir));
  });

  after(async () => {
    for (const pid of jobIds()) if (alive(pid)) process.kill(pid, "SIGKILL");
    await app?.quit();
    if (base) rmSync(base, { recursive: true, force: true });
  });

  test("a commit answers while the hook's job runs on, shows the hook's warning and keeps what was typed since", async () => {
    writeFileSync(join(repo.dir, "b.txt"), "two\n");
    await waitUntil("the new file", () => js(`return document.querySelector('section[aria-label="Untracked files"]')?.textContent.includes("b.txt") ?? false`), 10_000);
    assert.ok(await setValue("#commit-summary", "Add b"));
    await waitUntil(
      "the commit button",
      () =>
        js(
          `const b = [...document.querySelectorAll('[aria-label="Changes view"] footer button')].find((x) => /^Commit (all changes )?to /.test(x.textContent) && !x.disabled); if (!b) return false; b.click(); return true;`,
        ),
      10_000,
    );
    await waitUntil("the pre-commit hook", () => existsSync(join(base, "started")), 20_000);
    assert.ok(await setValue("#commit-summary", "Next change"));
    writeFileSync(join(base, "go"), "");
    // The job holds Git's outputs for ten minutes: the answer comes all the same.
    await waitUntil("the commit's success", async () => (await toastText()) === "Commit created", 30_000);
    assert.equal(repo.git("log", "-1", "--format=%s").trim(), "Add b");
    assert.equal(await js(`return document.querySelector("#commit-summary").value`), "Next change");
    const ids = jobIds();
    assert.equal(ids.length, 1);
    assert.ok(alive(ids[0]), "the hook's job was ended");

    // What the hook printed lies folded under the success.
    const details = await js(`const d = document.querySelector('[data-testid="toast"] details'); if (!d) return null; d.querySelector("summary").click(); return d.open;`);
    assert.equal(details, true);
    const printed = await js(`return document.querySelector('[data-testid="toast-details"]').textContent`);
    assert.match(printed, /WARNING 2 files have lint warnings/);
    assert.match(printed, /1 file changed/);
  });
});

describe("a folder Git cannot read", { timeout: 300_000 }, () => {
  let app;
  let js;
  let base;
  const root = process.getuid?.() === 0;
  let setpriv = "";
  let git = "";
  try {
    setpriv = execFileSync("sh", ["-c", "command -v setpriv"], { encoding: "utf8" }).trim();
    git = execFileSync("sh", ["-c", "command -v git"], { encoding: "utf8" }).trim();
  } catch {
    setpriv = "";
  }

  before(async () => {
    if (root && !setpriv) return;
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-unreadable-"));
    const repo = makeRepo(base, "repo");
    writeFileSync(join(repo.dir, "a.txt"), "changed\n");
    mkdirSync(join(repo.dir, "priv"));
    writeFileSync(join(repo.dir, "priv", "secret.txt"), "s\n");
    const home = makeHome();
    if (root) {
      // Every Git of the window runs as "nobody", on a repository that user owns.
      const bin = join(base, "bin");
      mkdirSync(bin);
      writeFileSync(
        join(bin, "git"),
        `#!/bin/sh\nexec ${setpriv} --reuid=65534 --regid=65534 --clear-groups env HOME=/ GIT_CONFIG_GLOBAL=/dev/null ${git} -c safe.directory='*' "$@"\n`,
      );
      chmodSync(join(bin, "git"), 0o755);
      chmodSync(base, 0o755);
      const own = (path) => {
        chownSync(path, 65534, 65534);
        for (const entry of readdirSync(path, { withFileTypes: true })) {
          const inner = join(path, entry.name);
          if (entry.isDirectory()) own(inner);
          else chownSync(inner, 65534, 65534);
        }
      };
      own(repo.dir);
      home.env.PATH = `${bin}:${home.env.PATH}`;
    }
    chmodSync(join(repo.dir, "priv"), 0);
    ({ app, js } = await startOn(repo.dir, home));
  });

  after(async () => {
    await app?.quit();
    if (base) {
      if (existsSync(join(base, "repo", "priv"))) chmodSync(join(base, "repo", "priv"), 0o755);
      rmSync(base, { recursive: true, force: true });
    }
  });

  test("Git's warning stands beside the lists", { skip: root && !setpriv ? "no setpriv to run Git as another user" : false }, async () => {
    const note = await waitUntil(
      "the status warning",
      () => js(`const n = document.querySelector('[data-testid="status-warnings"]'); return n ? n.textContent : null;`),
      15_000,
    );
    assert.match(note, /these lists may be incomplete/);
    assert.match(note, /warning: could not open directory 'priv\/': Permission denied/);
    assert.match(await js(`return document.querySelector('section[aria-label="Unstaged changes"]').textContent`), /a\.txt/);
  });
});
