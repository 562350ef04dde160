// The main road in the real window on a real repository: open it, see a modified
// file, stage one hunk of two, commit it, and see status and history follow; a hunk
// discard asks first. A Latin-1 file with a Latin-1 name is shown readably and its
// hunk lands in the index byte for byte; files named with bytes that are not UTF-8
// are listed with those bytes marked, previewed, staged, unstaged and discarded.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { pageOf } from "../lib/page.mjs";

const lines = (n) => Array.from({ length: n }, (_, i) => `line ${i + 1}`);

// "café.txt" written in Latin-1, name and content.
const LATIN1_NAME = Buffer.from("caf\xe9.txt", "latin1");
const LATIN1_BEFORE = Buffer.from("na\xefve\nplain\n", "latin1");
const LATIN1_AFTER = Buffer.from("na\xefve\nplain \xe8t\xe9\n", "latin1");
const latin1Path = (dir) => Buffer.concat([Buffer.from(`${dir}/`), LATIN1_NAME]);

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-repo-"));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  const git = (...args) => execFileSync("git", args, { cwd: dir, env, encoding: "utf8" });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  git("config", "core.autocrlf", "false");
  writeFileSync(join(dir, "notes.txt"), lines(30).join("\n") + "\n");
  // A long file with forty changes far apart: a diff much taller than its pane.
  const long = lines(4000);
  writeFileSync(join(dir, "long.txt"), long.join("\n") + "\n");
  writeFileSync(latin1Path(dir), LATIN1_BEFORE);
  git("add", "-A");
  git("commit", "-q", "-m", "Add notes");
  const changed = ["line 1 edited", ...lines(30).slice(1, 29), "line 30 edited"];
  writeFileSync(join(dir, "notes.txt"), changed.join("\n") + "\n");
  writeFileSync(join(dir, "long.txt"), long.map((l, i) => (i % 100 === 50 ? `${l} edited` : l)).join("\n") + "\n");
  writeFileSync(latin1Path(dir), LATIN1_AFTER);
  // What the index holds for the Latin-1 file, as bytes.
  const stagedLatin1 = () => {
    const entries = execFileSync("git", ["ls-files", "-s", "-z"], { cwd: dir, env }).toString("latin1").split("\0");
    const entry = entries.find((e) => e.endsWith(`\t${LATIN1_NAME.toString("latin1")}`));
    return execFileSync("git", ["cat-file", "blob", entry.split(" ")[1]], { cwd: dir, env });
  };
  return { dir, git, changed, stagedLatin1 };
}

