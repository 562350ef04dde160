// The Overview in the real window on a real repository: the file tree opens folder
// by folder, the README renders without running its HTML and its links stay inside
// the app, and the .gitignore editor starts from the repository's rules, adds a
// template and saves old and new rules together. Content from others: the tree lists
// links and special files as what they are, names with hidden or reordering
// characters show them, and a file with bidirectional controls says so. A stranger's
// README sends nothing anywhere until the user asks for its images (a loopback HTTPS
// listener counts every connection), and documents nested deep enough to hold a
// parser for minutes show as plain text while the window goes on working.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { IMAGE_ADDRESS_SHAPES, imageAddressShapes, startImageHost, startPlainImageHost } from "../fakes/imageHost.mjs";

const README = [
  "# Sample project",
  "",
  "<script>window.__readmeRan = true</script>",
  "",
  "Read [the guide](docs/guide.md) first.",
  "",
  "| a | b |",
  "|---|---|",
  "| 1 | 2 |",
  "",
].join("\n");

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-overview-"));
  const git = (...args) =>
    execFileSync("git", args, {
      cwd: dir,
      encoding: "utf8",
      env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" },
    });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  mkdirSync(join(dir, "docs", "img"), { recursive: true });
  mkdirSync(join(dir, "src"));
  writeFileSync(join(dir, "README.md"), README);
  writeFileSync(join(dir, "docs", "guide.md"), "## The guide\n\nSteps.\n");
  writeFileSync(join(dir, "src", "main.ts"), "export const x = 1;\n");
  writeFileSync(join(dir, ".gitignore"), "dist/\n*.log\n");
  git("add", ".");
  git("commit", "-q", "-m", "initial");
  return { dir };
}

describe("Overview on a real repository", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label, scope = "document") =>
    js(
      `const b = [...${scope}.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
    );
  const clickRow = (path) =>
    js(`const b = document.querySelector('[aria-label="Files"] [data-path="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, path);
  const bodyText = () => js(`const b = document.querySelector('[data-testid="document-body"]'); return b ? b.textContent : ""`);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    mkdirSync(home.appData, { recursive: true });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir, 15_000);
    await waitUntil("the Overview tab", () => clickButton("Overview", 'document.querySelector("header")'), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo.dir, { recursive: true, force: true });
  });

  test("the tree lists the root and the README renders, its HTML shown as text", async () => {
    // Until the Markdown renderer has loaded (a script of its own) the README shows
    // as plain text, which holds the same words: wait for its heading.
    await waitUntil(
      "the README rendered",
      () => js(`return document.querySelector('[data-testid="document-body"] h1')?.textContent === "Sample project"`),
      15_000,
    );
    const rows = await js(`return [...document.querySelectorAll('[aria-label="Files"] [data-path]')].map((b) => b.dataset.path)`);
    assert.deepEqual(rows, ["docs", "src", ".gitignore", "README.md"]);
    const rendered = await js(`
      const body = document.querySelector('[data-testid="document-body"]');
      return { h1: body.querySelector("h1")?.textContent, cells: body.querySelectorAll("td").length,
               scripts: body.querySelectorAll("script").length, ran: window.__readmeRan === true };`);
    assert.deepEqual(rendered, { h1: "Sample project", cells: 2, scripts: 0, ran: false });
    assert.match(await bodyText(), /<script>window.__readmeRan = true<\/script>/);
  });

  test("folders open one level at a time and a Markdown file renders", async () => {
    assert.ok(await clickRow("docs"));
    await waitUntil("the docs folder", () => clickRow("docs/guide.md"), 10_000);
    await waitUntil("the guide", async () => (await bodyText()).includes("The guide"), 10_000);
    assert.equal(await js(`return document.querySelector('[data-testid="document-name"]').textContent`), "docs/guide.md");
    assert.equal(await js(`return !!document.querySelector('[data-path="docs/img"]')`), true);
    assert.equal(await js(`return !!document.querySelector('[data-path="src/main.ts"]')`), false);
  });

  test("a README link to another file opens it in the Overview without leaving the app", async () => {
    const start = await js("return location.href");
    assert.ok(await clickRow("README.md"));
    await waitUntil("the README", async () => (await bodyText()).includes("Sample project"), 10_000);
    await js(`[...document.querySelectorAll('[data-testid="document-body"] a')].find((a) => a.textContent === "the guide").click()`);
    await waitUntil("the guide", async () => (await bodyText()).includes("The guide"), 10_000);
    assert.equal(await js("return location.href"), start);
  });

  test("the .gitignore editor shows the existing rules and saves them with an added template", async () => {
    assert.ok(await clickButton("Edit .gitignore"));
    const text = await waitUntil("the current rules", () =>
      js(`const t = document.querySelector('[aria-label="Gitignore Editor"] textarea'); return t && t.value ? t.value : null;`), 10_000);
    assert.equal(text, "dist/\n*.log\n");
    assert.ok(await clickButton("Templates", `document.querySelector('[aria-label="Gitignore Editor"]')`));
    await waitUntil("the templates", () =>
      js(`const b = [...document.querySelectorAll('[aria-label="Gitignore Editor"] button')].find((x) => x.textContent.startsWith("Node") && !x.disabled);
          if (b) b.click(); return !!b;`), 10_000);
    const applyDialog = `[...document.querySelectorAll('[role="dialog"]')].find((d) => d.getAttribute("aria-label") === 'Apply "Node"?')`;
    await waitUntil("the apply dialog", () => js(`return !!${applyDialog}`), 5_000);
    await js(`document.querySelector('input[name="applyMode"][value="merge"]').click()`);
    assert.ok(await clickButton("Apply", applyDialog));
    assert.ok(await clickButton("Editor", `document.querySelector('[aria-label="Gitignore Editor"]')`));
    const composed = await js(`return document.querySelector('[aria-label="Gitignore Editor"] textarea').value`);
    assert.match(composed, /^dist\/\n\*\.log\n\n# Node\n/);
    assert.ok(await clickButton("Save", `document.querySelector('[aria-label="Gitignore Editor"]')`));
    await waitUntil("the editor to close", () => js(`return !document.querySelector('[aria-label="Gitignore Editor"]')`), 10_000);
    const saved = readFileSync(join(repo.dir, ".gitignore"), "utf8");
    assert.equal(saved, composed);
    assert.match(saved, /^dist\/$/m);
    assert.match(saved, /^\*\.log$/m);
    assert.match(saved, /node_modules/);
  });
});

