// Names from others that draw as blank, in the real window on a real repository:
// branches that differ from "main" only by a Hangul filler, the braille blank, a
// variation selector, an ideographic space or a line separator are each drawn with
// their mark, the current one alone is highlighted, and each can be checked out
// and deleted as itself; two files "report.pdf" are told apart in the list and in
// the Discard question; an author's right-to-left override is marked in History;
// and the toast naming a deleted branch marks it too.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { pageOf } from "../lib/page.mjs";

// Each reads "main" on screen without its mark.
const LOOKALIKES = ["\u3164", "\u115F", "\uFFA0", "\u2800", "\uFE00", "\u3000", "\u2028"].map((c) => "main" + c);
const mark = (c) => "U+" + c.codePointAt(0).toString(16).toUpperCase().padStart(4, "0");
const FILLER_FILE = "report\u3164.pdf";
const AUTHOR = "Ann \u202Eeb";

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-hidden-"));
  const git = (...args) => execFileSync("git", args, { cwd: dir, encoding: "utf8", env: GIT_ENV });
  git("init", "-q", "-b", "main");
  writeFileSync(join(dir, "report.pdf"), "one\n");
  writeFileSync(join(dir, FILLER_FILE), "two\n");
  git("add", ".");
  git("-c", `user.name=${AUTHOR}`, "-c", "user.email=ann@example.invalid", "commit", "-q", "--author", `${AUTHOR} <ann@example.invalid>`, "-m", "Reports");
  for (const name of LOOKALIKES) git("branch", name);
  // The repository is on the branch that ends in an ideographic space.
  git("checkout", "-q", "main\u3000");
  writeFileSync(join(dir, "report.pdf"), "one, changed\n");
  writeFileSync(join(dir, FILLER_FILE), "two, changed\n");
  return { dir, git };
}

