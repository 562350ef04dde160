// The window says what it is doing and what Git did, in the real window on real
// repositories whose filters hold Git until the test lets it go (a filter that waits
// for a file to appear): a slow status read is shown as one and the lists say how old
// they are, a staged row moves as its toast says, Ctrl+Enter that cannot commit says
// why; the window's own branch switch holds the lists and the actions on the work
// tree until Git has finished; a failing status read still names the branch; a
// banner belongs to its repository and ends when its action succeeds on a retry; a
// switch stopped halfway by a failing filter says what it left in the work tree;
// what a hook printed by the megabyte comes bounded to its end; and a refused Pop
// says first that nothing changed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, utimesSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { pageOf } from "../lib/page.mjs";

const gitIn = (dir) => (...args) => execFileSync("git", args, { cwd: dir, env: GIT_ENV, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });

/** A filter command that waits until the file `gate` exists, then passes the content through. */
const gated = (gate) => `while [ ! -e '${gate}' ]; do sleep 0.05; done; cat`;
const open = (gate) => writeFileSync(gate, "");
const close = (gate) => rmSync(gate, { force: true });

function makeRepo(base, name, files) {
  const dir = join(base, name);
  mkdirSync(dir);
  const git = gitIn(dir);
  git("init", "-q", "-b", "main");
  git("config", "core.autocrlf", "false");
  // Older than the index Git writes: no entry is racily clean, so writing the index
  // later (a stage) hashes no other file through its filter.
  const past = new Date(Date.now() - 60_000);
  for (const [file, content] of Object.entries(files)) {
    writeFileSync(join(dir, file), content);
    utimesSync(join(dir, file), past, past);
  }
  git("add", "-A");
  git("commit", "-q", "-m", `Start ${name}`);
  return { dir, git };
}