describe("Changes view on a real repository", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label, scope = "document") =>
    js(`const b = [...${scope}.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
        if (!b) return false; b.click(); return true;`, label);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    mkdirSync(home.appData, { recursive: true });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });
  after(async () => {
    await app?.quit();
    rmSync(repo.dir, { recursive: true, force: true });
  });

  test("opening the repository lists the modified file and shows its two hunks", async () => {
    await app.openRepo(repo.dir, 15_000);
    await waitUntil("the Changes tab", () => clickButton("Changes", 'document.querySelector("header")'), 5_000);
    await waitUntil("the unstaged file", () => js(
      `const b = [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].find((x) => x.textContent === "notes.txt"); if (b) b.click(); return !!b;`), 10_000);
    const hunks = await waitUntil("two hunk cards", async () => {
      const n = await js(`return document.querySelectorAll('[data-testid="hunk-list"] article').length`);
      return n === 2 ? n : null;
    }, 10_000);
    assert.equal(hunks, 2);
  });

  test("discarding a hunk asks first, and cancelling keeps the file", async () => {
    assert.ok(await js(`const b = [...document.querySelectorAll('article button')].find((x) => x.textContent === "Discard hunk"); b.click(); return true;`));
    const title = await waitUntil("the confirmation", () => js(`const d = document.querySelector('[role="dialog"]'); return d && d.getAttribute("aria-label")`), 5_000);
    assert.equal(title, "Discard hunk?");
    await clickButton("Cancel", 'document.querySelector(\'[role="dialog"]\')');
    assert.equal(readFileSync(join(repo.dir, "notes.txt"), "utf8"), repo.changed.join("\n") + "\n");
  });

  test("staging one hunk of two puts only that hunk in the index", async () => {
    await js(`document.querySelector('[aria-label="Hunk 1"] button').click()`);
    await waitUntil("the staged list", () => js(
      `return [...document.querySelectorAll('[aria-label="Staged changes"] li button')].some((x) => x.textContent === "notes.txt")`), 10_000);
    const staged = repo.git("diff", "--cached", "--", "notes.txt");
    assert.match(staged, /\+line 1 edited/);
    assert.doesNotMatch(staged, /line 30 edited/);
    assert.match(repo.git("diff", "--", "notes.txt"), /\+line 30 edited/);
  });

  test("committing with a message records exactly the staged hunk and the history grows", async () => {
    const before = Number(repo.git("rev-list", "--count", "HEAD").trim());
    const history = await js(`return document.querySelectorAll('select[title="Target commit for a fixup! commit"] option').length`);
    await js(`
      const box = document.getElementById("commit-summary");
      const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value").set;
      set.call(box, "Edit the first line");
      box.dispatchEvent(new Event("input", { bubbles: true }));`);
    await waitUntil("the commit button", () => clickButton("Commit to main"), 5_000);
    await waitUntil("the new commit", () => Number(repo.git("rev-list", "--count", "HEAD").trim()) === before + 1, 10_000);
    assert.equal(repo.git("log", "-1", "--format=%s").trim(), "Edit the first line");
    const committed = repo.git("show", "HEAD", "--format=", "--", "notes.txt");
    assert.match(committed, /\+line 1 edited/);
    assert.doesNotMatch(committed, /line 30 edited/);
    await waitUntil("the staged list to empty", () => js(
      `return document.querySelector('[aria-label="Staged changes"]').textContent.includes("No staged changes")`), 10_000);
    await waitUntil("the history to grow", async () =>
      (await js(`return document.querySelectorAll('select[title="Target commit for a fixup! commit"] option').length`)) === history + 1, 10_000);
    const shot = await app.driver.takeScreenshot();
    const dir = process.env.DRAVELO_E2E_SCREENSHOTS ?? tmpdir();
    mkdirSync(dir, { recursive: true });
    const file = join(dir, "ui-changes-after-commit.png");
    writeFileSync(file, Buffer.from(shot, "base64"));
    console.log(`screenshot: ${file}`);
  });

  test("a long diff stays in its pane: it scrolls to its last hunk, and typing a summary leaves it where it was", async () => {
    await waitUntil("the long file", () => js(
      `const b = [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].find((x) => x.textContent === "long.txt"); if (b) b.click(); return !!b;`), 10_000);
    await waitUntil("forty hunk cards", () => js(`return document.querySelectorAll('[data-testid="hunk-list"] article').length === 40`), 10_000);
    const pane = await js(`
      const list = document.querySelector('[data-testid="hunk-list"]');
      return { list: list.getBoundingClientRect().bottom, page: document.documentElement.scrollHeight, window: innerHeight,
               scrollable: list.clientHeight > 100 && list.scrollHeight > list.clientHeight * 10 };`);
    // The pane is as tall as the window leaves it, whatever the diff's length.
    assert.ok(pane.list <= pane.window && pane.page <= pane.window, JSON.stringify(pane));
    assert.ok(pane.scrollable, JSON.stringify(pane));
    // The last hunk's lines are drawn once it is scrolled into view, not before.
    assert.equal(await js(`return document.querySelector('[aria-label="Hunk 40"]').textContent.includes("line 3951")`), false);
    await js(`document.querySelector('[aria-label="Hunk 40"]').scrollIntoView()`);
    await waitUntil("the last hunk's lines", () => js(
      `return document.querySelector('[aria-label="Hunk 40"]').textContent.includes("line 3951 edited")`), 10_000);
    // Hunks drawn around the last one as it came into view change the heights above it,
    // and the pane keeps its place by moving the scroll position: read it once it holds.
    const top = await waitUntil("the pane to hold its scroll position", () => js(`
      const list = document.querySelector('[data-testid="hunk-list"]');
      return new Promise((done) => {
        const first = list.scrollTop;
        let frames = 0;
        const tick = () => {
          if (list.scrollTop !== first) done(null);
          else if (++frames === 10) done(first);
          else requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });`), 10_000);
    assert.ok(top > 0);
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys("Edit the long file");
    assert.equal(await js(`return document.getElementById("commit-summary").value`), "Edit the long file");
    assert.equal(await js(`return document.querySelector('[data-testid="hunk-list"]').scrollTop`), top);
  });

  test("a save outside of the file on screen redraws the hunk it changed, and leaves the rows of the others", async () => {
    // Hunks 39 and 40 are drawn (the pane is scrolled to the last one); mark their viewers.
    await js(`for (const n of [39, 40]) document.querySelector('[aria-label="Hunk ' + n + '"] .dravelo-diff').__mark = n;`);
    const long = readFileSync(join(repo.dir, "long.txt"), "utf8");
    writeFileSync(join(repo.dir, "long.txt"), long.replace("line 3951 edited", "line 3951 saved outside"));
    await waitUntil("the save in the last hunk", () => js(
      `return document.querySelector('[aria-label="Hunk 40"]').textContent.includes("line 3951 saved outside")`), 15_000);
    const after = await js(`
      const view = (n) => document.querySelector('[aria-label="Hunk ' + n + '"] .dravelo-diff');
      return { kept: view(39).__mark, redrawn: view(40).__mark ?? null, old: view(40).textContent.includes("line 3951 edited"),
               hunks: document.querySelectorAll('[data-testid="hunk-list"] article').length };`);
    assert.deepEqual(after, { kept: 39, redrawn: null, old: false, hunks: 40 });
  });

  test("typing a summary sends nothing through message ports, which in this engine go through another process", async () => {
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.sendKeys(Key.chord(Key.CONTROL, "a"), Key.BACK_SPACE);
    await waitUntil("the blank summary to disable the commit button", () => js(
      `const b = [...document.querySelectorAll("button")].find((x) => /^Commit (all changes )?to /.test(x.textContent)); return !!b && b.disabled;`), 10_000);
    await js(`window.__portPosts = 0;
              const post = MessagePort.prototype.postMessage;
              MessagePort.prototype.postMessage = function (...args) { window.__portPosts++; return post.apply(this, args); };`);
    await box.sendKeys("Tidy the notes");
    // The first key redrew the button, and React ran what follows a redraw.
    await waitUntil("the commit button to take the summary", () => js(
      `const b = [...document.querySelectorAll("button")].find((x) => /^Commit (all changes )?to /.test(x.textContent)); return !!b && !b.disabled;`), 10_000);
    await js(`return new Promise((done) => setTimeout(done, 300))`);
    assert.equal(await js(`return window.__portPosts`), 0);
  });

  test("a hunk of a Latin-1 file named in Latin-1 reads readably and is staged byte for byte", async () => {
    await waitUntil("the Latin-1 file", () => js(
      `const b = [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].find((x) => x.textContent === "caf\\ufffd.txt"); if (b) b.click(); return !!b;`), 10_000);
    const shown = await waitUntil("its hunk", () => js(
      `const l = document.querySelector('[data-testid="hunk-list"]'); return l && l.querySelectorAll("article").length === 1 && l.textContent.includes("plain") ? l.textContent : null;`), 10_000);
    assert.ok(shown.includes("na\ufffdve") && shown.includes("\ufffdt\ufffd"), shown);
    assert.ok(!/[\uf780-\uf7ff]/.test(shown), shown);
    assert.deepEqual(repo.stagedLatin1(), LATIN1_BEFORE);
    await js(`document.querySelector('[aria-label="Hunk 1"] button').click()`);
    await waitUntil("the staged Latin-1 file", () => js(
      `return [...document.querySelectorAll('[aria-label="Staged changes"] li button')].some((x) => x.textContent === "caf\\ufffd.txt")`), 10_000);
    assert.deepEqual(repo.stagedLatin1(), LATIN1_AFTER);
  });
});

