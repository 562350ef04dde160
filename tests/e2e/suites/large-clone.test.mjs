// A clone with 30,000 branches and 30,000 tags in the real window: the repository's
// first screen comes at once with only the rows near the visible part of the branch
// and tag lists drawn, each list still scrolls to its last name, and the command
// palette opens and finds a branch among them while drawing only what it shows.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const COUNT = 30_000;
const branch = (i) => `feature/b${String(i).padStart(5, "0")}`;
const tag = (i) => `v${String(i).padStart(5, "0")}`;

/** One commit, and the branches and tags written straight into packed-refs. */
function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-refs-"));
  const git = (...args) => execFileSync("git", args, { cwd: dir, env: GIT_ENV, encoding: "utf8" });
  git("init", "-q", "-b", "main");
  writeFileSync(join(dir, "README.md"), "# Many refs\n");
  git("add", ".");
  git("commit", "-q", "-m", "Start");
  const head = git("rev-parse", "HEAD").trim();
  const refs = ["refs/heads/main"];
  for (let i = 0; i < COUNT; i++) refs.push(`refs/heads/${branch(i)}`, `refs/tags/${tag(i)}`);
  refs.sort();
  writeFileSync(join(dir, ".git", "packed-refs"), `# pack-refs with: peeled fully-peeled sorted \n${refs.map((r) => `${head} ${r}\n`).join("")}`);
  rmSync(join(dir, ".git", "refs", "heads", "main"));
  return dir;
}

describe("a clone with 30,000 branches and 30,000 tags", { timeout: 180_000 }, () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  // The names drawn in the branch list and in the tag list.
  const drawn = () =>
    js(`const lists = document.querySelectorAll('[aria-label="Branches"] ul');
        const names = (ul, css) => ul ? [...ul.querySelectorAll(css)].map((e) => e.textContent) : [];
        return { branches: names(lists[0], "li > button"), tags: names(lists[lists.length - 1], "li .font-mono") };`);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
  });

  test("the first screen shows the branch and tag lists drawing only the rows in view", async () => {
    await app.openRepo(repo);
    // Drawn whole, the lists held the window about 15 s here.
    const shown = await waitUntil("the first branches and tags", async () => {
      const d = await drawn();
      return d.branches[0] === branch(0) && d.tags[0] === tag(0) ? d : null;
    }, 10_000);
    assert.ok(shown.branches.length < 100, `${shown.branches.length} branch rows drawn`);
    assert.ok(shown.tags.length < 100, `${shown.tags.length} tag rows drawn`);
    // Each list scrolls to its last name; the current branch keeps its mark.
    await js(`for (const ul of document.querySelectorAll('[aria-label="Branches"] ul')) ul.scrollTop = ul.scrollHeight;`);
    const end = await waitUntil("the last rows", async () => {
      const d = await drawn();
      return d.branches.at(-1) === "main" && d.tags.at(-1) === tag(COUNT - 1) ? d : null;
    }, 10_000);
    assert.ok(end.branches.length < 100 && end.tags.length < 100);
    assert.equal(await js(`return document.querySelector('[aria-label="Branches"] [aria-current="true"]')?.textContent`), "main");
  });

  test("the palette opens on every command and branch, and finds one branch", async () => {
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    const input = await waitUntil("the palette", async () => (await app.driver.findElements({ css: '[aria-label="Command or file"]' }))[0], 10_000);
    const options = () => js(`return [...document.querySelectorAll('[role="option"]')].map((o) => o.firstChild.textContent)`);
    const first = await waitUntil("the first commands", async () => ((await options()).length > 0 ? options() : null), 10_000);
    assert.ok(first.length < 100, `${first.length} palette rows drawn`);
    await input.sendKeys(`checkout ${branch(COUNT - 1)}`);
    await waitUntil("the one branch", async () => (await options()).join() === `Checkout ${branch(COUNT - 1)}`, 10_000);
    await input.sendKeys(Key.ESCAPE);
    await waitUntil("the palette to close", () => js(`return !document.querySelector('[aria-label="Command palette"]')`), 5_000);
  });
});