describe("the window says what Git is doing", { timeout: 300_000 }, () => {
  let app;
  let base;
  let slow;
  let sw;
  let broken;
  let halfway;
  let many;
  const readGate = () => join(base, "read-gate");
  const switchGate = () => join(base, "switch-gate");
  const { js, click, clickLabelled, rows, bannerText } = pageOf(() => app);
  const activity = () => js(`const e = document.querySelector('[data-testid="activity"]'); return e ? e.textContent : "";`);
  const testid = (id) => js(`const e = document.querySelector('[data-testid="' + arguments[0] + '"]'); return e ? e.textContent : "";`, id);
  const branchLabel = () =>
    js(`const v = document.querySelector('[aria-label="Changes view"]'); const d = v && [...v.querySelectorAll("div")].find((x) => x.textContent.startsWith("Branch: ")); return d ? d.textContent : "";`);
  const enabled = (label, scope = "body") =>
    js(
      `const root = document.querySelector(arguments[1]);
       const b = root && [...root.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0]);
       return b ? !b.disabled : null;`,
      label,
      scope,
    );

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-slow-"));
    open(readGate());
    open(switchGate());
    // A status read hashes slow.txt (same size, other content) through the clean filter.
    slow = makeRepo(base, "slow", { "a.txt": "a\n", "slow.txt": "s\n", ".gitattributes": "slow.txt filter=slow\n" });
    slow.git("config", "filter.slow.clean", gated(readGate()));
    writeFileSync(join(slow.dir, "a.txt"), "a changed\n");
    writeFileSync(join(slow.dir, "slow.txt"), "t\n");

    // Switching to "other" writes its *.dat files through a smudge filter.
    sw = makeRepo(base, "switch", { "keep.txt": "keep\n", "one.dat": "1\n", "two.dat": "2\n" });
    sw.git("checkout", "-q", "-b", "other");
    writeFileSync(join(sw.dir, "one.dat"), "one\n");
    writeFileSync(join(sw.dir, "two.dat"), "two\n");
    writeFileSync(join(sw.dir, ".gitattributes"), "*.dat filter=gate\n");
    sw.git("add", "-A");
    sw.git("commit", "-q", "-m", "Other");
    sw.git("checkout", "-q", "main");
    sw.git("config", "filter.gate.smudge", gated(switchGate()));
    sw.git("config", "filter.gate.clean", "cat");
    writeFileSync(join(sw.dir, "keep.txt"), "kept edit\n");
    writeFileSync(join(sw.dir, "keep.txt.orig"), "untracked\n");
    sw.git("stash", "push", "-q", "-u", "-m", "mine");
    writeFileSync(join(sw.dir, "keep.txt"), "kept edit\n");

    // A required clean filter that fails: every status read fails, the branch is known.
    broken = makeRepo(base, "broken", { "b.txt": "b\n", ".gitattributes": "b.txt filter=bad\n" });
    broken.git("config", "filter.bad.clean", "false");
    broken.git("config", "filter.bad.required", "true");
    writeFileSync(join(broken.dir, "b.txt"), "c\n");

    // A required smudge filter that fails on the third *.dat file of "other".
    halfway = makeRepo(base, "halfway", { "one.dat": "1\n", "two.dat": "2\n", "three.dat": "3\n", "four.dat": "4\n" });
    halfway.git("checkout", "-q", "-b", "other");
    for (const name of ["one", "two", "three", "four"]) writeFileSync(join(halfway.dir, `${name}.dat`), `${name}\n`);
    writeFileSync(join(halfway.dir, ".gitattributes"), "*.dat filter=few\n");
    halfway.git("add", "-A");
    halfway.git("commit", "-q", "-m", "Other");
    halfway.git("checkout", "-q", "main");
    const count = join(base, "smudged");
    halfway.git("config", "filter.few.smudge", `n=$(cat '${count}' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '${count}'; [ $n -le 2 ] && exec cat; exit 1`);
    halfway.git("config", "filter.few.clean", "cat");
    halfway.git("config", "filter.few.required", "true");
    // A commit hook that prints megabytes.
    mkdirSync(join(halfway.dir, ".git", "hooks"), { recursive: true });
    writeFileSync(
      join(halfway.dir, ".git", "hooks", "pre-commit"),
      "#!/bin/sh\nyes 'lint: a warning about a generated file' | head -c 5000000\necho 'lint: done'\n",
      { mode: 0o755 },
    );

    // A stash of seven files, each edited again since.
    const seven = Object.fromEntries(Array.from({ length: 7 }, (_, i) => [`f${i + 1}.txt`, "one\n"]));
    many = makeRepo(base, "many", seven);
    for (const file of Object.keys(seven)) writeFileSync(join(many.dir, file), "stashed\n");
    many.git("stash", "push", "-q", "-m", "seven");
    for (const file of Object.keys(seven)) writeFileSync(join(many.dir, file), "local\n");

    const home = makeHome();
    // No watcher: each read is the one the test asks for.
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]", auto_refresh_on_change: false });
    writeRepos(home, [slow.dir, sw.dir, broken.dir, halfway.dir, many.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(slow.dir);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
  });
  after(async () => {
    if (base) {
      open(readGate());
      open(switchGate());
    }
    await app?.quit();
    rmSync(base, { recursive: true, force: true });
  });

  test("a slow status read is shown, the lists say their age, a staged row moves with its toast", async () => {
    await waitUntil("both files listed", async () => (await rows("Unstaged changes")).length === 2, 15_000);
    await waitUntil("Ready", async () => (await activity()) === "Ready", 10_000);

    close(readGate());
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the read shown in the header", async () => (await activity()) === "Reading status…", 10_000);
    const age = await waitUntil("the age of the lists", async () => {
      const text = await testid("status-age");
      return /^Listed \d+ s ago; Git is still reading the status\.$/.test(text) ? text : null;
    }, 20_000);
    assert.match(age, /^Listed [3-9]|^Listed \d\d/);

    // "+" while the read runs: the toast and the row agree at once.
    assert.equal(await clickLabelled("Stage a.txt"), true);
    const shown = await waitUntil("the toast", async () => {
      const now = await js(`const t = document.querySelector('[data-testid="toast"]');
        const list = (n) => { const s = document.querySelector('section[aria-label="' + n + '"]'); return s ? [...s.querySelectorAll("li > button")].map((b) => b.textContent) : []; };
        return { toast: t ? t.textContent : "", staged: list("Staged changes"), unstaged: list("Unstaged changes") };`);
      return now.toast.startsWith("Staged") ? now : null;
    }, 15_000);
    assert.deepEqual(shown.staged, ["a.txt"]);
    assert.deepEqual(shown.unstaged, ["slow.txt"]);

    // Staging slow.txt runs its filter too: Git is busy, and Ctrl+Enter says why it waits.
    assert.equal(await clickLabelled("Stage slow.txt"), true);
    await waitUntil("Working", async () => (await activity()) === "Working…", 10_000);
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys("Both");
    await box.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    await waitUntil("the reason", async () => (await testid("commit-notice")) === "Not committed: Git is still busy with the last action: commit once it has finished.", 5_000);
    assert.equal(slow.git("log", "-1", "--format=%s").trim(), "Start slow");

    open(readGate());
    await waitUntil("Ready again", async () => (await activity()) === "Ready" && (await rows("Staged changes")).length === 2, 20_000);
    assert.equal(await testid("commit-notice"), "");
    assert.equal(await testid("status-age"), "");
  });

  test("the window's own branch switch holds the lists and the actions on the work tree", async () => {
    await app.openRepo(sw.dir);
    await waitUntil("keep.txt listed", async () => (await rows("Unstaged changes")).includes("keep.txt"), 15_000);
    assert.equal(await enabled("Discard unstaged"), true);

    close(switchGate());
    const clicked = await js(`const s = document.querySelector('section[aria-label="Branches"]');
      const b = s && [...s.querySelectorAll("button")].find((x) => x.textContent === "other"); if (!b) return false; b.click(); return true;`);
    assert.equal(clicked, true);
    await waitUntil("the switch shown", async () => (await activity()) === "Switching to other…", 10_000);
    assert.match(await testid("switch-banner"), /^Switching to other…/);
    assert.equal(await enabled("Discard unstaged"), false);
    assert.equal(await enabled("Stage all"), false);
    assert.equal(await enabled("Stash", 'section[aria-label="Stash"]'), false);
    assert.equal(await enabled("Pop", 'section[aria-label="Stash"]'), false);
    assert.equal(await enabled("main", 'section[aria-label="Branches"]'), false);
    assert.equal(
      await js(`const b = [...document.querySelectorAll("button")].find((x) => /^Commit (all changes )?to /.test(x.textContent)); return b.title;`),
      "Switching to other…: this waits until Git has finished",
    );
    // A read asked for meanwhile waits for the switch.
    await click("Refresh", '[aria-label="Changes view"]');
    assert.deepEqual(await rows("Unstaged changes"), ["keep.txt"]);

    open(switchGate());
    await waitUntil("the switch done", async () => (await branchLabel()) === "Branch: other" && (await activity()) === "Ready", 20_000);
    assert.equal(await testid("switch-banner"), "");
    assert.equal(sw.git("branch", "--show-current").trim(), "other");
  });

  test("a banner belongs to its repository and its action; a failing read still names the branch", async () => {
    await app.openRepo(broken.dir);
    await waitUntil("the failed read", async () => /clean filter 'bad' failed/.test(await bannerText()), 15_000);
    await waitUntil("the branch", async () => (await branchLabel()) === "Branch: main", 10_000);

    // Over another repository the banner is not shown.
    await app.openRepo(sw.dir);
    await waitUntil("the other repository", async () => (await branchLabel()) === "Branch: other", 15_000);
    assert.equal(await bannerText(), "");

    // A refusal of Pop (the list changed outside) ends when Pop succeeds on the retry.
    await waitUntil("the stash listed", async () => (await testid("status-age")) === "" && (await js(`return !!document.querySelector('section[aria-label="Stash"] li')`)), 10_000);
    sw.git("checkout", "-q", "main");
    writeFileSync(join(sw.dir, "keep.txt"), "outside\n");
    sw.git("stash", "push", "-q", "-m", "outside");
    const popMine = () =>
      js(`const li = [...document.querySelectorAll('section[aria-label="Stash"] li')].find((x) => x.textContent.includes("mine"));
          const b = li && [...li.querySelectorAll("button")].find((x) => x.textContent === "Pop" && !x.disabled); if (!b) return false; b.click(); return true;`);
    assert.equal(await popMine(), true);
    await waitUntil("the refusal", async () => /The stash list changed since it was shown/.test(await bannerText()), 10_000);
    await waitUntil("the list read again", async () => (await js(`return document.querySelectorAll('section[aria-label="Stash"] li').length`)) === 2, 10_000);
    assert.equal(await popMine(), true);
    await waitUntil("the pop", async () => existsSync(join(sw.dir, "keep.txt.orig")), 10_000);
    await waitUntil("the banner gone", async () => (await bannerText()) === "", 10_000);
  });

  test("a switch stopped halfway says what it left, and the lists show it", async () => {
    await app.openRepo(halfway.dir);
    await waitUntil("the branches", async () => (await branchLabel()) === "Branch: main", 15_000);
    const clicked = await js(`const s = document.querySelector('section[aria-label="Branches"]');
      const b = s && [...s.querySelectorAll("button")].find((x) => x.textContent === "other"); if (!b) return false; b.click(); return true;`);
    assert.equal(clicked, true);
    const text = await waitUntil("the failure", async () => {
      const t = await bannerText();
      return t.includes("smudge filter few failed") ? t : null;
    }, 20_000);
    assert.match(text, /\nThe switch stopped halfway: 3 files hold the other branch's content; HEAD is still main\. Look at the changes before going on\.\n?$/);
    assert.doesNotMatch(text, /were not changed/);
    await waitUntil("the files it wrote listed", async () => (await rows("Unstaged changes")).length >= 2, 15_000);
    assert.equal(await branchLabel(), "Branch: main");
  });

  test("what a hook printed comes bounded to its end", async () => {
    await app.openRepo(halfway.dir);
    // Back to main: without the other branch's attributes no file goes through the filter.
    rmSync(join(halfway.dir, ".gitattributes"), { force: true });
    halfway.git("checkout", "-q", "-f", "main");
    halfway.git("clean", "-qfd");
    writeFileSync(join(halfway.dir, "one.dat"), "changed\n");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("one.dat listed", async () => (await rows("Unstaged changes")).includes("one.dat"), 15_000);
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys("Change one");
    await box.sendKeys(Key.chord(Key.CONTROL, Key.ENTER));
    await waitUntil("the commit", async () => (await js(`const t = document.querySelector('[data-testid="toast"] [role="status"]'); return t ? t.textContent : "";`)) === "Commit created", 30_000);
    const printed = await js(`const d = document.querySelector('[data-testid="toast"] details'); d.querySelector("summary").click();
      return document.querySelector('[data-testid="toast-details"]').textContent;`);
    assert.ok(printed.length <= 64 * 1024 + 100, `${printed.length} characters`);
    assert.match(printed, /^\[4\.\d MiB printed before this was left out\]\nlint: a warning about a generated file\n/);
    assert.match(printed, /lint: done\n/);
    assert.match(printed, /1 file changed/);
  });

  test("a refused Pop says first that nothing changed, then names five files", async () => {
    await app.openRepo(many.dir);
    await waitUntil("the stash listed", async () => (await js(`return document.querySelectorAll('section[aria-label="Stash"] li').length`)) === 1, 15_000);
    assert.equal(await click("Pop", 'section[aria-label="Stash"]'), true);
    await waitUntil(
      "the refusal",
      async () =>
        (await bannerText()) ===
        "Nothing was changed and the stash entry is kept: your local changes to f1.txt, f2.txt, f3.txt, f4.txt, f5.txt and 2 more would be overwritten by the stash. Commit or discard those changes first, then pop it again.",
      10_000,
    );
    assert.equal(many.git("stash", "list").trim().split("\n").length, 1);
  });
});
