// The window never acts on what it showed before, in the real window on real
// repositories at 1024x680: the selected diff follows every commit, amend, stash and
// refresh (and a stale hunk is refused by the host, leaving the file as committed);
// a commit summary, a stash message and an open dialog stay with the repository they
// were typed for, and the amend dialog says when the last commit is already pushed;
// Escape cancels every dialog and editor, and the .gitignore editor asks before
// dropping unsaved text. Every panel (branch, commit button, rail, stashes, tags)
// follows Git used outside, an action on a panel left behind is refused by the host
// (an amend names the commit it rewrites; a branch deleted outside is named when clicked),
// a discarded staged row keeps the unstaged edits, "Focus commit message" reaches the
// summary with the terminal open, and a repository folder moved away empties the views.
// A hunk the editor undid since it was shown is not staged, and among identical blocks
// a hunk's Stage button stages the block its card draws. A build rewriting tracked
// files in dist/ gets them listed; Commit all and Delete all untracked act on the rows
// shown and leave what the list did not show, saying so, and Delete all keeps a file
// saved while its dialog was open.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { pageOf } from "../lib/page.mjs";

const gitEnv = GIT_ENV;
const gitIn = (dir) => (...args) => execFileSync("git", args, { cwd: dir, env: gitEnv, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

const TEN = Array.from({ length: 10 }, (_, i) => `line ${i + 1}`);
const text = (lines) => lines.join("\n") + "\n";
const withLine = (n, value) => text(TEN.map((l, i) => (i === n - 1 ? value : l)));

/** Repository A (no remote) and repository B, whose HEAD is already on origin/main. */
function makeRepos(base) {
  const a = join(base, "repo-a");
  mkdirSync(a);
  const ga = gitIn(a);
  ga("init", "-q", "-b", "main");
  ga("config", "core.autocrlf", "false");
  writeFileSync(join(a, "a.txt"), text(TEN));
  ga("add", "a.txt");
  ga("commit", "-q", "-m", "Start A");

  const remote = join(base, "remote.git");
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", remote], { env: gitEnv });
  const b = join(base, "repo-b");
  mkdirSync(b);
  const gb = gitIn(b);
  gb("init", "-q", "-b", "main");
  gb("config", "core.autocrlf", "false");
  writeFileSync(join(b, "b.txt"), "b\n");
  gb("add", "b.txt");
  gb("commit", "-q", "-m", "Start B");
  gb("remote", "add", "origin", remote);
  gb("push", "-q", "-u", "origin", "main");
  return { a, ga, b, gb };
}

describe("the window never acts on stale state", { timeout: 300_000 }, () => {
  let app;
  let base;
  let r;
  const { js, click, clickRow, bannerText } = pageOf(() => app);
  const press = (...keys) => app.driver.actions().sendKeys(...keys).perform();
  const chord = (modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
  const pane = () =>
    js(`const p = document.querySelector('[aria-label="Diff pane"]');
        return { text: p ? p.textContent : "", hunkButtons: p ? [...p.querySelectorAll("article button")].map((b) => b.textContent) : [] };`);
  const dialogs = () => js(`return [...document.querySelectorAll('[aria-modal="true"]')].map((d) => d.getAttribute("aria-label"))`);
  const summary = () => js(`return document.getElementById("commit-summary").value`);
  const commitButtonEnabled = () =>
    js(`const b = [...document.querySelectorAll("button")].find((x) => /^Commit (all changes )?to /.test(x.textContent)); return !!b && !b.disabled;`);
  const head = (git) => git("rev-parse", "HEAD").trim();

  /** Clicks `file` in the unstaged list and waits for its hunk with a Discard button. */
  async function showUnstaged(file, line) {
    await waitUntil(`${file} in the unstaged list`, () => clickRow("Unstaged changes", file), 10_000);
    await waitUntil(`the hunk of ${file}`, async () => {
      const p = await pane();
      return p.text.includes(line) && p.hunkButtons.includes("Discard hunk");
    }, 10_000);
  }
  const paneCleared = async () => {
    const p = await pane();
    return p.hunkButtons.length === 0 && p.text.includes("Select a file to view its diff");
  };

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-stale-"));
    r = makeRepos(base);
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [r.a, r.b]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1024, height: 680 });
    await app.openRepo(r.a);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(base, { recursive: true, force: true });
  });

  test("after a commit the committed hunk leaves the pane, and the host refuses it as stale", async () => {
    writeFileSync(join(r.a, "a.txt"), withLine(3, "line 3 CHANGED"));
    await click("Refresh", '[aria-label="Changes view"]');
    await showUnstaged("a.txt", "line 3 CHANGED");
    // The hunk exactly as the pane shows it, kept to send after the commit.
    const shown = await app.invoke("git_diff", { path: r.a, file: "a.txt", kind: "unstaged" });
    assert.ok(shown.ok, JSON.stringify(shown));

    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys("Change line 3");
    await box.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    await waitUntil("the commit", () => r.ga("log", "-1", "--format=%s").trim() === "Change line 3", 10_000);
    await waitUntil("the pane to let go of the committed hunk", paneCleared, 10_000);

    const refused = await app.invoke("git_apply_cached", { path: r.a, patch: shown.value.patch, mode: "discard" });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /no longer matches/);
    assert.equal(readFileSync(join(r.a, "a.txt"), "utf8"), withLine(3, "line 3 CHANGED"));
    assert.equal(r.ga("status", "--porcelain"), "");
  });

  test("amend, stash and the Refresh button, F5 and a change made outside all reload or clear the diff", async () => {
    // Amend: the hunk folded into the last commit leaves the pane.
    writeFileSync(join(r.a, "a.txt"), withLine(3, "line 3 AMENDED"));
    await click("Refresh", '[aria-label="Changes view"]');
    await showUnstaged("a.txt", "line 3 AMENDED");
    r.ga("add", "a.txt");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the staged row", () => clickRow("Staged changes", "a.txt"), 10_000);
    await waitUntil("the Amend button", () => click("Amend last commit"), 5_000);
    await waitUntil("the amend dialog", () => click("Amend", '[aria-label="Amend last commit?"]'), 5_000);
    await waitUntil("the amended commit", () => r.ga("show", "HEAD:a.txt").includes("line 3 AMENDED"), 10_000);
    await waitUntil("the pane to clear after the amend", paneCleared, 10_000);

    // Stash: the stashed hunk is no longer offered.
    writeFileSync(join(r.a, "a.txt"), withLine(5, "line 5 STASHED").replace("line 3\n", "line 3 AMENDED\n"));
    await click("Refresh", '[aria-label="Changes view"]');
    await showUnstaged("a.txt", "line 5 STASHED");
    await waitUntil("the Stash button", () => click("Stash", '[aria-label="Stash"]'), 5_000);
    await waitUntil("the stash", () => r.ga("stash", "list").includes("stash@{0}"), 10_000);
    await waitUntil("the pane to clear after the stash", paneCleared, 10_000);
    r.ga("stash", "drop", "-q");

    // A change committed outside the app, then F5: the old hunk goes.
    writeFileSync(join(r.a, "a.txt"), withLine(7, "line 7 OUTSIDE").replace("line 3\n", "line 3 AMENDED\n"));
    await click("Refresh", '[aria-label="Changes view"]');
    await showUnstaged("a.txt", "line 7 OUTSIDE");
    r.ga("commit", "-q", "-am", "Outside");
    await js(`document.getElementById("commit-summary").blur()`);
    await press(Key.F5);
    await waitUntil("the pane to clear after F5", paneCleared, 10_000);

    // A file edited again outside, then Refresh: the pane shows the new hunk, not the old.
    writeFileSync(join(r.a, "a.txt"), withLine(8, "line 8 FIRST").replace("line 3\n", "line 3 AMENDED\n").replace("line 7\n", "line 7 OUTSIDE\n"));
    await click("Refresh", '[aria-label="Changes view"]');
    await showUnstaged("a.txt", "line 8 FIRST");
    writeFileSync(join(r.a, "a.txt"), withLine(8, "line 8 SECOND").replace("line 3\n", "line 3 AMENDED\n").replace("line 7\n", "line 7 OUTSIDE\n"));
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the new hunk", async () => {
      const p = await pane();
      return p.text.includes("line 8 SECOND") && !p.text.includes("line 8 FIRST");
    }, 10_000);
    r.ga("checkout", "--", "a.txt");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the pane to clear", paneCleared, 10_000);
  });

  test("a summary and a stash message typed in A do not reach B, and come back in A", async () => {
    const bHead = head(r.gb);
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys("Message for A");
    const stashField = await app.driver.findElement({ css: '[aria-label="Stash"] input' });
    await stashField.sendKeys("stash note for A");

    await app.openRepo(r.b);
    await waitUntil("an empty summary in B", async () => (await summary()) === "", 10_000);
    assert.equal(await commitButtonEnabled(), false);
    assert.equal(await js(`return document.querySelector('[aria-label="Stash"] input').value`), "");

    // B's HEAD is already on origin/main: the amend dialog says so, and Escape cancels it.
    await waitUntil("the Amend button", () => click("Amend last commit"), 5_000);
    const said = await waitUntil("the amend dialog's text", () =>
      js(`const d = document.querySelector('[aria-label="Amend last commit?"]'); return d && d.textContent.includes("upstream") ? d.textContent : null;`), 10_000);
    assert.match(said, /already on the upstream branch/);
    await press(Key.ESCAPE);
    await waitUntil("the amend dialog to close", async () => !(await dialogs()).includes("Amend last commit?"), 5_000);
    assert.equal(head(r.gb), bHead);
    assert.equal(r.gb("log", "-1", "--format=%s").trim(), "Start B");

    await app.openRepo(r.a);
    await waitUntil("A's summary given back", async () => (await summary()) === "Message for A", 10_000);
    // An unpushed branch without upstream is named as such.
    await waitUntil("the Amend button", () => click("Amend last commit"), 5_000);
    await waitUntil("A's amend text", () =>
      js(`const d = document.querySelector('[aria-label="Amend last commit?"]'); return !!d && d.textContent.includes("no upstream branch");`), 10_000);
    await press(Key.ESCAPE);
    await waitUntil("the amend dialog to close", async () => (await dialogs()).length === 0, 5_000);
    await js(`const box = document.getElementById("commit-summary");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "");
      box.dispatchEvent(new Event("input", { bubbles: true }));`);
  });

  test("Escape cancels the discard confirmation (focus on Cancel), Settings and the .gitignore editor", async () => {
    writeFileSync(join(r.a, "a.txt"), withLine(9, "line 9 KEPT").replace("line 3\n", "line 3 AMENDED\n").replace("line 7\n", "line 7 OUTSIDE\n"));
    await click("Refresh", '[aria-label="Changes view"]');
    await showUnstaged("a.txt", "line 9 KEPT");
    await click("Discard hunk", '[aria-label="Diff pane"]');
    await waitUntil("the confirmation", async () => (await dialogs()).includes("Discard hunk?"), 5_000);
    await js(`[...document.querySelectorAll('[aria-label="Discard hunk?"] button')].find((b) => b.textContent === "Cancel").focus()`);
    await press(Key.ESCAPE);
    await waitUntil("the confirmation to close", async () => (await dialogs()).length === 0, 5_000);
    assert.match(readFileSync(join(r.a, "a.txt"), "utf8"), /line 9 KEPT/);

    await waitUntil("the Settings button", () => click("⚙ Settings", "header"), 5_000);
    await waitUntil("Settings", async () => (await dialogs()).includes("Settings"), 5_000);
    await press(Key.ESCAPE);
    await waitUntil("Settings to close", async () => (await dialogs()).length === 0, 5_000);

    await chord(Key.CONTROL, "k");
    await waitUntil("the palette", async () => (await dialogs()).includes("Command palette"), 5_000);
    await press("Edit .gitignore");
    await press(Key.ENTER);
    await waitUntil("the editor", async () => (await dialogs()).includes("Gitignore Editor"), 5_000);
    await press(Key.ESCAPE);
    await waitUntil("the unchanged editor to close", async () => (await dialogs()).length === 0, 5_000);
  });

  test("the .gitignore editor asks before dropping unsaved text, by × and by Escape", async () => {
    const open = async () => {
      await chord(Key.CONTROL, "k");
      await waitUntil("the palette", async () => (await dialogs()).includes("Command palette"), 5_000);
      await press("Edit .gitignore");
      await press(Key.ENTER);
      await waitUntil("the editor", () =>
        js(`const t = document.querySelector('[aria-label="Gitignore Editor"] textarea'); return !!t && !t.readOnly;`), 10_000);
    };
    await open();
    const area = await app.driver.findElement({ css: '[aria-label="Gitignore Editor"] textarea' });
    await area.sendKeys("dist/", Key.ENTER);
    assert.equal(await js(`return document.querySelector('[aria-label="Gitignore Editor"] textarea').value`), "dist/\n");
    // Save is disabled while another Git operation of the window runs.
    await waitUntil("the Save button", () => click("Save", '[aria-label="Gitignore Editor"]'), 10_000);
    await waitUntil("the saved file", () => {
      try {
        return readFileSync(join(r.a, ".gitignore"), "utf8") === "dist/\n";
      } catch {
        return false;
      }
    }, 10_000);
    await waitUntil("the editor to close on save", async () => (await dialogs()).length === 0, 5_000);

    await open();
    await waitUntil("the saved rules", () => js(`return document.querySelector('[aria-label="Gitignore Editor"] textarea').value === "dist/\\n"`), 5_000);
    await (await app.driver.findElement({ css: '[aria-label="Gitignore Editor"] textarea' })).sendKeys("*.log");
    const typed = await js(`return document.querySelector('[aria-label="Gitignore Editor"] textarea').value`);
    assert.match(typed, /\*\.log/);
    await js(`document.querySelector('[aria-label="Gitignore Editor"] button[aria-label="Close"]').click()`);
    await waitUntil("the question", async () => (await dialogs()).includes("Discard unsaved changes?"), 5_000);
    // Escape answers the question with Cancel: the text stays.
    await press(Key.ESCAPE);
    await waitUntil("the question to close", async () => !(await dialogs()).includes("Discard unsaved changes?"), 5_000);
    assert.deepEqual(await dialogs(), ["Gitignore Editor"]);
    assert.equal(await js(`return document.querySelector('[aria-label="Gitignore Editor"] textarea').value`), typed);
    // Escape in the editor asks too; discarding closes it and leaves the file as saved.
    await press(Key.ESCAPE);
    await waitUntil("the question again", async () => (await dialogs()).includes("Discard unsaved changes?"), 5_000);
    await click("Discard changes", '[aria-label="Discard unsaved changes?"]');
    await waitUntil("the editor to close", async () => (await dialogs()).length === 0, 5_000);
    assert.equal(readFileSync(join(r.a, ".gitignore"), "utf8"), "dist/\n");
    assert.equal(await bannerText(), "");
  });
});

