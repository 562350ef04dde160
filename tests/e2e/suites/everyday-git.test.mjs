// Everyday Git in the real window, on real repositories with a bare repository as
// their remote: a staged rename viewed and unstaged, an untracked folder's file viewed
// and staged alone, the commit button with and without staged files, a pull onto a
// diverged branch, a push behind the remote (pull first, with a Pull button), a
// conflicted pull (CONFLICT lines, the merge named, Git's merge message offered, amend
// off, the file marked, marking it resolved with markers left asks, commit refused
// until it is resolved), a new branch pushed with its upstream, and a second
// repository opened from the Open dialog showing nothing of the first one.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { pageOf } from "../lib/page.mjs";

const gitEnv = GIT_ENV;

function gitIn(dir) {
  return (...args) => execFileSync("git", args, { cwd: dir, env: gitEnv, encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

const lines = (n, tag = "") => Array.from({ length: n }, (_, i) => `line ${i + 1}${tag}`).join("\n") + "\n";

/** A bare remote, the working clone the window opens, and a peer clone that pushes. */
function makeRepos(base) {
  const remote = join(base, "remote.git");
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", remote], { env: gitEnv });
  const seed = join(base, "seed");
  mkdirSync(seed);
  const s = gitIn(seed);
  s("init", "-q", "-b", "main");
  writeFileSync(join(seed, "notes.txt"), lines(20));
  writeFileSync(join(seed, "old.txt"), lines(30, " of the old file"));
  s("add", ".");
  s("commit", "-q", "-m", "Start");
  s("remote", "add", "origin", remote);
  s("push", "-q", "origin", "main");
  const clone = (name) => {
    const dir = join(base, name);
    execFileSync("git", ["clone", "-q", remote, dir], { env: gitEnv, stdio: "ignore" });
    const git = gitIn(dir);
    git("config", "user.name", "E2E");
    git("config", "user.email", "e2e@example.invalid");
    git("config", "core.autocrlf", "false");
    return { dir, git };
  };
  const work = clone("work");
  const peer = clone("peer");
  // The repository opened second, from the Open dialog.
  const other = join(base, "other");
  mkdirSync(other);
  const o = gitIn(other);
  o("init", "-q", "-b", "trunk");
  writeFileSync(join(other, "other.txt"), "other\n");
  // Two folders besides .git, so the chooser's location entry has no single
  // completion to add while the path is typed.
  for (const d of ["src", "docs"]) {
    mkdirSync(join(other, d));
    writeFileSync(join(other, d, "readme.md"), `${d}\n`);
  }
  o("add", ".");
  o("commit", "-q", "-m", "Other start");
  o("tag", "other-v1");
  writeFileSync(join(other, "other-untracked.txt"), "loose\n");
  return { remote, work, peer, other, remoteGit: gitIn(remote) };
}

const xdotool = (...args) => {
  try {
    return execFileSync("xdotool", args, { encoding: "utf8", timeout: 15_000 }).trim();
  } catch (e) {
    throw new Error(`xdotool ${args.join(" ")}: ${e.message}`);
  }
};

describe("everyday Git in the window", { timeout: 300_000 }, () => {
  let app;
  let base;
  let repos;
  const { js, click, clickLabelled, rows, clickRow } = pageOf(() => app);
  /** The error banner's text ("" when there is none). */
  const errorText = () => js(`const e = document.querySelector('[data-testid="error-banner-text"]'); return e ? e.textContent : "";`);
  const dismissError = () => click("Dismiss", '[role="alert"]');
  const toast = () => js(`const t = document.querySelector('[role="status"]'); return t ? t.textContent : null;`);
  const setValue = (selector, value) =>
    js(
      `const el = document.querySelector(arguments[0]);
       if (!el) return false;
       const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
       Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
       el.dispatchEvent(new Event("input", { bubbles: true }));
       return true;`,
      selector,
      value,
    );
  const idle = () =>
    waitUntil("the window to be idle", () => js(`return [...document.querySelectorAll("button")].some((b) => b.textContent.trim() === "Pull" && !b.disabled)`), 20_000);
  const commitFromWindow = async (message) => {
    await idle();
    assert.ok(await setValue("#commit-summary", message));
    await waitUntil("the commit button", () => js(
      `const b = [...document.querySelectorAll('[aria-label="Changes view"] footer button')].find((x) => /^Commit (all changes )?to /.test(x.textContent) && !x.disabled); if (!b) return false; b.click(); return true;`), 10_000);
  };
  const head = (git) => git("rev-parse", "HEAD").trim();

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-everyday-"));
    repos = makeRepos(base);
    const home = makeHome();
    // The folder chooser starts in the working folder instead of its Recent list,
    // where a typed path is not taken.
    home.env.GSETTINGS_BACKEND = "keyfile";
    mkdirSync(join(home.config, "glib-2.0", "settings"), { recursive: true });
    writeFileSync(join(home.config, "glib-2.0", "settings", "keyfile"), "[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n");
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repos.work.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repos.work.dir);
    await waitUntil("the Changes tab", () => click("Changes", "header"), 10_000);
    await waitUntil("the Changes view", () => js(`return !!document.querySelector('[aria-label="Changes view"]')`), 10_000);
  });

  after(async () => {
    await app?.quit();
    if (base) rmSync(base, { recursive: true, force: true });
  });

  test("a staged rename names both paths, shows its diff and unstages both paths", async () => {
    const { git, dir } = repos.work;
    git("mv", "old.txt", "new.txt");
    writeFileSync(join(dir, "new.txt"), lines(30, " of the old file").replace("line 3 of", "line 3 changed of"));
    git("add", "new.txt");
    await click("Refresh", '[aria-label="Changes view"]');
    const row = "old.txt -> new.txt";
    await waitUntil("the rename row", async () => (await rows("Staged changes")).includes(row), 10_000);
    assert.ok(await clickRow("Staged changes", row));
    const shown = await waitUntil("the rename's diff", () => js(
      `const l = document.querySelector('[data-testid="hunk-list"]'); return l && l.querySelectorAll("article").length > 0 ? l.textContent : null;`), 10_000);
    assert.match(shown, /line 3 changed of the old file/);
    assert.equal(await errorText(), "");
    assert.ok(await clickLabelled(`Unstage ${row}`));
    await waitUntil("the staged list to empty", async () => (await rows("Staged changes")).length === 0, 10_000);
    assert.equal(git("diff", "--cached", "--name-only").trim(), "");
    assert.equal(await errorText(), "");
    assert.equal(await toast(), "Unstaged");
    assert.deepEqual(await rows("Unstaged changes"), ["old.txt"]);
    assert.ok((await rows("Untracked files")).includes("new.txt"));
  });

  test("an untracked folder shows each file inside, one of them is staged alone, and a folder row stages the folder", async () => {
    const { git, dir } = repos.work;
    mkdirSync(join(dir, "docs", "guide"), { recursive: true });
    writeFileSync(join(dir, "docs", "a.md"), "# A\n\nfirst\n");
    writeFileSync(join(dir, "docs", "guide", "b.md"), "# B\n\nsecond\n");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the folder row", async () => (await rows("Untracked files")).includes("docs/"), 10_000);
    assert.ok(await clickRow("Untracked files", "docs/"));
    const section = (f) => `[data-testid="hunk-list"] section[aria-label="${f}"]`;
    await waitUntil("both files of the folder", () => js(
      `return !!document.querySelector(arguments[0]) && !!document.querySelector(arguments[1])`, section("docs/a.md"), section("docs/guide/b.md")), 10_000);
    assert.match(await js(`return document.querySelector(arguments[0]).textContent`, section("docs/guide/b.md")), /second/);
    assert.equal(await errorText(), "");
    await waitUntil("the Stage file button", () => click("Stage file", section("docs/guide/b.md")), 10_000);
    await waitUntil("the staged file", async () => (await rows("Staged changes")).includes("docs/guide/b.md"), 10_000);
    assert.equal(git("diff", "--cached", "--name-only").trim(), "docs/guide/b.md");
    // The folder now holds a staged file, so Git lists the rest of it file by file.
    await waitUntil("the rest of the folder", async () => (await rows("Untracked files")).includes("docs/a.md"), 10_000);

    // Staging a folder's row stages the whole folder.
    mkdirSync(join(dir, "extra"));
    writeFileSync(join(dir, "extra", "x.txt"), "x\n");
    writeFileSync(join(dir, "extra", "y.txt"), "y\n");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the second folder row", async () => (await rows("Untracked files")).includes("extra/"), 10_000);
    await waitUntil("the folder staged", () => clickLabelled("Stage extra/"), 10_000);
    await waitUntil("the folder's files staged", async () => (await rows("Staged changes")).includes("extra/y.txt"), 10_000);
    assert.equal(git("diff", "--cached", "--name-only").trim(), "docs/guide/b.md\nextra/x.txt\nextra/y.txt");
    assert.equal(await errorText(), "");
  });

  test("the commit button commits exactly the index, and everything when nothing is staged", async () => {
    const { git } = repos.work;
    await commitFromWindow("Add the guide");
    await waitUntil("the first commit", () => git("log", "-1", "--format=%s").trim() === "Add the guide", 15_000);
    assert.equal(git("show", "--name-only", "--format=", "HEAD").trim(), "docs/guide/b.md\nextra/x.txt\nextra/y.txt");
    await waitUntil("the staged list to empty", async () => (await rows("Staged changes")).length === 0, 10_000);
    await waitUntil("the file staged", () => clickLabelled("Stage docs/a.md"), 10_000);
    await waitUntil("the staged file", async () => (await rows("Staged changes")).includes("docs/a.md"), 10_000);
    await commitFromWindow("Add the rest of the docs");
    await waitUntil("the second commit", () => git("log", "-1", "--format=%s").trim() === "Add the rest of the docs", 15_000);
    assert.equal(git("show", "--name-only", "--format=", "HEAD").trim(), "docs/a.md");
    // Nothing staged: the commit takes every change, the untracked file included.
    await waitUntil("the staged list to empty", async () => (await rows("Staged changes")).length === 0, 10_000);
    await commitFromWindow("Finish the rename");
    await waitUntil("the third commit", () => git("log", "-1", "--format=%s").trim() === "Finish the rename", 15_000);
    assert.deepEqual(git("show", "--name-status", "-M", "--format=", "HEAD").trim().split("\t").slice(1), ["old.txt", "new.txt"]);
    assert.equal(git("status", "--porcelain").trim(), "");
    assert.equal(await errorText(), "");
  });

  test("a pull onto a diverged branch merges", async () => {
    const { git } = repos.work;
    const peer = repos.peer;
    writeFileSync(join(peer.dir, "peer.txt"), "from the peer\n");
    peer.git("add", "peer.txt");
    peer.git("commit", "-q", "-m", "Peer work");
    peer.git("push", "-q", "origin", "main");
    const before = head(git);
    await idle();
    assert.ok(await click("Pull", '[aria-label="Changes view"]'));
    await waitUntil("the merge", () => head(git) !== before, 30_000);
    assert.equal(git("rev-list", "--parents", "-n", "1", "HEAD").trim().split(" ").length, 3, "HEAD is a merge commit");
    assert.equal(readFileSync(join(repos.work.dir, "peer.txt"), "utf8"), "from the peer\n");
    await waitUntil("the toast", async () => (await toast()) === "Pull completed", 10_000);
    assert.equal(await errorText(), "");
    git("push", "-q", "origin", "main");
  });

  test("a push behind the remote says to pull first, and its Pull button pulls", async () => {
    const { git, dir } = repos.work;
    const peer = repos.peer;
    peer.git("pull", "-q", "--no-rebase", "origin", "main");
    writeFileSync(join(peer.dir, "peer-2.txt"), "more from the peer\n");
    peer.git("add", "peer-2.txt");
    peer.git("commit", "-q", "-m", "More peer work");
    peer.git("push", "-q", "origin", "main");
    writeFileSync(join(dir, "mine.txt"), "mine\n");
    git("add", "mine.txt");
    git("commit", "-q", "-m", "My work");
    const before = head(git);
    await idle();
    await waitUntil("the Push button", () => click("Push", '[aria-label="Changes view"]'), 10_000);
    const refused = await waitUntil("the refusal", async () => (await errorText()) || null, 30_000);
    assert.match(refused, /^The remote has commits you do not have: pull first\.\n\n[\s\S]*\(fetch first\)/);
    assert.ok(await click("Pull", '[role="alert"]'));
    await waitUntil("the merge", () => head(git) !== before, 30_000);
    assert.equal(readFileSync(join(dir, "peer-2.txt"), "utf8"), "more from the peer\n");
    await waitUntil("the toast", async () => (await toast()) === "Pull completed", 10_000);
    assert.equal(await errorText(), "");
    await idle();
    await waitUntil("the Push button", () => click("Push", '[aria-label="Changes view"]'), 10_000);
    await waitUntil("the push", async () => (await toast()) === "Push completed" || (await errorText()) !== "", 30_000);
    assert.equal(await errorText(), "");
    assert.equal(repos.remoteGit("rev-parse", "refs/heads/main").trim(), head(git));
  });

  test("a push after amending a pushed commit says the history was rewritten and offers no Pull", async () => {
    const { git } = repos.work;
    const pushed = head(git);
    assert.equal(repos.remoteGit("rev-parse", "refs/heads/main").trim(), pushed);
    git("commit", "-q", "--amend", "-m", "My work, reworded");
    await idle();
    await waitUntil("the Push button", () => click("Push", '[aria-label="Changes view"]'), 10_000);
    const refused = await waitUntil("the refusal", async () => (await errorText()) || null, 30_000);
    assert.match(refused, /^This branch's history was rewritten since the remote got it \(an amend, a rebase or a reset\)[^\n]*--force-with-lease[^\n]*\n\n[\s\S]*\(non-fast-forward\)/);
    const actions = await js(`return [...document.querySelectorAll('[role="alert"] button')].map((b) => b.textContent.trim())`);
    assert.ok(!actions.includes("Pull"), `the banner offers ${JSON.stringify(actions)}`);
    assert.equal(repos.remoteGit("rev-parse", "refs/heads/main").trim(), pushed);
    // Back to what the remote has, for the tests after this one.
    git("reset", "-q", "--hard", pushed);
    assert.ok(await dismissError());
  });

  test("a conflicted pull shows Git's CONFLICT lines, marks the file and refuses to commit until resolved", async () => {
    const { git, dir } = repos.work;
    const peer = repos.peer;
    peer.git("pull", "-q", "--no-rebase", "origin", "main");
    writeFileSync(join(peer.dir, "notes.txt"), lines(20).replace("line 1\n", "line 1 from the peer\n"));
    peer.git("commit", "-q", "-am", "Peer edits line 1");
    peer.git("push", "-q", "origin", "main");
    writeFileSync(join(dir, "notes.txt"), lines(20).replace("line 1\n", "line 1 from here\n"));
    git("commit", "-q", "-am", "Local edit of line 1");
    const before = head(git);
    await idle();
    assert.ok(await click("Pull", '[aria-label="Changes view"]'));
    const shown = await waitUntil("the conflict message", async () => {
      const e = await errorText();
      return e.includes("CONFLICT") ? e : null;
    }, 30_000);
    assert.match(shown, /CONFLICT \(content\): Merge conflict in notes\.txt/);
    await waitUntil("the conflicted row", async () => (await rows("Conflicted files")).includes("notes.txt"), 10_000);
    // The merge Git stopped is named, with the commands that finish or abort it.
    const banner = () => js(`return document.querySelector('[data-testid="operation-banner"]')?.textContent ?? ""`);
    assert.match(await banner(), /A merge is in progress\..*git commit.*git merge --abort/);
    assert.ok(!(await rows("Staged changes")).includes("notes.txt"));
    assert.ok(!(await rows("Unstaged changes")).includes("notes.txt"));
    assert.equal(await js(`return document.querySelector('section[aria-label="Conflicted files"]').textContent.includes("conflicted")`), true);
    assert.equal(await js(`return !!document.querySelector('button[aria-label="Discard notes.txt"]')`), false);
    assert.ok(await clickRow("Conflicted files", "notes.txt"));
    await waitUntil("the conflicted file's diff", () => js(`return document.querySelectorAll('[data-testid="hunk-list"] article').length > 0`), 10_000);
    assert.equal(await js(`return [...document.querySelectorAll('[data-testid="hunk-list"] button')].some((b) => /hunk/.test(b.textContent))`), false);
    // The commit box offers the message Git prepared for the merge commit.
    const prepared = readFileSync(join(dir, ".git", "MERGE_MSG"), "utf8").split("\n")[0];
    assert.match(prepared, /^Merge branch 'main' of /);
    await waitUntil("Git's merge message", () => js(`return document.querySelector("#commit-summary").value === arguments[0]`, prepared), 10_000);
    // Amend is off, with why: the next commit concludes the merge.
    const amend = await js(`const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === "Amend last commit"); return b && { disabled: b.disabled, title: b.title }`);
    assert.deepEqual(amend, { disabled: true, title: "A merge is in progress: the next commit concludes it, so the last commit cannot be amended until then." });
    // Marking it resolved while its markers are there asks first; No leaves it conflicted.
    assert.ok(await clickLabelled("Mark notes.txt as resolved"));
    const question = await waitUntil("the question", () => js(`const d = document.querySelector('[role="dialog"][aria-label="Mark as resolved?"]'); return d && d.textContent`), 10_000);
    assert.match(question, /notes\.txt still has 1 conflict: mark it resolved anyway\?/);
    assert.ok(await click("Cancel", '[role="dialog"]'));
    assert.deepEqual(await rows("Conflicted files"), ["notes.txt"]);
    assert.equal(git("diff", "--name-only", "--diff-filter=U").trim(), "notes.txt");

    await dismissError();
    await commitFromWindow("Try to commit with conflicts");
    const refused = await waitUntil("the refusal", async () => (await errorText()) || null, 15_000);
    assert.match(refused, /notes\.txt/);
    assert.equal(head(git), before);
    assert.match(readFileSync(join(dir, "notes.txt"), "utf8"), /^<<<<<<< /m);

    await dismissError();
    writeFileSync(join(dir, "notes.txt"), lines(20).replace("line 1\n", "line 1 from both\n"));
    assert.ok(await clickLabelled("Mark notes.txt as resolved"));
    await waitUntil("the resolved file staged", async () => (await rows("Staged changes")).includes("notes.txt"), 10_000);
    assert.deepEqual(await rows("Conflicted files"), []);
    await commitFromWindow("Merge the peer's edit");
    await waitUntil("the merge commit", () => git("log", "-1", "--format=%s").trim() === "Merge the peer's edit", 15_000);
    assert.equal(git("rev-list", "--parents", "-n", "1", "HEAD").trim().split(" ").length, 3);
    await waitUntil("the merge notice gone", async () => (await banner()) === "", 10_000);
    assert.equal(git("status", "--porcelain").trim(), "");
  });

  test("a new branch pushed from the window gets its upstream", async () => {
    const { git, dir } = repos.work;
    const rail = '[aria-label="Branches"]';
    await idle();
    assert.ok(await setValue(`${rail} input[placeholder="new-branch"]`, "feature-x"));
    assert.ok(await click("Add", rail));
    await waitUntil("the new branch", () => click("feature-x", rail), 10_000);
    await waitUntil("the checkout", () => git("branch", "--show-current").trim() === "feature-x", 10_000);
    writeFileSync(join(dir, "feature.txt"), "feature\n");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the new file", async () => (await rows("Untracked files")).includes("feature.txt"), 10_000);
    await commitFromWindow("Feature work");
    await waitUntil("the feature commit", () => git("log", "-1", "--format=%s").trim() === "Feature work", 15_000);
    await idle();
    // The refresh that follows a commit can start again between the idle check and
    // the click, disabling Push for its duration: wait until the click is taken.
    await waitUntil("the Push button", () => click("Push", '[aria-label="Changes view"]'), 10_000);
    await waitUntil("the push", async () => (await toast()) === "Push completed" || (await errorText()) !== "", 30_000);
    assert.equal(await errorText(), "");
    assert.equal(repos.remoteGit("rev-parse", "refs/heads/feature-x").trim(), head(git));
    assert.equal(git("rev-parse", "--abbrev-ref", "feature-x@{upstream}").trim(), "origin/feature-x");
  });

  test("a second repository opened from the Open dialog shows nothing of the first", async () => {
    const other = repos.other;
    // State of the first repository on screen: a selected file with its diff, and a tag.
    repos.work.git("tag", "work-v1");
    writeFileSync(join(repos.work.dir, "notes.txt"), "changed again\n");
    await click("Refresh", '[aria-label="Changes view"]');
    await waitUntil("the modified file", async () => (await rows("Unstaged changes")).includes("notes.txt"), 10_000);
    assert.ok(await clickRow("Unstaged changes", "notes.txt"));
    await waitUntil("the diff", () => js(`return document.querySelectorAll('[data-testid="hunk-list"] article').length > 0`), 10_000);

    assert.ok(await click("Open", '[aria-label="Repositories sidebar"]'));
    const opened = async () => (await rows("Untracked files")).includes("other-untracked.txt");
    const chooser = () => {
      try {
        return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Open Git Repository$"], { encoding: "utf8", timeout: 15_000 }).trim().split("\n")[0];
      } catch {
        return null;
      }
    };
    const shownId = xdotool("search", "--sync", "--onlyvisible", "--name", "^Open Git Repository$").split("\n")[0];
    // A path typed into the location entry and ending in "/" is taken as the chosen
    // folder by Return. The entry's completion list may pop up while the path is typed
    // and take a Return for itself, so Return is pressed again while the chooser
    // stays open; a wrong pick would show as another repository below.
    xdotool("mousemove", "--window", shownId, "100", "100");
    xdotool("windowfocus", "--sync", shownId);
    xdotool("key", "--window", shownId, "ctrl+l");
    xdotool("type", "--window", shownId, "--delay", "5", `${other}/`);
    for (let press = 0; press < 5 && chooser() !== null; press++) {
      xdotool("key", "--window", shownId, "Return");
      await waitUntil("the chooser to close", async () => chooser() === null, 3_000).catch(() => undefined);
    }
    await waitUntil("the chooser to close", async () => chooser() === null, 1_000).catch(async (e) => {
      await app.invoke("screenshot_capture", { savePath: join(process.env.DRAVELO_E2E_SCREENSHOTS ?? tmpdir(), "everyday-git-chooser.png") });
      throw e;
    });
    await waitUntil("the second repository", opened, 20_000);
    assert.match(await js(`return document.querySelector('[aria-label="Changes view"]').textContent`), /Branch: trunk/);
    assert.deepEqual(await rows("Unstaged changes"), []);
    assert.deepEqual(await rows("Staged changes"), []);
    assert.equal(await js(`return document.querySelector('[aria-label="Diff pane"]').textContent`), "Select a file to view its diff");
    const rail = await waitUntil("the other repository's tags", () => js(
      `const r = document.querySelector('[aria-label="Branches"]'); return r && r.textContent.includes("other-v1") ? r.textContent : null;`), 10_000);
    assert.ok(!rail.includes("work-v1"), "no tag of the first repository");
    assert.ok(!rail.includes("feature-x"), "no branch of the first repository");
    assert.equal(await errorText(), "");
  });
});