describe("Files named with bytes that are not UTF-8", () => {
  let app;
  let dir;
  let tool;
  const { js, click } = pageOf(() => app);
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  const git = (...args) => execFileSync("git", args, { cwd: dir, env });
  const at = (name) => Buffer.concat([Buffer.from(`${dir}/`), Buffer.from(name, "latin1")]);
  // Tracked and changed: "caf\xE9.txt"; untracked: "new\xE9.txt" and, beside it, a
  // name that really holds U+FFFD, which reads the same once decoded.
  const CHANGED = "caf\xe9.txt";
  const UNTRACKED = "new\xe9.txt";
  const REAL_FFFD = "new\ufffd.txt";
  // What the index names, as Latin-1 text.
  const indexNames = () => git("ls-files", "-z").toString("latin1").split("\0").filter(Boolean).sort();

  // The marks drawn in `selector`: their bytes, what the page draws and how wide.
  // A place on the page: a selector, or [list, title] for the row of a file list whose
  // title (the name with its marks written out) is `title`.
  const FIND = `const find = (where) => typeof where === "string" ? document.querySelector(where)
    : [...document.querySelectorAll('section[aria-label="' + where[0] + '"] li > button')].find((b) => b.title === where[1]);`;
  const marks = (where) =>
    js(
      `${FIND} const el = find(arguments[0]);
       return el ? [...el.querySelectorAll("[data-undecodable-bytes]")].map((m) => ({
         bytes: m.dataset.undecodableBytes, drawn: getComputedStyle(m, "::before").content, width: m.getBoundingClientRect().width })) : null;`,
      where,
    );
  // The text of generated content as the engine writes it ('"⟨" "\\xE9" "⟩"').
  const contentText = (content) => [...content.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map((m) => m[1].replace(/\\(.)/g, "$1")).join("");
  const row = (list, title) => [list, title];
  const hasRow = (list, title) => js(`${FIND} return !!find(arguments[0]);`, row(list, title));
  const clickRow = (list, title) => js(`${FIND} const b = find(arguments[0]); if (b) b.click(); return !!b;`, row(list, title));
  // By the attribute's value, not a selector: the labels hold backslashes.
  const clickLabelled = (label) =>
    js(`const b = [...document.querySelectorAll("button[aria-label]")].find((x) => x.getAttribute("aria-label") === arguments[0] && !x.disabled);
        if (b) b.click(); return !!b;`, label);
  const hunkText = () => js(`const l = document.querySelector('[data-testid="hunk-list"]'); return l ? l.textContent : "";`);
  const confirmDiscard = async (question) => {
    const shown = await waitUntil("the confirmation", () => js(`const d = document.querySelector('[role="dialog"]'); return d && d.textContent`), 5_000);
    assert.ok(shown.includes(question), shown);
    assert.ok(await click("Discard", '[role="dialog"]'));
  };

  before(async () => {
    dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-bytes-"));
    git("init", "-q", "-b", "main");
    git("config", "user.name", "E2E");
    git("config", "user.email", "e2e@example.invalid");
    writeFileSync(at(CHANGED), "first\n");
    git("add", "-A");
    git("commit", "-q", "-m", "Add a Latin-1 name");
    writeFileSync(at(CHANGED), "first\nsecond\n");
    writeFileSync(at(UNTRACKED), "untracked bytes\n");
    writeFileSync(join(dir, REAL_FFFD), "a real replacement character\n");
    // An external tool for files that writes down the arguments it got, byte for byte.
    tool = mkdtempSync(join(tmpdir(), "dravelo-e2e-bytes-tool-"));
    writeFileSync(join(tool, "open-file"), `#!/bin/sh\nprintf '%s\\0' "$@" > '${join(tool, "opened.log")}'\n`);
    chmodSync(join(tool, "open-file"), 0o755);
    const home = makeHome();
    writeSettings(home, {
      theme: "dark",
      onboarding_completed: true,
      last_seen_whats_new_version: "[Unreleased]",
      external_tools: [
        { id: "bytes-open", label: "Open in Fake", enabled: true, targets: ["file"], kind: "native", command: join(tool, "open-file"), args: ["{path}"], builtin: false },
      ],
      external_tools_version: 1,
    });
    mkdirSync(home.appData, { recursive: true });
    writeRepos(home, [dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(dir, 15_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(dir, { recursive: true, force: true });
    rmSync(tool, { recursive: true, force: true });
  });

  test("the rows mark the bytes, and a real U+FFFD is not marked", async () => {
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
    await waitUntil("the rows", () => hasRow("Untracked files", "new\ufffd.txt"), 10_000);
    for (const [list, title] of [["Unstaged changes", "caf⟨\\xE9⟩.txt"], ["Untracked files", "new⟨\\xE9⟩.txt"]]) {
      const drawn = await marks(row(list, title));
      assert.deepEqual(drawn.map((m) => [m.bytes, contentText(m.drawn)]), [["\\xE9", "⟨\\xE9⟩"]], title);
      assert.ok(drawn[0].width > 20, `the mark is drawn wide enough to read: ${drawn[0].width}`);
    }
    assert.deepEqual(await marks(row("Untracked files", "new\ufffd.txt")), []);
  });

  test("the changed file and the untracked one are diffed by their own bytes", async () => {
    assert.ok(await clickRow("Unstaged changes", "caf⟨\\xE9⟩.txt"));
    await waitUntil("the changed file's hunk", async () => (await hunkText()).includes("second"), 10_000);
    assert.ok(await clickRow("Untracked files", "new⟨\\xE9⟩.txt"));
    await waitUntil("the untracked file's content", async () => (await hunkText()).includes("untracked bytes"), 10_000);
    // The diff's own header names the file with the same mark.
    const header = await js(`const h = document.querySelector('[aria-label="Diff layout"]').parentElement;
      return [...h.querySelectorAll("[data-undecodable-bytes]")].map((m) => m.dataset.undecodableBytes);`);
    assert.deepEqual(header, ["\\xE9"]);
  });

  test("staging and unstaging reach the file named by those bytes", async () => {
    assert.ok(await clickLabelled("Stage new⟨\\xE9⟩.txt"));
    await waitUntil("the staged row", () => hasRow("Staged changes", "new⟨\\xE9⟩.txt"), 10_000);
    assert.deepEqual(indexNames(), [CHANGED, UNTRACKED]);
    assert.ok(await clickLabelled("Unstage new⟨\\xE9⟩.txt"));
    await waitUntil("the untracked row again", () => hasRow("Untracked files", "new⟨\\xE9⟩.txt"), 10_000);
    assert.deepEqual(indexNames(), [CHANGED]);
  });

  test("an external tool from the file's menu gets the file's own bytes", async () => {
    await waitUntil("the row's menu", () =>
      js(`${FIND} const b = find(arguments[0]); if (!b) return false;
          const r = b.getBoundingClientRect();
          b.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: r.left + 10, clientY: r.top + 5 }));
          return true;`, row("Unstaged changes", "caf⟨\\xE9⟩.txt")), 10_000);
    await waitUntil("the tool's entry", () =>
      js(`const b = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent === "Open in Fake" && !x.disabled); if (b) b.click(); return !!b;`), 5_000);
    const log = join(tool, "opened.log");
    // Done once its one argument has ended.
    const got = await waitUntil("the tool to start", () => (existsSync(log) && readFileSync(log).at(-1) === 0 ? readFileSync(log) : null), 10_000);
    assert.deepEqual(got, Buffer.concat([at(CHANGED), Buffer.from([0])]));
  });

  test("the Overview previews the file by its bytes", async () => {
    await waitUntil("the Overview tab", () => click("Overview", "header"), 5_000);
    const path = `new${String.fromCharCode(0xf7e9)}.txt`;
    await waitUntil("the tree row", () => js(`const b = document.querySelector('[aria-label="Files"] [data-path="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, path), 10_000);
    await waitUntil("its preview", () => js(`return document.querySelector('section[aria-label="Overview"]').textContent.includes("untracked bytes")`), 10_000);
    assert.deepEqual((await marks('[data-testid="document-name"]')).map((m) => m.bytes), ["\\xE9"]);
  });

  test("discarding says which file and removes only that one", async () => {
    await waitUntil("the Changes tab", () => click("Changes", "header"), 5_000);
    await waitUntil("the row", () => clickLabelled("Discard caf⟨\\xE9⟩.txt"), 10_000);
    await confirmDiscard("Permanently discard changes to caf⟨\\xE9⟩.txt?");
    // Git writes the restored file anew, removing it first: for a moment it is not there.
    const restored = () => {
      try {
        return readFileSync(at(CHANGED), "utf8") === "first\n";
      } catch (e) {
        if (e.code === "ENOENT") return false;
        throw e;
      }
    };
    await waitUntil("the restored file", restored, 10_000);
    await waitUntil("the row", () => clickLabelled("Discard new⟨\\xE9⟩.txt"), 10_000);
    await confirmDiscard("Permanently discard changes to new⟨\\xE9⟩.txt?");
    await waitUntil("the untracked file removed", () => !existsSync(at(UNTRACKED)), 10_000);
    assert.ok(existsSync(join(dir, REAL_FFFD)));
    await waitUntil("the lists to follow", async () => !(await hasRow("Untracked files", "new⟨\\xE9⟩.txt")) && hasRow("Untracked files", "new\ufffd.txt"), 10_000);
  });
});