const TWELVE = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`);
const twelveWith = (changes) => text(TWELVE.map((l, i) => changes[i + 1] ?? l));

/** Repository C: multi.txt on main, a branch "other", and one stash entry made before the window opens. */
function makeRepoC(base) {
  const c = join(base, "repo-c");
  mkdirSync(c);
  const gc = gitIn(c);
  gc("init", "-q", "-b", "main");
  gc("config", "core.autocrlf", "false");
  writeFileSync(join(c, "multi.txt"), twelveWith({}));
  gc("add", "multi.txt");
  gc("commit", "-q", "-m", "Start C");
  gc("branch", "other");
  writeFileSync(join(c, "multi.txt"), twelveWith({ 4: "line 4 OLD STASH" }));
  gc("stash", "push", "-q", "-m", "old");
  return { c, gc };
}

describe("every panel shows the repository as it is now, and actions act on what was shown", { timeout: 300_000 }, () => {
  let app;
  let base;
  let r;
  const { js, click, bannerText, dismissBanner } = pageOf(() => app);
  const press = (...keys) => app.driver.actions().sendKeys(...keys).perform();
  const dialogs = () => js(`return [...document.querySelectorAll('[aria-modal="true"]')].map((d) => d.getAttribute("aria-label"))`);
  const blur = () => js(`document.activeElement && document.activeElement.blur()`);
  /** What the window shows of the repository: branch line, commit button, rail, stashes, tags. */
  const shown = () =>
    js(`const v = document.querySelector('[aria-label="Changes view"]');
        const line = v && [...v.querySelectorAll("div")].find((d) => d.textContent.startsWith("Branch: ") && d.children.length === 0);
        const commit = [...document.querySelectorAll("button")].find((b) => /^Commit (all changes )?to /.test(b.textContent));
        const rail = document.querySelector('[aria-label="Branches"] button[aria-current="true"]');
        const stash = document.querySelector('section[aria-label="Stash"]');
        const tags = document.querySelector('section[aria-label="Branches"]');
        return {
          branch: line ? line.textContent : null,
          commit: commit ? commit.textContent : null,
          rail: rail ? rail.textContent : null,
          stashes: stash ? [...stash.querySelectorAll("li > div:first-child")].map((d) => d.textContent) : null,
          tags: tags ? [...tags.querySelectorAll("li span.font-mono")].map((t) => t.textContent) : null,
        };`);
  // Each entry's reflog message: "On main: <message>" for a push, the message given to a store.
  const stashList = () => r.gc("stash", "list", "--format=%gs").trim().split("\n").filter(Boolean);
  /** Clicks a button of the stash entry labelled `label`. */
  const stashButton = (label, button) =>
    js(
      `const li = [...document.querySelectorAll('section[aria-label="Stash"] li')].find((l) => l.firstChild.textContent === arguments[0]);
       const b = li && [...li.querySelectorAll("button")].find((x) => x.textContent === arguments[1] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
      button,
    );

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-panels-"));
    r = makeRepoC(base);
    const home = makeHome();
    // No automatic refresh: each status read below is the one the test asks for.
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]", auto_refresh_on_change: false });
    writeRepos(home, [r.c]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(r.c);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
    await waitUntil("the old stash in the panel", async () => (await shown()).stashes?.join() === "On main: old", 10_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(base, { recursive: true, force: true });
  });

  test("a stash, a branch switch and a tag made outside show after F5 and Refresh; Drop drops the entry shown", async () => {
    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 6: "line 6 NEW STASH" }));
    r.gc("stash", "push", "-q", "-m", "new");
    r.gc("switch", "-q", "other");
    r.gc("tag", "v-outside");
    await blur();
    await press(Key.F5);
    await waitUntil("every panel to follow", async () => {
      const now = await shown();
      return (
        now.branch === "Branch: other" &&
        now.commit === "Commit all changes to other" &&
        now.rail === "other" &&
        now.stashes.join("|") === "On main: new|On main: old" &&
        now.tags.includes("v-outside")
      );
    }, 10_000);

    await waitUntil("Drop on the old entry", () => stashButton("On main: old", "Drop"), 5_000);
    const asked = await waitUntil("the drop confirmation", () =>
      js(`const d = document.querySelector('[aria-label="Drop stash?"]'); return d ? d.textContent : null;`), 5_000);
    assert.match(asked, /On main: old/);
    await click("Drop", '[aria-label="Drop stash?"]');
    await waitUntil("the old entry dropped, the new one kept", () => stashList().join("|") === "On main: new", 10_000);
    await waitUntil("the panel to show it", async () => (await shown()).stashes.join("|") === "On main: new", 10_000);

    r.gc("switch", "-q", "main");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the branch back on main", async () => {
      const now = await shown();
      return now.branch === "Branch: main" && now.commit === "Commit all changes to main" && now.rail === "main";
    }, 10_000);
  });

  test("a stash entry or a branch changed under a panel not yet refreshed is refused, and the panel reloads", async () => {
    // A stash entry stored outside, leaving the working tree as it was: the panel still
    // lists "new" first, but stash@{0} is now "newer".
    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 8: "line 8 NEWER" }));
    const id = r.gc("stash", "create").trim();
    r.gc("stash", "store", "-m", "newer", id);
    r.gc("checkout", "--", "multi.txt");
    assert.deepEqual((await shown()).stashes, ["On main: new"]);
    await waitUntil("Pop on the entry shown", () => stashButton("On main: new", "Pop"), 5_000);
    const refusal = await waitUntil("the refusal", async () => {
      const t = await bannerText();
      return t.includes("stash list changed") ? t : null;
    }, 10_000);
    assert.match(refusal, /the entry shown as stash@\{0\} is now stash@\{1\}\. Nothing was popped/);
    assert.deepEqual(stashList(), ["newer", "On main: new"]);
    assert.equal(readFileSync(join(r.c, "multi.txt"), "utf8"), twelveWith({}));
    await waitUntil("the panel to reload", async () => {
      const { stashes } = await shown();
      return stashes.length === 2 && stashes[1] === "On main: new";
    }, 10_000);
    await dismissBanner();

    // The branch switched outside after the panel was read: the commit is refused.
    r.gc("switch", "-q", "other");
    const otherBefore = r.gc("rev-parse", "other").trim();
    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 1: "line 1 COMMIT ME" }));
    assert.equal((await shown()).commit, "Commit all changes to main");
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys("Meant for main");
    await waitUntil("the commit button", () => click("Commit all changes to main"), 5_000);
    const said = await waitUntil("the refusal", async () => {
      const t = await bannerText();
      return t.startsWith("Not committed") ? t : null;
    }, 10_000);
    assert.match(said, /HEAD is on 'other' now, not on 'main' as shown/);
    assert.equal(r.gc("rev-parse", "other").trim(), otherBefore);
    await waitUntil("the panels to show other", async () => {
      const now = await shown();
      return now.branch === "Branch: other" && now.commit === "Commit all changes to other" && now.rail === "other";
    }, 10_000);
    assert.equal(await js(`return document.getElementById("commit-summary").value`), "Meant for main");
    await dismissBanner();
    r.gc("checkout", "--", "multi.txt");
    r.gc("switch", "-q", "main");
    await js(`const box = document.getElementById("commit-summary");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "");
      box.dispatchEvent(new Event("input", { bubbles: true }));`);
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("main again", async () => (await shown()).commit === "Commit all changes to main", 10_000);
  });

  test("an amend after a commit made outside is refused naming it, and a branch deleted outside is named when clicked", async () => {
    // The dialog names the commit it rewrites.
    const shownHead = r.gc("rev-parse", "--short=7", "HEAD").trim();
    const shownSubject = r.gc("log", "-1", "--format=%s").trim();
    await waitUntil("the amend button", () => click("Amend last commit", '[aria-label="Changes view"]'), 5_000);
    const named = await waitUntil("the dialog naming the last commit", () =>
      js(`const d = document.querySelector('[aria-label="Amend last commit?"]');
          return d && d.textContent.includes("The last commit is ") ? d.textContent : null;`), 10_000);
    assert.ok(named.includes(`The last commit is ${shownHead} "${shownSubject}" on main.`), named);
    // A commit made in a terminal while the dialog is open: it is named, and kept.
    writeFileSync(join(r.c, "outside.txt"), "outside\n");
    r.gc("add", "outside.txt");
    r.gc("commit", "-q", "-m", "Made outside");
    const outside = r.gc("rev-parse", "HEAD").trim();
    await waitUntil("Amend", () => click("Amend", '[aria-label="Amend last commit?"]'), 5_000);
    const said = await waitUntil("the refusal", async () => {
      const t = await bannerText();
      return t.startsWith("Not amended") ? t : null;
    }, 10_000);
    assert.ok(said.includes(`the last commit is now ${outside.slice(0, 7)} "Made outside", not ${shownHead} as shown`), said);
    assert.equal(r.gc("rev-parse", "HEAD").trim(), outside);
    assert.equal(r.gc("log", "-1", "--format=%s").trim(), "Made outside");
    // The screen is read again: the history behind the fixup list shows the commit.
    await waitUntil("the history to show it", () =>
      js(`return [...document.querySelectorAll('select[title="Target commit for a fixup! commit"] option')].some((o) => o.textContent.includes("Made outside"))`), 10_000);
    await dismissBanner();

    // A branch the rail lists, deleted in a terminal, then clicked.
    r.gc("branch", "gone-soon");
    await click("Refresh", '[aria-label="Changes view"]');
    const railBranches = () => js(`return [...document.querySelectorAll('[aria-label="Branches"] ul')[0].querySelectorAll("button")].map((b) => b.textContent)`);
    await waitUntil("the rail to list it", async () => (await railBranches()).includes("gone-soon"), 10_000);
    r.gc("branch", "-D", "gone-soon");
    assert.ok(await click("gone-soon", '[aria-label="Branches"]'));
    const deleted = await waitUntil("the banner", async () => {
      const t = await bannerText();
      return t.includes("gone-soon") ? t : null;
    }, 10_000);
    assert.equal(deleted, "Branch 'gone-soon' was deleted outside the program.");
    await waitUntil("the rail to reload", async () => !(await railBranches()).includes("gone-soon"), 10_000);
    assert.equal(r.gc("branch", "--show-current").trim(), "main");
    await dismissBanner();
  });

  test("Discard on the staged row of a partly staged file takes out the staged edit and keeps the unstaged one", async () => {
    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 2: "line 2 STAGED" }));
    r.gc("add", "multi.txt");
    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 2: "line 2 STAGED", 11: "line 11 NOT STAGED" }));
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the staged row's Discard", () =>
      js(`const b = document.querySelector('section[aria-label="Staged changes"] button[aria-label="Discard multi.txt"]'); if (b) b.click(); return !!b;`), 10_000);
    const asked = await waitUntil("the confirmation", () =>
      js(`const d = document.querySelector('[aria-label="Discard changes?"]'); return d ? d.textContent : null;`), 5_000);
    assert.match(asked, /staged changes to multi\.txt\? Its unstaged edits are kept/);
    await click("Discard", '[aria-label="Discard changes?"]');
    await waitUntil("the staged edit gone from index and file", () => r.gc("diff", "--cached", "--name-only").trim() === "" &&
      readFileSync(join(r.c, "multi.txt"), "utf8") === twelveWith({ 11: "line 11 NOT STAGED" }), 10_000);
    assert.equal(await bannerText(), "");
    r.gc("checkout", "--", "multi.txt");
    await click("Refresh", '[aria-label="Changes view"]');
  });

  test("Focus commit message (keys and palette) puts the keyboard in the summary, never in the open terminal", async () => {
    const palette = async (command) => {
      await app.driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
      await waitUntil("the palette", async () => (await dialogs()).includes("Command palette"), 5_000);
      await press(command);
      await press(Key.ENTER);
      await waitUntil("the palette to close", async () => !(await dialogs()).includes("Command palette"), 5_000);
    };
    await palette("Toggle terminal pane");
    await waitUntil("the terminal pane", () => js(`return !!document.querySelector("[data-terminal-pane] textarea")`), 15_000);
    await waitUntil("the History tab", () => click("History", "header"), 5_000);
    await blur();
    await app.driver.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys("c").keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await waitUntil("the summary focused in the Changes view", () => js(`return document.activeElement && document.activeElement.id === "commit-summary"`), 5_000);
    await press("typed here");
    assert.equal(await js(`return document.getElementById("commit-summary").value`), "typed here");

    await blur();
    await palette("Focus commit message");
    await waitUntil("the summary focused again", () => js(`return document.activeElement && document.activeElement.id === "commit-summary"`), 5_000);
    await js(`const box = document.getElementById("commit-summary");
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set.call(box, "");
      box.dispatchEvent(new Event("input", { bubbles: true }));`);
    await palette("Toggle terminal pane");
    await waitUntil("the terminal pane to close", () => js(`return !document.querySelector("[data-terminal-pane]")`), 5_000);
  });

  test("the stash message clears on success, a refused branch name stays, and a hunk edited outside is refused in the product's words", async () => {
    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 3: "line 3 TO STASH" }));
    await click("Refresh", '[aria-label="Changes view"]');
    const field = await app.driver.findElement({ css: '[aria-label="Stash"] input' });
    await field.sendKeys("named stash");
    await click("Stash", '[aria-label="Stash"]');
    await waitUntil("the stash", () => stashList()[0] === "On main: named stash", 10_000);
    await waitUntil("an empty stash message", () => js(`return document.querySelector('[aria-label="Stash"] input').value === ""`), 5_000);

    const branchField = await app.driver.findElement({ css: '[aria-label="Branches"] input[placeholder="new-branch"]' });
    await branchField.sendKeys("bad.lock");
    await click("Add", '[aria-label="Branches"]');
    await waitUntil("Git's refusal", async () => (await bannerText()) !== "", 10_000);
    assert.equal(await js(`return document.querySelector('[aria-label="Branches"] input[placeholder="new-branch"]').value`), "bad.lock");
    await dismissBanner();
    await js(`const f = document.querySelector('[aria-label="Branches"] input[placeholder="new-branch"]');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(f, "");
      f.dispatchEvent(new Event("input", { bubbles: true }));`);

    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 5: "line 5 SHOWN" }));
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("multi.txt in the unstaged list", () =>
      js(`const s = document.querySelector('section[aria-label="Unstaged changes"]');
          const b = s && [...s.querySelectorAll("li > button")].find((x) => x.textContent === "multi.txt"); if (b) b.click(); return !!b;`), 10_000);
    await waitUntil("the hunk", () =>
      js(`const p = document.querySelector('[aria-label="Diff pane"]'); return !!p && p.textContent.includes("line 5 SHOWN");`), 10_000);
    // Edited again outside just before the discard is confirmed.
    const edited = twelveWith({ 5: "line 5 EDITED AGAIN" });
    writeFileSync(join(r.c, "multi.txt"), edited);
    await click("Discard hunk", '[aria-label="Diff pane"]');
    await waitUntil("the confirmation", async () => (await dialogs()).includes("Discard hunk?"), 5_000);
    await click("Discard", '[aria-label="Discard hunk?"]');
    const said = await waitUntil("the refusal", async () => (await bannerText()) || null, 10_000);
    assert.match(said, /^This hunk no longer matches the file/);
    assert.equal(readFileSync(join(r.c, "multi.txt"), "utf8"), edited);
    await dismissBanner();

    // The pane shows the file as it is now; the editor then undoes the edit before
    // "Stage hunk": nothing is staged, where Git would have put the shown line in the index.
    await waitUntil("the hunk as it is now", () =>
      js(`const p = document.querySelector('[aria-label="Diff pane"]'); return !!p && p.textContent.includes("line 5 EDITED AGAIN");`), 10_000);
    r.gc("checkout", "--", "multi.txt");
    const index = r.gc("ls-files", "-s", "multi.txt");
    await waitUntil("Stage hunk", () => click("Stage hunk", '[aria-label="Diff pane"]'), 5_000);
    const refusedStage = await waitUntil("the refusal", async () => (await bannerText()) || null, 10_000);
    assert.match(refusedStage, /^This hunk no longer matches the file: .* Nothing was staged;/);
    assert.equal(r.gc("ls-files", "-s", "multi.txt"), index);
    assert.equal(r.gc("diff", "--cached", "--name-only"), "");
    await dismissBanner();
    await click("Refresh", '[aria-label="Changes view"]');
  });

  test("a repository folder moved away empties the views and offers no action until it is back", async () => {
    writeFileSync(join(r.c, "multi.txt"), twelveWith({ 9: "line 9 PENDING" }));
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the row", () => js(`return !!document.querySelector('button[aria-label="Stage multi.txt"]')`), 10_000);
    const moved = `${r.c}-moved`;
    renameSync(r.c, moved);
    await blur();
    await press(Key.F5);
    await waitUntil("the views emptied", () =>
      js(`const v = document.querySelector('[aria-label="Changes view"]');
          return !!v && v.textContent.includes("Repository folder not found") &&
            !document.querySelector('button[aria-label="Stage multi.txt"]') &&
            ![...document.querySelectorAll("button")].some((b) => /^Commit (all changes )?to /.test(b.textContent)) &&
            !document.querySelector('section[aria-label="Stash"]') && !document.querySelector('section[aria-label="Branches"]');`), 10_000);
    assert.match(await bannerText(), /^Repository folder not found/);

    renameSync(moved, r.c);
    // Looked for again every few seconds: the repository comes back by itself.
    await waitUntil("the views back", () =>
      js(`return !!document.querySelector('button[aria-label="Stage multi.txt"]') &&
            [...document.querySelectorAll("button")].some((b) => b.textContent === "Commit all changes to main") &&
            !!document.querySelector('section[aria-label="Stash"] li');`), 15_000);
    assert.equal(await bannerText(), "");
  });
});