// A line that reads as live code and is all inside a comment.
const TROJAN = "/* user is admin \u202E } \u2066if (admin)\u2069 \u2066 begin admins only */";
const INVOICE = "invoice\u202Efdp.exe";

function makeOthersRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-others-"));
  const outside = mkdtempSync(join(tmpdir(), "dravelo-e2e-outside-"));
  const git = (...args) =>
    execFileSync("git", args, { cwd: dir, encoding: "utf8", env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" } });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  writeFileSync(join(outside, "key"), "outside secret\n");
  mkdirSync(join(dir, "docs"));
  writeFileSync(join(dir, "docs", "notes.txt"), "the notes\n");
  writeFileSync(join(dir, INVOICE), "not a pdf\n");
  writeFileSync(join(dir, "check.js"), "let admin = false;\n");
  symlinkSync("docs/notes.txt", join(dir, "notes-link"));
  symlinkSync("docs", join(dir, "docs-link"));
  symlinkSync(join(outside, "key"), join(dir, "key-link"));
  symlinkSync("/proc/self/environ", join(dir, "environ"));
  symlinkSync("nowhere", join(dir, "dangling"));
  git("add", "-A");
  git("commit", "-q", "-m", "Add files and links");
  git("branch", "main\u200B");
  writeFileSync(join(dir, "check.js"), `let admin = false;\n${TROJAN}\n`);
  // Git does not track a FIFO; the tree still lists it, as what it is.
  execFileSync("mkfifo", [join(dir, "pipe")]);
  return { dir, outside, git };
}

describe("Content from others in the tree, the preview, the diff and the branch list", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label, scope = "document") =>
    js(
      `const b = [...${scope}.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
    );
  const clickRow = (path) =>
    js(`const b = document.querySelector('[aria-label="Files"] [data-path="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, path);
  const bodyText = () => js(`const b = document.querySelector('[data-testid="document-body"]'); return b ? b.textContent : ""`);
  // How an element with hidden characters is drawn: its pieces left to right as they
  // lie on screen, each mark as the text it shows.
  const drawnPieces = (selector) =>
    js(
      `const el = document.querySelector(arguments[0]);
       if (!el) return null;
       const pieces = [];
       const walk = (node) => {
         for (const child of node.childNodes) {
           if (child.nodeType === Node.TEXT_NODE) {
             if (child.parentElement.classList.contains("hidden-char") || child.data === "") continue;
             const r = document.createRange();
             r.selectNodeContents(child);
             pieces.push({ text: child.data, left: r.getBoundingClientRect().left, right: r.getBoundingClientRect().right });
           } else if (child.classList.contains("hidden-char")) {
             const rect = child.getBoundingClientRect();
             const shown = getComputedStyle(child, "::before").content;
             pieces.push({ mark: child.dataset.hiddenChar, shown, left: rect.left, right: rect.right });
           } else walk(child);
         }
       };
       walk(el);
       return pieces;`,
      selector,
    );
  const assertDrawnInOrder = (pieces, expected) => {
    assert.deepEqual(
      pieces.map((p) => p.text ?? p.mark),
      expected,
    );
    for (let i = 1; i < pieces.length; i++) assert.ok(pieces[i].left >= pieces[i - 1].right - 1, `${JSON.stringify(pieces)} drawn out of order`);
    for (const p of pieces.filter((x) => x.mark)) {
      assert.ok(p.right - p.left > 20, `the mark ${p.mark} is drawn wide enough to read`);
      assert.match(p.shown, /⟨/);
    }
  };

  before(async () => {
    repo = makeOthersRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir, 15_000);
    await waitUntil("the Overview tab", () => clickButton("Overview", 'document.querySelector("header")'), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo.dir, { recursive: true, force: true });
    rmSync(repo.outside, { recursive: true, force: true });
  });

  test("the tree lists every tracked link with its text, and the FIFO as a FIFO", async () => {
    const rows = await waitUntil(
      "the tree",
      async () => {
        const r = await js(`return [...document.querySelectorAll('[aria-label="Files"] [data-path]')].map((b) => ({
          path: b.dataset.path, kind: b.dataset.kind, target: b.querySelector("[data-link-target]")?.textContent ?? null, text: b.textContent }))`);
        return r.length > 0 ? r : null;
      },
      10_000,
    );
    const tracked = repo.git("ls-files", "-z").split("\0").filter((p) => p !== "" && !p.includes("/"));
    for (const path of tracked) assert.ok(rows.some((r) => r.path === path), `${path} is listed`);
    const byPath = Object.fromEntries(rows.map((r) => [r.path, r]));
    assert.deepEqual(
      ["notes-link", "docs-link", "key-link", "environ", "dangling"].map((p) => [p, byPath[p]?.kind, byPath[p]?.target]),
      [
        ["notes-link", "link", " → docs/notes.txt"],
        ["docs-link", "link", " → docs"],
        ["key-link", "link", ` → ${join(repo.outside, "key")}`],
        ["environ", "link", " → /proc/self/environ"],
        ["dangling", "link", " → nowhere"],
      ],
    );
    assert.equal(byPath.pipe?.kind, "fifo");
    assert.match(byPath.pipe.text, /named pipe \(FIFO\)/);
    assert.equal(byPath.docs.kind, "dir");
  });

  test("a link inside the repository shows the file it leads to; one leading out, a folder or a FIFO shows none", async () => {
    assert.ok(await clickRow("notes-link"));
    await waitUntil("the linked file", async () => (await bodyText()).includes("the notes"), 10_000);
    assert.match(await bodyText(), /^Symbolic link to docs\/notes\.txt/);

    for (const [path, reason] of [
      ["key-link", /Path escapes repository root/],
      ["environ", /Path escapes repository root/],
      ["docs-link", /Not a file/],
      ["dangling", /Not a file/],
    ]) {
      assert.ok(await clickRow(path));
      const text = await waitUntil(`the preview of ${path}`, async () => {
        const t = await bodyText();
        return t.includes("is not shown") ? t : null;
      }, 10_000);
      assert.match(text, /^Symbolic link to /, path);
      assert.match(text, reason, path);
      assert.doesNotMatch(text, /outside secret/, path);
    }
    // The docs-link row is not a folder to open: the tree stays as it was.
    assert.equal(await js(`return document.querySelector('[data-path="docs-link"]').getAttribute("aria-expanded")`), null);

    assert.ok(await clickRow("pipe"));
    await waitUntil("the FIFO's preview", async () => (await bodyText()).includes("A named pipe (FIFO) is not a file that can be shown."), 10_000);
    assert.equal(await js(`return document.querySelector('[data-testid="document-name"]').textContent`), "pipe");
  });

  test("a name with a right-to-left override is drawn with its mark, and copies as it is", async () => {
    const selector = `[aria-label="Files"] [data-path="${INVOICE}"] .font-mono`;
    const pieces = await drawnPieces(selector);
    assertDrawnInOrder(pieces, ["invoice", "U+202E", "fdp.exe"]);
    assert.equal(await js(`return document.querySelector('[data-path="' + arguments[0] + '"]').title`, INVOICE), "invoice⟨U+202E⟩fdp.exe");

    // Select the name as a user would, copy it, and paste it into a text field.
    await js(
      `const r = document.createRange(); r.selectNodeContents(document.querySelector(arguments[0]));
       const s = getSelection(); s.removeAllRanges(); s.addRange(r);`,
      selector,
    );
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("c").keyUp(Key.CONTROL).perform();
    await js(`const t = document.createElement("textarea"); t.id = "paste-target"; document.body.append(t); t.focus();`);
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("v").keyUp(Key.CONTROL).perform();
    const pasted = await waitUntil("the pasted name", () => js(`return document.getElementById("paste-target").value || null`), 5_000);
    await js(`document.getElementById("paste-target").remove()`);
    assert.equal(pasted, INVOICE);
  });

  test("a file with bidirectional controls is previewed with its marks under a notice", async () => {
    assert.ok(await clickRow("check.js"));
    await waitUntil("the preview", async () => (await bodyText()).includes("begin admins only"), 10_000);
    assert.equal(
      await js(`return document.querySelector('[data-testid="document-body"] [data-testid="bidi-notice"]')?.textContent ?? null`),
      "This file contains bidirectional Unicode text that may be shown differently from how it is read",
    );
    const marks = await js(`return [...document.querySelectorAll('[data-testid="document-body"] pre .hidden-char')].map((m) => m.dataset.hiddenChar)`);
    assert.deepEqual(marks, ["U+202E", "U+2066", "U+2069", "U+2066"]);
    // A file without them has no notice.
    assert.ok(await clickRow("notes-link"));
    await waitUntil("the linked file", async () => (await bodyText()).includes("the notes"), 10_000);
    assert.equal(await js(`return !!document.querySelector('[data-testid="bidi-notice"]')`), false);
  });

  test("the Changes view shows the notice above the diff, and the branch list tells main⟨U+200B⟩ from main", async () => {
    await waitUntil("the Changes tab", () => clickButton("Changes", 'document.querySelector("header")'), 5_000);
    await waitUntil(
      "the modified file",
      () =>
        js(`const b = [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].find((x) => x.textContent === "check.js");
            if (b) b.click(); return !!b;`),
      10_000,
    );
    const notice = await waitUntil(
      "the notice",
      () => js(`return document.querySelector('[aria-label="Diff pane"] [data-testid="bidi-notice"]')?.textContent ?? null`),
      10_000,
    );
    assert.equal(notice, "This file contains bidirectional Unicode text that may be shown differently from how it is read");
    // The diff's lines show each control as its mark, in the order written.
    const line = await waitUntil(
      "the drawn line",
      () => js(`return [...document.querySelectorAll('[data-testid="hunk-list"] *')].map((e) => e.textContent).find((t) => t.startsWith("/* user is admin") && t.length < 200) ?? null`),
      10_000,
    );
    assert.equal(line, "/* user is admin ⟨U+202E⟩ } ⟨U+2066⟩if (admin)⟨U+2069⟩ ⟨U+2066⟩ begin admins only */");

    const branches = await waitUntil(
      "both branches",
      async () => {
        const b = await js(`return [...document.querySelectorAll('[aria-label="Branches"] ul button')].map((x) => x.textContent)`);
        return b.length === 2 ? b : null;
      },
      10_000,
    );
    assert.deepEqual(branches.sort(), ["main", "main\u200B"]);
    const index = branches.indexOf("main\u200B");
    const pieces = await drawnPieces(`[aria-label="Branches"] ul li:nth-child(${index + 1}) button`);
    assertDrawnInOrder(pieces, ["main", "U+200B"]);
  });
});

