// The window never acts on what it showed before, in the real window on real
// repositories at 1024x680: the selected diff follows every commit, amend, stash and
// refresh (and a stale hunk is refused by the host, leaving the file as committed);
// a commit summary, a stash message and an open dialog stay with the repository they
// were typed for, and the amend dialog says when the last commit is already pushed;
// Escape cancels every dialog and editor, and the .gitignore editor asks before
// dropping unsaved text.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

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
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const press = (...keys) => app.driver.actions().sendKeys(...keys).perform();
  const chord = (modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
  /** Clicks the enabled button whose text is `label` inside `scope` (a selector). */
  const click = (label, scope = "body") =>
    js(
      `const root = document.querySelector(arguments[1]);
       const b = root && [...root.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
      scope,
    );
  const clickRow = (list, file) =>
    js(
      `const s = document.querySelector('section[aria-label="' + arguments[0] + '"]');
       const b = s && [...s.querySelectorAll("li > button")].find((x) => x.textContent === arguments[1]);
       if (!b) return false; b.click(); return true;`,
      list,
      file,
    );
  const pane = () =>
    js(`const p = document.querySelector('[aria-label="Diff pane"]');
        return { text: p ? p.textContent : "", hunkButtons: p ? [...p.querySelectorAll("article button")].map((b) => b.textContent) : [] };`);
  const dialogs = () => js(`return [...document.querySelectorAll('[aria-modal="true"]')].map((d) => d.getAttribute("aria-label"))`);
  const summary = () => js(`return document.getElementById("commit-summary").value`);
  const commitButtonEnabled = () =>
    js(`const b = [...document.querySelectorAll("button")].find((x) => x.textContent.startsWith("Commit to ")); return !!b && !b.disabled;`);
  const bannerText = () => js(`const e = document.querySelector('[data-testid="error-banner-text"]'); return e ? e.textContent : "";`);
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