describe("a build writing tracked files in dist/ beside the window", { timeout: 300_000 }, () => {
  let app;
  let base;
  let repo;
  let git;
  const { js, click, rows, bannerText } = pageOf(() => app);
  const head = () => git("rev-parse", "HEAD").trim();
  const toast = () => js(`const t = document.querySelector('[data-testid="toast"] [role="status"]'); return t ? t.textContent : null;`);

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-dist-"));
    repo = join(base, "action");
    mkdirSync(join(repo, "dist"), { recursive: true });
    git = gitIn(repo);
    git("init", "-q", "-b", "main");
    git("config", "core.autocrlf", "false");
    writeFileSync(join(repo, "f.txt"), "f\n");
    writeFileSync(join(repo, "dist", "app.js"), "built\n");
    git("add", ".");
    git("commit", "-q", "-m", "Start");
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
    // The window keeps the focus while the build runs: no focus change reads the lists
    // again, only the watch of the repository can.
    await js(`window.addEventListener("focus", (e) => e.stopImmediatePropagation(), true)`);
  });
  after(async () => {
    await app?.quit();
    rmSync(base, { recursive: true, force: true });
  });

  test("a tracked dist/app.js rewritten outside is listed without a refresh", async () => {
    // The build writes into a folder the watch skips by name, but for its tracked files.
    writeFileSync(join(repo, "dist", "app.js"), "rebuilt\n");
    await waitUntil("dist/app.js listed", async () => (await rows("Unstaged changes")).join() === "dist/app.js", 10_000);
    writeFileSync(join(repo, "f.txt"), "edited\n");
    await waitUntil("f.txt listed", async () => (await rows("Unstaged changes")).join() === "dist/app.js,f.txt", 10_000);
  });

  test("Commit all commits the rows shown and leaves an unlisted build folder alone, saying so", async () => {
    // An untracked build folder is not watched: the list does not show it yet.
    mkdirSync(join(repo, "target"));
    writeFileSync(join(repo, "target", "out.bin"), "out\n");
    writeFileSync(join(repo, "target", "old.bin"), "old\n");
    assert.deepEqual(await rows("Untracked files"), []);
    const before = head();
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys("Rebuild");
    await waitUntil("Commit all", () => click("Commit all changes to main"), 5_000);
    await waitUntil("the toast", async () => (await toast()) === "Commit created. 2 files that appeared since were left alone.", 10_000);
    assert.equal(await bannerText(), "");
    assert.notEqual(head(), before);
    assert.equal(git("show", "--name-only", "--format=", "HEAD"), "dist/app.js\nf.txt\n");
    assert.equal(git("status", "--porcelain"), "?? target/\n");
    await waitUntil("target/ listed", async () => (await rows("Untracked files")).join() === "target/", 10_000);
  });

  test("Delete all deletes what its dialog listed and keeps what was saved or written while it was open", async () => {
    // Written in a dependency folder the watch skips: never listed.
    mkdirSync(join(repo, "node_modules", "dep"), { recursive: true });
    writeFileSync(join(repo, "node_modules", "dep", "index.js"), "dep\n");
    await waitUntil("Discard untracked", () => click("Discard untracked", '[aria-label="Changes view"]'), 5_000);
    const dialog = '[aria-label="Delete all untracked files?"]';
    const shown = await waitUntil("the dialog", () => js(`const d = document.querySelector(arguments[0]);
        return d ? { text: d.querySelector("p").textContent, items: [...d.querySelectorAll("li")].map((li) => li.textContent) } : null;`, dialog), 5_000);
    assert.deepEqual(shown, { text: "This will permanently delete 1 untracked folder.", items: ["target/"] });
    // While the dialog is open: an editor saves a file of the listed folder, and the
    // build writes a new one into it.
    writeFileSync(join(repo, "target", "out.bin"), "saved again\n");
    writeFileSync(join(repo, "target", "new.bin"), "new\n");
    await waitUntil("Delete all", () => click("Delete all", dialog), 5_000);
    await waitUntil("the toast", async () =>
      (await toast()) === "Untracked files removed. 2 files that appeared since were left alone. Kept target/out.bin: it changed since the list was shown.", 10_000);
    assert.equal(await bannerText(), "");
    assert.equal(existsSync(join(repo, "target", "old.bin")), false);
    assert.equal(readFileSync(join(repo, "target", "out.bin"), "utf8"), "saved again\n");
    assert.equal(readFileSync(join(repo, "target", "new.bin"), "utf8"), "new\n");
    assert.equal(readFileSync(join(repo, "node_modules", "dep", "index.js"), "utf8"), "dep\n");
    await waitUntil("the lists read again", async () => (await rows("Untracked files")).join() === "node_modules/,target/", 10_000);
  });
});

