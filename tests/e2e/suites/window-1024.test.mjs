// The window at 1024x680 on a real repository: every tag's Delete button takes a click
// over its whole face, the sidebar keeps one width between Changes and History and the
// History's commit diff keeps a readable width, a terminal pane made tall gives way to
// the file lists, and a README's relative image shows the repository's file.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const gitEnv = GIT_ENV;

// A 2x2 opaque PNG.
const PNG = "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEElEQVR4nGP4z8AARAwQCgAf7gP9i18U1AAAAABJRU5ErkJggg==";

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-1024-"));
  const git = (...args) => execFileSync("git", args, { cwd: dir, env: gitEnv, encoding: "utf8" });
  git("init", "-q", "-b", "main");
  writeFileSync(join(dir, "README.md"), "# Project\n\n![logo](logo.png)\n");
  writeFileSync(join(dir, "logo.png"), Buffer.from(PNG, "base64"));
  writeFileSync(join(dir, "a.txt"), "a\n");
  git("add", ".");
  git("commit", "-q", "-m", "Start");
  // Enough tags for the list to scroll.
  for (let i = 0; i < 30; i++) git("tag", `v1.${i}`);
  writeFileSync(join(dir, "a.txt"), "a changed\n");
  return dir;
}

describe("the window at 1024x680", { timeout: 180_000 }, () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const tab = (label) =>
    waitUntil(`the ${label} tab`, () => js(`const b = [...document.querySelectorAll("header button")].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;`, label), 5_000);
  const width = (selector) => js(`const e = document.querySelector(arguments[0]); return e ? e.getBoundingClientRect().width : null;`, selector);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]", terminal_height: 480 });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1024, height: 680 });
    await app.openRepo(repo);
    await tab("Changes");
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
  });

  test("a click on the right half of every visible tag's Delete reaches the button", async () => {
    await waitUntil("the tags", () => js(`return document.querySelectorAll('[aria-label="Branches"] button').length > 30`), 10_000);
    const misses = await js(`
      const buttons = [...document.querySelectorAll('[aria-label="Branches"] li button')].filter((b) => b.textContent === "Delete");
      const list = buttons[0].closest("ul");
      const box = list.getBoundingClientRect();
      return buttons.filter((b) => {
        const r = b.getBoundingClientRect();
        if (r.bottom <= box.top || r.top >= box.bottom) return false;
        const y = Math.min(Math.max(r.top + r.height / 2, box.top + 1), box.bottom - 1);
        return document.elementFromPoint(r.right - 2, y) !== b;
      }).map((b) => b.closest("li").textContent);`);
    assert.deepEqual(misses, []);
  });

  test("the sidebar keeps its width between Changes and History, and the commit diff a readable one", async () => {
    const sidebar = '[aria-label="Repositories sidebar"]';
    const inChanges = await width(sidebar);
    await tab("History");
    await waitUntil("a commit", () => js(`const c = document.querySelector('[aria-label="Commits"] button[data-sha]'); if (c) c.click(); return !!c;`), 10_000);
    await waitUntil("the commit diff", () => js(`return !!document.querySelector('[data-testid="commit-diff"]')`), 10_000);
    assert.equal(await width(sidebar), inChanges);
    // Beside a commit list wide enough for its rows, the diff keeps room for both sides
    // of the split view, none of it cut off.
    const diff = await js(`const d = document.querySelector('[data-testid="commit-diff"]');
      return { width: d.getBoundingClientRect().width, overflow: d.scrollWidth - d.clientWidth };`);
    assert.ok(diff.width >= 400 && diff.overflow <= 0, JSON.stringify(diff));
    await tab("Changes");
  });

  test("a terminal pane stored 480 px tall leaves the file lists room", async () => {
    await tab("Changes");
    await waitUntil("the unstaged list", () => js(`return !!document.querySelector('section[aria-label="Unstaged changes"]')`), 10_000);
    await js(`[...document.querySelectorAll("header button")].find((b) => b.textContent === "Terminal pane").click()`);
    await waitUntil("the terminal", () => js(`return !!document.querySelector("[data-terminal-pane]")`), 10_000);
    const room = await js(`
      const pane = document.querySelector("[data-terminal-pane]").getBoundingClientRect();
      const lists = document.querySelector('section[aria-label="Unstaged changes"]').getBoundingClientRect();
      const summary = document.getElementById("commit-summary").getBoundingClientRect();
      return { pane: pane.height, lists: lists.bottom > lists.top && lists.top < summary.top, summaryShown: summary.bottom <= innerHeight, window: innerHeight };`);
    assert.ok(room.pane < 480 && room.pane >= 120, JSON.stringify(room));
    assert.ok(room.lists && room.summaryShown, JSON.stringify(room));
    await js(`[...document.querySelectorAll('[aria-label="Terminal"] button')].find((b) => b.textContent === "Close").click()`);
  });

  test("a README's relative image shows the repository's file", async () => {
    await tab("Overview");
    const image = await waitUntil("the logo", () => js(`
      const img = document.querySelector('[data-testid="document-body"] img[alt="logo"]');
      return img && img.complete && img.naturalWidth > 0 ? { src: img.src.slice(0, 22), width: img.naturalWidth } : null;`), 10_000);
    assert.deepEqual(image, { src: "data:image/png;base64,", width: 2 });
  });
});