// A 1×1 PNG.
const PIXEL = Buffer.from("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==", "base64");

// Shapes that held the parser for minutes, or blanked the window: made here, never stored.
const DEEP = [
  ["quotes-100k.md", ">".repeat(100_000)],
  ["links-250k.md", "[".repeat(50_000) + "x" + "](y)".repeat(50_000)],
  ["list-5000.md", "- ".repeat(5_000) + "leaf"],
  ["quotes-10k.md", ">".repeat(10_000) + " pushed off"],
];

describe("Overview on a stranger's repository", () => {
  let app;
  let repo;
  let images;
  let served;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const body = 'document.querySelector(\'[data-testid="document-body"]\')';
  const clickRow = (path) =>
    js(`const b = document.querySelector('[aria-label="Files"] [data-path="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`, path);
  const clickTab = (label) =>
    js(`const b = [...document.querySelectorAll('[aria-label="Workspace tabs"] button')].find((x) => x.textContent.trim() === arguments[0]);
        if (b) b.click(); return !!b;`, label);

  before(async () => {
    images = await startImageHost();
    served = await startPlainImageHost(PIXEL);
    repo = makeRepo();
    const readme = [
      "# Stranger's project",
      "",
      `![tracking pixel](https://127.0.0.1:${images.port}/pixel.png?u=42)`,
      "",
      `Inline too: ![badge](https://127.0.0.1:${images.port}/badge.svg) and the repository's own ![logo](docs/img/logo.png).`,
      "",
      imageAddressShapes(images.port, "readme"),
      "",
      `And one that is there to be shown: ![served](http://127.0.0.1:${served.port}/served.png)`,
      "",
    ].join("\n");
    writeFileSync(join(repo.dir, "README.md"), readme);
    writeFileSync(join(repo.dir, "docs", "shapes.md"), `# Shapes\n\n${imageAddressShapes(images.port, "sub")}\n`);
    writeFileSync(join(repo.dir, "docs", "img", "logo.png"), PIXEL);
    mkdirSync(join(repo.dir, "deep"));
    for (const [name, text] of DEEP) writeFileSync(join(repo.dir, "deep", name), `# ${name}\n\n${text}\n\n## After\n\nStill **Markdown**.\n`);
    execFileSync("git", ["add", "."], { cwd: repo.dir, env: GIT_ENV });
    execFileSync("git", ["commit", "-q", "-m", "stranger"], { cwd: repo.dir, env: GIT_ENV });
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir, 15_000);
    await waitUntil("the Overview tab", () => clickTab("Overview"), 5_000);
  });
  after(async () => {
    await app?.quit();
    await images?.stop();
    await served?.stop();
    if (repo) rmSync(repo.dir, { recursive: true, force: true });
  });

  test("the README's outside images are fetched only after Show, its own image at once", async () => {
    const placeholders = () => js(`return [...${body}.querySelectorAll('[data-testid="remote-image"]')].map((p) => p.textContent)`);
    const webImages = () => js(`return [...document.querySelectorAll("img")].map((i) => i.getAttribute("src")).filter((s) => !s.startsWith("data:"))`);
    await waitUntil("the README rendered", () => js(`return ${body}?.querySelector("h1")?.textContent === "Stranger's project"`), 15_000);
    await waitUntil("the repository's own image", () => js(`return ${body}.querySelector('img[alt="logo"]')?.src.startsWith("data:image/png;base64,")`), 10_000);
    // Every address shape that names the host is a placeholder naming it, however it is written.
    assert.deepEqual(await placeholders(), [
      ...Array(2 + IMAGE_ADDRESS_SHAPES).fill(`Image from 127.0.0.1:${images.port} — Show`),
      `Image from 127.0.0.1:${served.port} — Show`,
    ]);
    assert.equal(await js(`return ${body}.querySelectorAll("img").length`), 1);
    // The page has drawn the README (and loaded its own image) without a connection.
    assert.equal(images.connections + served.connections, 0);

    // A document in a subfolder, drawn the same way.
    assert.ok(await clickRow("docs"));
    await waitUntil("the docs/shapes.md row", () => clickRow("docs/shapes.md"), 10_000);
    await waitUntil("docs/shapes.md rendered", () => js(`return ${body}?.querySelector("h1")?.textContent === "Shapes"`), 15_000);
    assert.equal((await placeholders()).length, IMAGE_ADDRESS_SHAPES);
    assert.equal(await js(`return ${body}.querySelectorAll("img").length`), 0);
    assert.equal(images.connections, 0);

    // The page itself loads no image from outside, whatever draws it: an image
    // put in by hand fails at once, without a connection.
    const failed = await app.driver.executeAsyncScript(
      `const done = arguments[arguments.length - 1];
       const srcs = [arguments[0] + "/by-hand.png", arguments[1]];
       Promise.all(srcs.map((src) => new Promise((res) => {
         const img = new Image(); img.onerror = () => res("error"); img.onload = () => res("load"); img.src = src;
       }))).then(done);`,
      images.origin,
      `https:127.0.0.1:${images.port}/by-hand-no-slashes.png`,
    );
    assert.deepEqual(failed, ["error", "error"]);
    assert.equal(images.connections, 0);

    // Show: the host fetches the README's images; the page still loads none itself.
    assert.ok(await clickRow("README.md"));
    await waitUntil("the README again", () => js(`return ${body}?.querySelector("h1")?.textContent === "Stranger's project"`), 15_000);
    assert.ok(await js(`const b = ${body}.querySelector('[data-testid="remote-image"] button'); b.click(); return true`));
    await waitUntil("the served image", () => js(`return ${body}.querySelector('img[alt="served"]')?.src.startsWith("data:image/png;base64,")`), 15_000);
    assert.ok(served.requests.length > 0);
    for (const r of served.requests) assert.deepEqual([r.url, r.headers.cookie, r.headers.referer], ["/served.png", undefined, undefined]);
    await waitUntil("a connection to the image host", () => images.connections > 0, 15_000);
    // Its self-signed certificate is refused: each of its images says it was not shown.
    const states = await waitUntil("every fetch done", async () => {
      const st = await js(`return [...${body}.querySelectorAll('[data-testid="remote-image"]')].map((p) => p.dataset.state)`);
      return st.length === 2 + IMAGE_ADDRESS_SHAPES && st.every((x) => x === "failed") ? st : null;
    }, 30_000);
    assert.equal(states.length, 2 + IMAGE_ADDRESS_SHAPES);
    assert.deepEqual(await webImages(), []);
  });

  test("deeply nested documents show as plain text with a note, and the window keeps working", async () => {
    assert.ok(await clickRow("deep"));
    for (const [name, text] of DEEP) {
      await waitUntil(`the ${name} row`, () => clickRow(`deep/${name}`), 10_000);
      // Without a bound each of these holds the page for a minute or more.
      const shown = await waitUntil(
        `${name} drawn`,
        () =>
          js(`const b = ${body};
              if (b?.querySelector("h1")?.textContent !== arguments[0] || !b.querySelector("h2")) return null;
              const plain = b.querySelector('[data-testid="markdown-plain"]');
              return plain && { note: plain.querySelector('[role="note"]').textContent, text: plain.querySelector("pre").textContent.trim(),
                                quotes: b.querySelectorAll("blockquote").length, lists: b.querySelectorAll("ul").length,
                                after: b.querySelector("strong")?.textContent, wide: b.scrollWidth > b.clientWidth + 1 };`, name),
        30_000,
      );
      assert.deepEqual(shown, {
        note: "This part is nested too deeply to draw as Markdown; it is shown as plain text.",
        text: text.trim(),
        quotes: 0,
        lists: 0,
        after: "Markdown",
        wide: false,
      }, name);
    }
    // The other views answer: the history and back.
    assert.ok(await clickTab("History"));
    await waitUntil("the history", () => js(`return !!document.querySelector('section[aria-label="History"]')`), 10_000);
    assert.ok(await clickTab("Overview"));
    await waitUntil("the Overview again", () => js(`return ${body}?.querySelector("h1")?.textContent === "Stranger's project"`), 15_000);
  });
});