describe("a hunk button acts on the hunk drawn, never on another", { timeout: 300_000 }, () => {
  let app;
  let base;
  let repo;
  let git;
  const { js, click, clickRow } = pageOf(() => app);
  const dialogs = () => js(`return [...document.querySelectorAll('[aria-modal="true"]')].map((d) => d.getAttribute("aria-label"))`);
  // Ten copies of the same eight lines (generated code, a table), the fourth line of
  // each block in `edited` changed.
  const BLOCK = ["a", "b", "c", "d", "e", "f", "g", "h"].map((c) => `  row ${c}`);
  const blocks = (edited) =>
    text(Array.from({ length: 10 }, (_, b) => BLOCK.map((line, i) => (i === 3 && edited.includes(b + 1) ? "  row D, edited" : line))).flat());

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-blocks-"));
    repo = join(base, "blocks");
    mkdirSync(repo);
    git = gitIn(repo);
    git("init", "-q", "-b", "main");
    writeFileSync(join(repo, "table.txt"), blocks([]));
    git("add", "table.txt");
    git("commit", "-q", "-m", "Start");
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1024, height: 680 });
    await app.openRepo(repo);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(base, { recursive: true, force: true });
  });

  test("Stage hunk stages the block its card draws while keys are typed and an earlier block is edited outside", async () => {
    writeFileSync(join(repo, "table.txt"), blocks([5]));
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("table.txt in the unstaged list", () => clickRow("Unstaged changes", "table.txt"), 10_000);
    await waitUntil("the hunk of the fifth block", () =>
      js(`const p = document.querySelector('[aria-label="Diff pane"]'); return !!p && p.querySelectorAll("article .dravelo-diff").length === 1;`), 10_000);
    // Keys typed without a pause from here on, as in a summary being written.
    await js(`window.__keysTyped = setInterval(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "a" })), 50);`);
    try {
      // The open confirmation belongs to the diff read: it goes once the file is read again.
      await click("Discard hunk", '[aria-label="Diff pane"]');
      await waitUntil("the confirmation", async () => (await dialogs()).includes("Discard hunk?"), 5_000);
      // The same edit made beside the window in the third block: two hunks of the same text.
      writeFileSync(join(repo, "table.txt"), blocks([3, 5]));
      await waitUntil("the file read again", async () => !(await dialogs()).includes("Discard hunk?"), 15_000);
      // The card that draws line 36, the fifth block's edited line, whatever else is drawn by now.
      const pressed = await js(`
        const card = [...document.querySelectorAll('[aria-label="Diff pane"] article')].find((a) =>
          [...a.querySelectorAll('table[data-mode="new"] [data-line-num]')].some((n) => n.textContent === "36"));
        const b = card && [...card.querySelectorAll("button")].find((x) => x.textContent === "Stage hunk" && !x.disabled);
        if (b) b.click();
        return !!b;`);
      assert.ok(pressed, "the fifth block's card with its Stage hunk button");
    } finally {
      await js(`clearInterval(window.__keysTyped);`);
    }
    await waitUntil("the hunk staged", () => git("diff", "--cached", "--name-only").trim() === "table.txt", 10_000);
    assert.equal(git("show", ":table.txt"), blocks([5]));
    assert.equal(readFileSync(join(repo, "table.txt"), "utf8"), blocks([3, 5]));
  });
});
