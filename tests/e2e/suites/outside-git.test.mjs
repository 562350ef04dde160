// Git used in a terminal beside the real window, on a real repository: without any
// Refresh, `git add` and `git reset` move a row between the lists, a commit made
// outside leaves the lists and shows in History, a branch deleted outside leaves
// Branches, a file created or deleted outside shows in (or leaves) the Overview's tree,
// and the .gitignore editor refuses to save over a rule appended outside, offering to
// reload it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { appendFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, unlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { pageOf } from "../lib/page.mjs";

function makeRepo(base) {
  const dir = join(base, "repo");
  mkdirSync(dir);
  const git = (...args) =>
    execFileSync("git", args, {
      cwd: dir,
      env: GIT_ENV,
      encoding: "utf8",
      stdio: ["ignore", "pipe", "pipe"],
    });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  git("config", "core.autocrlf", "false");
  writeFileSync(join(dir, "a.txt"), "one\n");
  writeFileSync(join(dir, ".gitignore"), "dist/\n");
  git("add", ".");
  git("commit", "-q", "-m", "Start");
  git("branch", "gone-soon");
  return { dir, git };
}

describe("Git used outside the window", { timeout: 300_000 }, () => {
  let app;
  let base;
  let repo;
  const { js, click, bannerText } = pageOf(() => app);
  /** The rows of the Changes lists, by list. */
  const rows = () =>
    js(`const of = (name) => { const s = document.querySelector('section[aria-label="' + name + '"]');
                              return s ? [...s.querySelectorAll("li > button")].map((b) => b.textContent) : []; };
        return { staged: of("Staged changes"), unstaged: of("Unstaged changes") };`);
  const branches = () => js(`return [...document.querySelectorAll('section[aria-label="Branches"] li > button')].map((b) => b.textContent)`);
  const historyText = () => js(`const h = document.querySelector('section[aria-label="History"]'); return h ? h.textContent : ""`);
  const treeRow = (path) => js(`return !!document.querySelector('[aria-label="Files"] [data-path="' + arguments[0] + '"]')`, path);
  const editor = `[aria-label="Gitignore Editor"]`;
  const editorText = () => js(`const t = document.querySelector('${editor} textarea'); return t ? t.value : null`);

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-outside-"));
    repo = makeRepo(base);
    const home = makeHome();
    writeSettings(home, {
      theme: "dark",
      onboarding_completed: true,
      last_seen_whats_new_version: "[Unreleased]",
    });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(base, { recursive: true, force: true });
  });

  test("git add and git reset in a terminal move the row between UNSTAGED and STAGED", async () => {
    writeFileSync(join(repo.dir, "a.txt"), "two\n");
    await waitUntil("a.txt unstaged", async () => (await rows()).unstaged.includes("a.txt"), 15_000);
    repo.git("add", "a.txt");
    await waitUntil(
      "a.txt staged",
      async () => {
        const now = await rows();
        return now.staged.includes("a.txt") && !now.unstaged.includes("a.txt");
      },
      15_000,
    );
    repo.git("reset", "-q");
    await waitUntil(
      "a.txt unstaged again",
      async () => {
        const now = await rows();
        return now.unstaged.includes("a.txt") && !now.staged.includes("a.txt");
      },
      15_000,
    );
  });

  test("a commit made outside leaves the lists and shows in History", async () => {
    await waitUntil("the History tab", () => click("History", "header"), 5_000);
    await waitUntil("the first commit in History", async () => (await historyText()).includes("Start"), 15_000);
    repo.git("commit", "-q", "-am", "Committed in a terminal");
    await waitUntil("the commit in History", async () => (await historyText()).includes("Committed in a terminal"), 15_000);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
    await waitUntil(
      "the lists empty",
      async () => {
        const now = await rows();
        return now.staged.length === 0 && now.unstaged.length === 0;
      },
      15_000,
    );
  });

  test("a branch deleted outside leaves Branches", async () => {
    await waitUntil("the branch listed", async () => (await branches()).includes("gone-soon"), 15_000);
    repo.git("branch", "-q", "-D", "gone-soon");
    await waitUntil(
      "the branch gone",
      async () => {
        const now = await branches();
        return now.includes("main") && !now.includes("gone-soon");
      },
      15_000,
    );
  });

  test("a file created or deleted outside shows in or leaves the Overview's tree", async () => {
    await waitUntil("the Overview tab", () => click("Overview", "header"), 5_000);
    await waitUntil("the tree", () => treeRow("a.txt"), 15_000);
    writeFileSync(join(repo.dir, "made-outside.txt"), "new\n");
    await waitUntil("the new file in the tree", () => treeRow("made-outside.txt"), 15_000);
    unlinkSync(join(repo.dir, "made-outside.txt"));
    await waitUntil("the file gone from the tree", async () => !(await treeRow("made-outside.txt")), 15_000);
  });

  test("the .gitignore editor refuses to save over a rule appended outside, and reloads it", async () => {
    await waitUntil("the Overview tab", () => click("Overview", "header"), 5_000);
    await waitUntil("the editor", () => click("Edit .gitignore"), 10_000);
    await waitUntil("the current rules", async () => (await editorText()) === "dist/\n", 10_000);
    const area = await app.driver.findElement({ css: `${editor} textarea` });
    const caretAtEnd = () =>
      js(`const t = document.querySelector('${editor} textarea'); t.focus(); t.setSelectionRange(t.value.length, t.value.length);`);
    await caretAtEnd();
    await area.sendKeys("mine/");
    appendFileSync(join(repo.dir, ".gitignore"), "*.tmp\n");
    // Saved at once, before the window may have seen the change: the host refuses it.
    assert.ok(await click("Save", editor));
    await waitUntil("the refusal", async () => (await bannerText()).includes(".gitignore was changed on disk since it was opened"), 10_000);
    assert.equal(readFileSync(join(repo.dir, ".gitignore"), "utf8"), "dist/\n*.tmp\n");
    assert.equal(await editorText(), "dist/\nmine/");
    await waitUntil(
      "the notice",
      () => js(`const a = document.querySelector('${editor} [role="alert"]'); return !!a && a.textContent.includes("changed on disk")`),
      10_000,
    );
    assert.ok(await click("Reload", editor));
    await waitUntil("the file as it is now", async () => (await editorText()) === "dist/\n*.tmp\n", 10_000);
    await caretAtEnd();
    await area.sendKeys("mine/");
    assert.ok(await click("Save", editor));
    await waitUntil("the editor to close", () => js(`return !document.querySelector('${editor}')`), 10_000);
    assert.equal(readFileSync(join(repo.dir, ".gitignore"), "utf8"), "dist/\n*.tmp\nmine/");
  });
});
