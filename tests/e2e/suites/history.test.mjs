// The History view in the real window on a real repository with merges: the graph
// is drawn, the long log scrolls with only the rows near the view drawn, a commit's
// diff shows, and a revert runs only after it is confirmed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const LINEAR = 60;

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-history-"));
  let tick = 0;
  const git = (...args) => {
    tick += 1;
    const date = new Date(Date.UTC(2024, 0, 1) + tick * 60_000).toISOString();
    return execFileSync("git", args, {
      cwd: dir,
      encoding: "utf8",
      env: {
        ...process.env,
        GIT_CONFIG_NOSYSTEM: "1",
        GIT_CONFIG_GLOBAL: "/dev/null",
        GIT_AUTHOR_NAME: "Ada",
        GIT_AUTHOR_EMAIL: "ada@example.invalid",
        GIT_COMMITTER_NAME: "Ada",
        GIT_COMMITTER_EMAIL: "ada@example.invalid",
        GIT_AUTHOR_DATE: date,
        GIT_COMMITTER_DATE: date,
      },
    });
  };
  const commit = (file, text, message) => {
    writeFileSync(join(dir, file), text);
    git("add", file);
    git("commit", "-q", "-m", message);
  };
  git("init", "-q", "-b", "main");
  commit("base.txt", "base\n", "base");
  for (let i = 1; i <= LINEAR; i++) commit("counter.txt", `${i}\n`, `count to ${i}`);
  git("checkout", "-q", "-b", "feature");
  commit("feature.txt", "a feature line\n", "add the feature");
  git("checkout", "-q", "main");
  commit("notes.txt", "first note\nsecond note\n", "write notes");
  git("merge", "-q", "--no-ff", "-m", "merge feature", "feature");
  for (const b of ["x", "y"]) {
    git("checkout", "-q", "-b", b, "main~1");
    commit(`${b}.txt`, `${b}\n`, `work on ${b}`);
  }
  git("checkout", "-q", "main");
  git("merge", "-q", "-m", "octopus x y", "x", "y");
  return { dir, git };
}

describe("History view on a real repository with merges", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label, scope = "document") =>
    js(
      `const b = [...${scope}.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
    );
  const drawnSubjects = () =>
    js(`return [...document.querySelectorAll('[aria-label="Commits"] [data-sha]')].map((b) => b.querySelector("[title]").getAttribute("title"))`);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    mkdirSync(home.appData, { recursive: true });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir, 15_000);
    await waitUntil("the History tab", () => clickButton("History", 'document.querySelector("header")'), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo.dir, { recursive: true, force: true });
  });

  test("the log is drawn newest first with the graph of its merges", async () => {
    const subjects = await waitUntil("the commit rows", async () => {
      const s = await drawnSubjects();
      return s.length > 0 ? s : null;
    }, 15_000);
    assert.deepEqual(subjects.slice(0, 6), ["octopus x y", "work on y", "work on x", "merge feature", "add the feature", "write notes"]);
    // Under the octopus merge the row of its last parent fans out to three lanes.
    const lanes = await js(`
      const rows = [...document.querySelectorAll('[aria-label="Commits"] [data-sha]')];
      const cell = rows[1].querySelector('[data-testid="graph-cell"]');
      return { paths: cell.querySelectorAll("path").length, nodes: cell.querySelectorAll("circle").length };`);
    assert.equal(lanes.nodes, 1);
    assert.ok(lanes.paths >= 3, `expected the fan-out of the octopus merge, got ${lanes.paths} lines`);
  });

  test("scrolling to the end of the log draws the oldest commit and only the rows near it", async () => {
    const total = Number(repo.git("rev-list", "--count", "HEAD").trim());
    await js(`const l = document.querySelector('[data-testid="commit-list"]'); l.scrollTop = l.scrollHeight;`);
    const subjects = await waitUntil("the oldest commit", async () => {
      const s = await drawnSubjects();
      return s.at(-1) === "base" ? s : null;
    }, 10_000);
    assert.ok(subjects.length < total, `drew ${subjects.length} of ${total} rows`);
    await js(`document.querySelector('[data-testid="commit-list"]').scrollTop = 0;`);
    await waitUntil("the newest commit again", async () => (await drawnSubjects())[0] === "octopus x y", 10_000);
  });

  test("selecting a commit shows its diff", async () => {
    await js(`[...document.querySelectorAll('[aria-label="Commits"] [data-sha]')].find((b) => b.textContent.includes("write notes")).click()`);
    const text = await waitUntil("the commit diff", () =>
      js(`const d = document.querySelector('[data-testid="commit-diff"]'); return d && d.textContent.includes("second note") ? d.textContent : null;`), 10_000);
    assert.match(text, /notes\.txt/);
    const sha = repo.git("log", "--format=%H", "-1", "--grep=^write notes$").trim();
    assert.match(await js(`return document.querySelector('[aria-label="Commit actions"]').textContent`), new RegExp(`^Commit ${sha.slice(0, 7)}`));
  });

  test("revert asks first; cancelling changes nothing, confirming adds the revert commit", async () => {
    const head = repo.git("rev-parse", "HEAD").trim();
    await waitUntil("the Revert button", () => clickButton("Revert", `document.querySelector('[aria-label="Commit actions"]')`), 5_000);
    const title = await waitUntil("the confirmation", () => js(`const d = document.querySelector('[role="dialog"]'); return d && d.getAttribute("aria-label")`), 5_000);
    assert.equal(title, "Revert this commit?");
    await clickButton("Cancel", `document.querySelector('[role="dialog"]')`);
    assert.equal(repo.git("rev-parse", "HEAD").trim(), head);

    await clickButton("Revert", `document.querySelector('[aria-label="Commit actions"]')`);
    await waitUntil("the confirmation", () => js(`return !!document.querySelector('[role="dialog"]')`), 5_000);
    await clickButton("Revert", `document.querySelector('[role="dialog"]')`);
    await waitUntil("the revert commit", () => repo.git("log", "-1", "--format=%s").trim() === 'Revert "write notes"', 10_000);
    assert.equal(existsSync(join(repo.dir, "notes.txt")), false);
    await waitUntil("the revert at the top of the history", async () => (await drawnSubjects())[0] === 'Revert "write notes"', 10_000);
  });
});
