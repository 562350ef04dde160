// What a newcomer meets in the first hour, in the window: What's new is dismissed
// with Enter, text typed in the right rail and the History filter survive a visit
// to the Dashboard, the palette button names the key that works here, README
// lists are drawn with their markers, and a commit or an amend on a machine without
// a Git identity asks for the name and email and then does what was refused.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { page } from "../fakes/window.mjs";

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-first-hour-"));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  const git = (...args) => execFileSync("git", args, { cwd: dir, env, encoding: "utf8" });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  writeFileSync(join(dir, "README.md"), "# app\n\n- one\n- two\n  - nested\n\n1. first\n2. second\n");
  git("add", "README.md");
  git("commit", "-q", "-m", "Fix the parser");
  writeFileSync(join(dir, "notes.txt"), "notes\n");
  git("add", "notes.txt");
  git("commit", "-q", "-m", "Add notes");
  return dir;
}

describe("the first hour", () => {
  let app;
  let repo;
  let p;
  const value = (selector) => p.js(`const el = document.querySelector(arguments[0]); return el ? el.value : null`, selector);
  const tab = (label) => waitUntil(`the ${label} tab`, () => p.click(label, "header"), 5_000);
  const RAIL = {
    branch: 'input[placeholder="new-branch"]',
    tag: 'input[placeholder="tag-name"]',
    tagMessage: 'input[placeholder="message (optional)"]',
    stash: 'input[placeholder="Stash message (optional)"]',
  };
  const FILTER = 'input[aria-label="Filter commits"]';

  // The user's global Git configuration as the window's Git sees it: empty, and no
  // name or email from the environment either.
  let globalConfig;
  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    globalConfig = join(home.base, "gitconfig");
    writeFileSync(globalConfig, "");
    Object.assign(home.env, { GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: globalConfig });
    for (const name of ["GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"]) delete home.env[name];
    // Onboarding done, this version's notes not seen yet: What's new opens.
    writeSettings(home, { theme: "dark", onboarding_completed: true });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    p = page(app);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
  });

  test("What's new opens with the focus on Got it, so Enter dismisses it", async () => {
    await waitUntil("What's new", async () => (await p.dialogTitle()) === "What's new in Dravelo", 15_000);
    await waitUntil("the focus on Got it", () => p.js(`return document.activeElement?.textContent.trim() === "Got it"`), 5_000);
    await app.driver.actions().sendKeys(Key.ENTER).perform();
    await waitUntil("What's new closed", async () => (await p.dialogTitle()) === null, 5_000);
  });

  test("the palette button names Ctrl+K", async () => {
    const label = await p.js(`const b = document.querySelector('header button[title^="Command palette"]'); return b && b.textContent.trim()`);
    assert.equal(label, "Ctrl+K");
  });

  test("text typed in the right rail and the History filter survive a visit to the Dashboard", async () => {
    await app.openRepo(repo);
    await tab("Changes");
    // Typed once the repository has opened, as a user types: once the rail lists its
    // current branch. A value set into the field while the opening still draws the
    // rail was, now and then, put back by React before the field's change handler
    // ran (2 starts in 30 with the machine loaded).
    await waitUntil(
      "the rail with the current branch",
      () => p.js(`return !!document.querySelector('section[aria-label="Branches"] button[aria-current="true"]') && !!document.querySelector(arguments[0])`, RAIL.branch),
      10_000,
    );
    const typed = { branch: "feature/login", tag: "v2.0", tagMessage: "second release", stash: "half-done login" };
    for (const [field, text] of Object.entries(typed)) assert.ok(await p.fill(RAIL[field], text), field);

    await tab("History");
    await waitUntil("the commits", () => p.js(`return document.querySelectorAll('[aria-label="Commits"] [data-sha]').length === 2`), 10_000);
    assert.ok(await p.fill(FILTER, "parser"));
    await waitUntil("the filtered list", () => p.js(`return document.querySelectorAll('[aria-label="Commits"] [data-sha]').length === 1`), 5_000);

    await tab("Dashboard");
    await waitUntil("the rail gone", () => p.js(`return !document.querySelector(arguments[0])`, RAIL.branch), 5_000);

    await tab("History");
    await waitUntil("the History filter back", async () => (await value(FILTER)) === "parser", 10_000);
    await waitUntil("the list still filtered", () => p.js(`return document.querySelectorAll('[aria-label="Commits"] [data-sha]').length === 1`), 5_000);
    for (const [field, text] of Object.entries(typed)) assert.equal(await value(RAIL[field]), text, field);
  });

  test("a first commit without a Git identity asks for the name and email, saves them globally and commits", async () => {
    // A fresh machine: no identity anywhere, and Git told not to make one up from the host's names.
    const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: globalConfig };
    const git = (...args) => execFileSync("git", args, { cwd: repo, env, encoding: "utf8" });
    git("config", "--unset", "user.name");
    git("config", "--unset", "user.email");
    git("config", "user.useConfigOnly", "true");
    writeFileSync(join(repo, "first.txt"), "first\n");
    await app.openRepo(repo);
    await tab("Changes");
    const before = git("rev-parse", "HEAD").trim();
    await waitUntil("the new file", () => p.js(`return !!document.querySelector('section[aria-label="Untracked files"] li')`), 10_000);
    assert.ok(await p.fill("#commit-summary", "Add the first file"));
    await waitUntil("the commit button", () => p.js(
      `const b = [...document.querySelectorAll('[aria-label="Changes view"] footer button')].find((x) => /^Commit (all changes )?to /.test(x.textContent) && !x.disabled); if (!b) return false; b.click(); return true;`), 10_000);
    const banner = await waitUntil("the banner", () => p.text('[data-testid="error-banner-text"]'), 15_000);
    // The repository has commits already: the sentence is not about the first one.
    assert.equal(banner, "Git needs your name and email before committing.");
    assert.equal(git("rev-parse", "HEAD").trim(), before);
    assert.ok(await p.fill('input[aria-label="Your name (user.name)"]', "Ada Lovelace"));
    assert.ok(await p.fill('input[aria-label="Your email (user.email)"]', "ada@example.com"));
    assert.ok(await p.click("Save and commit", '[role="alert"]'));
    await waitUntil("the commit", () => git("log", "-1", "--format=%s").trim() === "Add the first file", 15_000);
    assert.equal(git("log", "-1", "--format=%an <%ae>").trim(), "Ada Lovelace <ada@example.com>");
    assert.match(readFileSync(globalConfig, "utf8"), /name = Ada Lovelace[\s\S]*email = ada@example\.com/);
    await waitUntil("the banner gone", async () => (await p.text('[data-testid="error-banner-text"]')) === null, 10_000);
  });

  test("an amend refused for want of a Git identity is amended, not committed anew, after Save and commit", async () => {
    writeFileSync(globalConfig, "");
    const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: globalConfig };
    const git = (...args) => execFileSync("git", args, { cwd: repo, env, encoding: "utf8" });
    writeFileSync(join(repo, "notes.txt"), "notes, amended\n");
    git("add", "notes.txt");
    writeFileSync(join(repo, "loose.txt"), "not for any commit\n");
    const count = git("rev-list", "--count", "HEAD").trim();
    const subject = git("log", "-1", "--format=%s").trim();
    const before = git("rev-parse", "HEAD").trim();
    await tab("Changes");
    await waitUntil("the staged row", () => p.js(`return !!document.querySelector('section[aria-label="Staged changes"] li')`), 10_000);
    // An empty summary: the amend keeps the commit's message.
    assert.equal(await value("#commit-summary"), "");
    await waitUntil("the Amend button", () => p.click("Amend last commit"), 10_000);
    await waitUntil("the amend dialog", () => p.click("Amend", '[aria-label="Amend last commit?"]'), 5_000);
    const banner = await waitUntil("the banner", () => p.text('[data-testid="error-banner-text"]'), 15_000);
    assert.equal(banner, "Git needs your name and email before committing.");
    assert.ok(await p.fill('input[aria-label="Your name (user.name)"]', "Grace Hopper"));
    assert.ok(await p.fill('input[aria-label="Your email (user.email)"]', "grace@example.com"));
    assert.ok(await p.click("Save and commit", '[role="alert"]'));
    await waitUntil("the amend", () => git("rev-parse", "HEAD").trim() !== before, 15_000);
    assert.equal(git("rev-list", "--count", "HEAD").trim(), count);
    assert.equal(git("log", "-1", "--format=%s%n%cn").trim(), `${subject}\nGrace Hopper`);
    assert.equal(git("show", "HEAD:notes.txt"), "notes, amended\n");
    assert.equal(git("status", "--porcelain"), "?? loose.txt\n");
    await waitUntil("the toast", () => p.js(`const t = document.querySelector('[role="status"]'); return t && t.textContent === "Last commit amended"`), 10_000);
  });

  test("README lists are drawn with GitHub's markers", async () => {
    await tab("Overview");
    const markers = await waitUntil(
      "the README's lists",
      () =>
        p.js(`const body = document.querySelector(".markdown-body");
              const item = (css) => { const li = body && body.querySelector(css); return li ? getComputedStyle(li).listStyleType : null; };
              const shown = { bullet: item("ul > li"), nested: item("ul ul > li"), numbered: item("ol > li") };
              return shown.bullet && shown.nested && shown.numbered ? shown : null;`),
      15_000,
    );
    assert.deepEqual(markers, { bullet: "disc", nested: "circle", numbered: "decimal" });
  });
});
