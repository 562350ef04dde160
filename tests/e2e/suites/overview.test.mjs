// The Overview in the real window on a real repository: the file tree opens folder
// by folder, the README renders without running its HTML and its links stay inside
// the app, and the .gitignore editor starts from the repository's rules, adds a
// template and saves old and new rules together.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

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