describe("names that draw as blank", () => {
  let app;
  let repo;
  const p = pageOf(() => app);
  const js = p.js;
  // Each branch row: its text, its marks as drawn, and whether it is the current one.
  const branchRows = () =>
    js(`return [...document.querySelectorAll('[aria-label="Branches"] ul li button')].map((b) => ({
          text: b.textContent,
          marks: [...b.querySelectorAll(".hidden-char")].map((m) => ({ mark: m.dataset.hiddenChar, shown: getComputedStyle(m, "::before").content })),
          current: b.getAttribute("aria-current") === "true" }))`);
  const clickBranch = (name) =>
    js(`const b = [...document.querySelectorAll('[aria-label="Branches"] ul li button')].find((x) => x.textContent === arguments[0]);
        if (b) b.click(); return !!b;`, name);
  const current = async () => (await branchRows()).filter((r) => r.current).map((r) => r.text);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir, 15_000);
  });
  after(async () => {
    await app?.quit();
    if (repo) rmSync(repo.dir, { recursive: true, force: true });
  });

  test("each look-alike branch is drawn with its mark, and only the current one is highlighted", async () => {
    const rows = await waitUntil("every branch", async () => {
      const r = await branchRows();
      return r.length === 1 + LOOKALIKES.length ? r : null;
    }, 15_000);
    const byName = Object.fromEntries(rows.map((r) => [r.text, r]));
    assert.deepEqual(Object.keys(byName).sort(), ["main", ...LOOKALIKES].sort());
    assert.deepEqual(byName.main.marks, []);
    for (const name of LOOKALIKES) {
      const c = name.slice(4);
      assert.deepEqual(byName[name].marks.map((m) => m.mark), [mark(c)]);
      // The style sheet draws the mark itself: "⟨" "U+3164" "⟩".
      assert.match(byName[name].marks[0].shown, new RegExp(`⟨.*${mark(c).replace("+", "\\+")}.*⟩`));
    }
    assert.deepEqual(await current(), ["main\u3000"]);

    // Checked out from the window, each is itself.
    for (const name of ["main\u2028", "main"]) {
      assert.ok(await clickBranch(name));
      await waitUntil(`${mark(name.slice(4) || "m")} current`, async () => JSON.stringify(await current()) === JSON.stringify([name]), 15_000);
      assert.equal(repo.git("symbolic-ref", "HEAD"), `refs/heads/${name}\n`);
    }
  });

  test("two files drawn alike are told apart in the list and in the Discard question", async () => {
    assert.ok(await p.click("Changes", "header"));
    const rows = await waitUntil("both changed files", async () => {
      const r = await js(`const s = document.querySelector('section[aria-label="Unstaged changes"]');
        return s ? [...s.querySelectorAll("li > button")].map((b) => ({ text: b.textContent, marks: [...b.querySelectorAll(".hidden-char")].map((m) => m.dataset.hiddenChar) })) : [];`);
      return r.length === 2 ? r : null;
    }, 15_000);
    assert.deepEqual(rows.map((r) => r.text).sort(), [FILLER_FILE, "report.pdf"].sort());
    assert.deepEqual(rows.find((r) => r.text === FILLER_FILE).marks, ["U+3164"]);

    assert.ok(await p.clickLabelled("Discard report⟨U+3164⟩.pdf"));
    const question = await waitUntil("the question", () => js(`return document.querySelector('[role="dialog"] p')?.textContent ?? null`), 10_000);
    assert.equal(question, "Permanently discard changes to report⟨U+3164⟩.pdf?");
    assert.ok(await p.click("Cancel", '[role="dialog"]'));
  });

  test("an author's right-to-left override is marked in History", async () => {
    assert.ok(await p.click("History", "header"));
    const author = await waitUntil(
      "the commit row",
      () => js(`const row = document.querySelector('section[aria-label="History"] [data-sha]');
                const line = row && row.querySelector("span.truncate.text-xs.text-muted");
                return line ? { text: line.textContent, marks: [...line.querySelectorAll(".hidden-char")].map((m) => m.dataset.hiddenChar) } : null;`),
      15_000,
    );
    assert.ok(author.text.startsWith(AUTHOR + " · "), author.text);
    assert.deepEqual(author.marks, ["U+202E"]);
  });

  test("a look-alike branch is deleted as itself, and the toast names it with its mark", async () => {
    assert.ok(await p.click("Clean up branches…", '[aria-label="Branches"]'));
    // A name ending in white space of its own: trimmed, it would name "main".
    const target = "main\u2028";
    // Every candidate comes selected: keep the one branch alone.
    await waitUntil("the candidate alone", () =>
      js(`const labels = [...document.querySelectorAll('[aria-label="Branch cleanup"] label')];
          if (!labels.some((l) => l.querySelector(".font-mono")?.textContent === arguments[0])) return false;
          for (const l of labels) {
            const input = l.querySelector("input");
            if (input.checked !== (l.querySelector(".font-mono").textContent === arguments[0])) input.click();
          }
          return true;`, target), 15_000);
    await waitUntil("Delete selected", () => p.click("Delete selected (1)", '[aria-label="Branch cleanup"]'), 10_000);
    const question = await waitUntil("the question", () => js(`return document.querySelector('[role="dialog"] p')?.textContent ?? null`), 10_000);
    assert.ok(question.startsWith("Delete 1 local branch(es): main⟨U+2028⟩?"), question);
    assert.ok(await p.click("Delete", '[role="dialog"]'));
    const toast = await waitUntil("the toast", () =>
      js(`const t = document.querySelector('[data-testid="toast"] [role="status"]');
          return t?.textContent.startsWith("Deleted") ? { text: t.textContent, marks: [...t.querySelectorAll(".hidden-char")].map((m) => m.dataset.hiddenChar) } : null;`), 15_000);
    assert.deepEqual(toast, { text: `Deleted branch ${target}`, marks: ["U+2028"] });
    assert.equal(repo.git("for-each-ref", "--format=%(refname)", `refs/heads/${target}`), "");
    assert.equal(repo.git("for-each-ref", "--format=%(refname)", "refs/heads/main"), "refs/heads/main\n");
  });
});
