// The window at the sizes people use it: the diff keeps room for a readable line at
// 1024×680 however wide the panes were set, the header stays one row, long errors
// scroll instead of filling the window, menus open inside it, dialogs own the
// keyboard, and Ctrl+K reaches the command palette from the terminal.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key, Origin } from "selenium-webdriver";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const SEEN = { onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" };
/** A changed line of exactly 60 characters. */
const LONG_LINE = "const sixtyCharacters = 'abcdefghijklmnopqrstuvwxyz0123456';";

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-layout-"));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  const git = (...args) => execFileSync("git", args, { cwd: dir, env, encoding: "utf8" });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  const lines = Array.from({ length: 12 }, (_, i) => `line ${i + 1}`);
  writeFileSync(join(dir, "code.js"), lines.join("\n") + "\n");
  git("add", "code.js");
  git("commit", "-q", "-m", "Add code");
  writeFileSync(join(dir, "code.js"), [LONG_LINE, ...lines.slice(1)].join("\n") + "\n");
  // An upstream on a remote that is not there: a pull fails with Git's long text.
  git("remote", "add", "origin", join(dir, `missing-remote-${"x".repeat(160)}`));
  git("config", "branch.main.remote", "origin");
  git("config", "branch.main.merge", "refs/heads/main");
  return dir;
}

/**
 * Polls `read` until `problems` of its value is empty (the page re-lays itself out a
 * frame or two after a change), then returns the value; fails with the last problems.
 */
async function settled(what, read, problems, timeoutMs = 10_000) {
  let last = null;
  try {
    return await waitUntil(what, async () => {
      const value = await read();
      last = problems(value);
      return last.length === 0 ? value : null;
    }, timeoutMs);
  } catch (e) {
    throw new Error(`${e.message}: ${JSON.stringify(last)}`);
  }
}

/** What is wrong with the layout: sideways scrolling, a two-row header, panes outside. */
function layoutProblems(g) {
  const out = [];
  if (!g.longLineShown) out.push("the long line is not drawn");
  if (g.pageWidth > g.width) out.push(`page ${g.pageWidth} wider than ${g.width}`);
  if (g.sideways.some((d) => d > 0)) out.push(`hunks scroll sideways by ${g.sideways}`);
  if (!g.header || g.header.height >= 48) out.push(`header ${g.header?.height} px high`);
  if (!g.rail || g.rail.right > g.width + 0.5) out.push(`rail ${JSON.stringify(g.rail)}`);
  if (!g.diff || g.diff.width < 560) out.push(`diff pane ${g.diff?.width} px wide`);
  return out;
}

/** Resizes the window and waits until the page has taken the new size. */
async function resize(app, width, height) {
  await app.driver.manage().window().setRect({ width, height });
  await waitUntil(`the window at ${width}×${height}`, () =>
    app.driver.executeScript("return innerWidth === arguments[0] && innerHeight === arguments[1]", width, height), 10_000);
}

const geometry = (app) =>
  app.driver.executeScript(`
    const box = (sel) => { const el = document.querySelector(sel); if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, right: r.right, top: r.top, bottom: r.bottom, width: r.width, height: r.height }; };
    const scrollers = [...document.querySelectorAll('[data-testid="hunk-list"] .diff-table-scroll-container')];
    return {
      width: innerWidth, height: innerHeight, pageWidth: document.documentElement.scrollWidth,
      header: box("header"), sidebar: box('[aria-label="Repositories sidebar"]'), rail: box('[aria-label="Right rail"]'),
      diff: box('[aria-label="Diff pane"]'),
      sideways: scrollers.map((s) => s.scrollWidth - s.clientWidth),
      longLineShown: [...document.querySelectorAll('[data-testid="hunk-list"] .diff-line-content')].some((c) => c.textContent.includes(arguments[0])),
    };`, LONG_LINE);

describe("layout of a narrow window", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickIn = (scope, label) =>
    js(`const b = [...document.querySelectorAll(arguments[0] + " button")].find((x) => x.textContent.trim() === arguments[1] && !x.disabled);
        if (b) b.click(); return !!b;`, scope, label);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    // The rail was set as wide as it goes in a bigger window.
    writeSettings(home, { theme: "dark", right_rail_width: 400, ...SEEN });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await resize(app, 1024, 680);
    await app.openRepo(repo);
    await waitUntil("the Changes tab", () => clickIn("header", "Changes"), 5_000);
    await waitUntil("the changed file", () => js(
      `const b = [...document.querySelectorAll('[aria-label="Unstaged changes"] li button')].find((x) => x.textContent === "code.js"); if (b) b.click(); return !!b;`), 10_000);
    await waitUntil("the unified view", () => clickIn('[aria-label="Diff layout"]', "Unified"), 10_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
  });

  test("at 1024×680 a 60-character line shows whole in the unified diff, and the header is one row", async () => {
    const g = await settled("a readable diff", () => geometry(app), layoutProblems);
    assert.ok(g.sidebar.left >= 0);
  });

  test("dragging the right rail as wide as it goes never squeezes the diff", async () => {
    const handle = await app.driver.findElement({ css: '[role="separator"][aria-label="Resize right rail"]' });
    await app.driver.actions().move({ origin: handle }).press().move({ origin: Origin.POINTER, x: -150, y: 0 })
      .move({ origin: Origin.POINTER, x: -150, y: 0 }).release().perform();
    // The drag's last report is in once a script round trip has followed it.
    await js("return new Promise((r) => requestAnimationFrame(() => r(true)))");
    await settled("a readable diff after the drag", () => geometry(app), layoutProblems);
  });

  test("at 1280×800 the header is one row and the rail's titles and placeholders are whole", async () => {
    await resize(app, 1280, 800);
    await settled("a readable diff", () => geometry(app), layoutProblems);
    const cutTexts = () => js(`
      const problems = [];
      for (const h of document.querySelectorAll('[aria-label="Right rail"] h2'))
        if (h.scrollWidth > h.clientWidth + 1 || h.getClientRects().length > 1 || h.getBoundingClientRect().height > 24) problems.push(h.textContent);
      const ctx = document.createElement("canvas").getContext("2d");
      for (const input of document.querySelectorAll('[aria-label="Right rail"] input[placeholder]')) {
        const s = getComputedStyle(input);
        ctx.font = s.fontSize + " " + s.fontFamily;
        const room = input.clientWidth - parseFloat(s.paddingLeft) - parseFloat(s.paddingRight);
        const needed = ctx.measureText(input.placeholder).width;
        if (needed > room + 1) problems.push(input.placeholder + " needs " + Math.ceil(needed) + " px, has " + room);
      }
      return problems;`);
    await settled("whole rail texts", cutTexts, (problems) => problems);
  });

  test("actions that do not fit the header are in its More menu and still act", async () => {
    await resize(app, 1024, 680);
    const more = await waitUntil("the More button", () => js(`return !!document.querySelector('header button[aria-label="More"]')`), 5_000);
    assert.ok(more);
    await js(`document.querySelector('header button[aria-label="More"]').click()`);
    const menu = await waitUntil("the menu", () => js(
      `const m = document.querySelector('[role="menu"]'); if (!m) return null; const r = m.getBoundingClientRect();
       return { items: [...m.querySelectorAll('[role="menuitem"]')].map((b) => b.textContent), bottom: r.bottom, right: r.right, left: r.left };`), 5_000);
    assert.ok(menu.items.includes("Toggle theme"), JSON.stringify(menu));
    assert.ok(menu.right <= 1024 && menu.left >= 0 && menu.bottom <= 680, JSON.stringify(menu));
    const before = await js("return document.documentElement.dataset.theme");
    await waitUntil("the item to act", () => js(
      `const b = [...document.querySelectorAll('[role="menuitem"]')].find((x) => x.textContent === "Toggle theme" && !x.disabled); if (b) b.click(); return !!b;`), 5_000);
    await waitUntil("the theme to change", async () => (await js("return document.documentElement.dataset.theme")) !== before, 5_000);
  });

  test("a long Git error is shown once, in the banner, a few lines high and scrolling", async () => {
    // Pull from a remote that is not there: Git answers with a long multi-line text.
    await waitUntil("the Pull button", () => clickIn('[aria-label="Changes view"]', "Pull"), 5_000);
    const boxes = await waitUntil("the error", () => js(`
      const banner = document.querySelector('[data-testid="error-banner-text"]');
      if (!banner) return null;
      const text = banner.textContent;
      // Nothing else on the page repeats it.
      const copies = [...document.querySelectorAll("body *")].filter((el) => el !== banner && el.children.length === 0 && el.textContent === text);
      return [banner].concat(copies).map((t) => ({ lines: t.textContent.split("\\n").length, height: t.getBoundingClientRect().height, scrolls: t.scrollHeight > t.clientHeight }));`), 15_000);
    assert.equal(boxes.length, 1, `the error once: ${JSON.stringify(boxes)}`);
    for (const b of boxes) {
      assert.ok(b.lines > 4, `a multi-line error: ${JSON.stringify(boxes)}`);
      assert.ok(b.height <= 80.5, `bounded height: ${JSON.stringify(boxes)}`);
      assert.ok(b.scrolls, `scrolls: ${JSON.stringify(boxes)}`);
    }
    await js(`document.querySelector('[role="alert"] button').click()`);
  });

  test("the diff's scroll bar is the page's own, which takes its room, not the engine's fading overlay", async () => {
    // The engine's overlay scroll bars take no room and fade out for seconds after
    // every scroll or change of a list, drawing the window at full frame rate.
    const room = await js(`
      const list = document.querySelector('[data-testid="hunk-list"]');
      const tall = document.createElement("div");
      tall.style.height = "5000px";
      list.append(tall);
      const room = list.offsetWidth - list.clientWidth;
      tall.remove();
      return room;`);
    assert.equal(room, 10);
  });

  test("a context menu opened at the bottom edge is drawn inside the window", async () => {
    const placed = await js(`
      const target = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]');
      target.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true, clientX: 40, clientY: innerHeight - 4 }));
      return new Promise((resolve) => requestAnimationFrame(() => {
        const m = document.querySelector('[role="menu"]');
        const r = m.getBoundingClientRect();
        resolve({ top: r.top, bottom: r.bottom, height: innerHeight, visibility: getComputedStyle(m).visibility });
      }));`, repo);
    assert.ok(placed.top >= 0 && placed.bottom <= placed.height, JSON.stringify(placed));
    assert.equal(placed.visibility, "visible");
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntil("the menu to close", () => js(`return !document.querySelector('[role="menu"]')`), 5_000);
  });
});

describe("dialogs and keys", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const focusedIn = (selector) => js(`const d = document.querySelector(arguments[0]); return !!d && d.contains(document.activeElement)`, selector);
  const press = (...keys) => app.driver.actions().sendKeys(...keys).perform();
  const chord = (modifier, key) => app.driver.actions().keyDown(modifier).sendKeys(key).keyUp(modifier).perform();
  const sidebarShown = () => js(`return !!document.querySelector('[aria-label="Repositories sidebar"]')`);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", ...SEEN, terminal_shell: "cmd" });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await resize(app, 1280, 800);
    await app.openRepo(repo);
    await waitUntil("the Changes tab", () => js(
      `const b = [...document.querySelectorAll("header button")].find((x) => x.textContent === "Changes"); if (b) b.click(); return !!b;`), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
  });

  test("a confirmation takes the focus, keeps Tab inside, blocks shortcuts and gives the focus back", async () => {
    const opener = await waitUntil("the Discard unstaged button", async () => {
      const [b] = await app.driver.findElements({ xpath: '//button[normalize-space()="Discard unstaged" and not(@disabled)]' });
      return b;
    }, 10_000);
    await opener.click();
    const dialog = '[role="dialog"][aria-modal="true"]';
    await waitUntil("the focus in the dialog", () => focusedIn(dialog), 5_000);
    // The panel itself has the focus, so no key answers it by chance; Tab reaches Cancel.
    assert.equal(await js("return document.activeElement.getAttribute('role')"), "dialog");
    await press(Key.TAB);
    assert.equal(await js("return document.activeElement.textContent"), "Cancel");
    for (let i = 0; i < 5; i++) {
      await press(Key.TAB);
      assert.ok(await focusedIn(dialog), `Tab ${i + 1} left the dialog`);
    }
    await press(Key.SHIFT, Key.TAB, Key.NULL);
    assert.ok(await focusedIn(dialog), "Shift+Tab left the dialog");
    await chord(Key.CONTROL, "b");
    await chord(Key.CONTROL, "k");
    await js(`[...document.querySelectorAll(arguments[0] + " button")].find((b) => b.textContent === "Cancel").click()`, dialog);
    await waitUntil("the focus back on the opener", () => js(`return document.activeElement && document.activeElement.textContent === "Discard unstaged"`), 5_000);
    // Drawn after the dialog closed: had the two shortcuts acted behind it, the
    // sidebar would be gone and the palette open by now.
    assert.ok(await sidebarShown(), "Ctrl+B acted behind the dialog");
    assert.equal(await js(`return !!document.querySelector('[aria-label="Command palette"]')`), false);
    // With the dialog gone the shortcut works again.
    await chord(Key.CONTROL, "b");
    await waitUntil("the sidebar to collapse", async () => !(await sidebarShown()), 5_000);
    await chord(Key.CONTROL, "b");
    await waitUntil("the sidebar back", sidebarShown, 5_000);
  });

  test("Ctrl+K typed in the terminal opens the palette; other shortcuts stay with the shell", async () => {
    await js(`[...document.querySelectorAll("header button")].find((b) => b.textContent === "Terminal pane").click()`);
    const area = await waitUntil("the terminal", async () => (await app.driver.findElements({ css: "[data-terminal-pane] .xterm-helper-textarea" }))[0], 15_000);
    await waitUntil("the terminal's focus", () => js(`return !!document.activeElement && document.activeElement.classList.contains("xterm-helper-textarea")`), 10_000);
    await area.sendKeys(Key.chord(Key.CONTROL, "b"));
    await area.sendKeys(Key.chord(Key.CONTROL, "k"));
    await waitUntil("the palette", () => js(`return !!document.querySelector('[role="dialog"][aria-label="Command palette"]')`), 5_000);
    // Typed before Ctrl+K, whose palette is drawn by now: Ctrl+B stayed with the shell.
    assert.ok(await sidebarShown(), "Ctrl+B in the terminal went to the window");
    assert.ok(await focusedIn('[role="dialog"][aria-label="Command palette"]'), "the palette has the focus");
    await press(Key.ESCAPE);
    await waitUntil("the palette to close", () => js(`return !document.querySelector('[aria-label="Command palette"]')`), 5_000);
    await waitUntil("the focus back in the terminal", () => js(`return document.activeElement.classList.contains("xterm-helper-textarea")`), 5_000);
  });
});

describe("two dialogs open at once", () => {
  let app;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const click = (label) => waitUntil(`the ${label} button`, () => js(
    `const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;`, label), 5_000);

  before(async () => {
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: false, last_seen_whats_new_version: "[Unreleased]" });
    app = await App.start({ home });
    await resize(app, 1280, 800);
  });
  after(async () => {
    await app?.quit();
  });

  test("Tab stays in the clone dialog opened over onboarding, and closing it returns to onboarding", async () => {
    await click("Get started");
    await click("Skip");
    await click("Continue");
    // A real click, which also puts the focus on the button.
    const opener = await waitUntil("the Clone from GitHub button", async () =>
      (await app.driver.findElements({ xpath: '//*[@role="dialog"]//button[normalize-space()="Clone from GitHub"]' }))[0], 5_000);
    await opener.click();
    const clone = "Clone a repository";
    await waitUntil("the clone dialog", () => js(`return !!document.querySelector('[role="dialog"][aria-label="Clone a repository"]')`), 5_000);
    const inClone = () => js(`const d = document.querySelector('[role="dialog"][aria-label="' + arguments[0] + '"]'); return d.contains(document.activeElement)`, clone);
    await waitUntil("the focus in the clone dialog", inClone, 5_000);
    for (let i = 0; i < 8; i++) {
      await app.driver.actions().sendKeys(Key.TAB).perform();
      assert.ok(await inClone(), `Tab ${i + 1} left the clone dialog for ${await js("return document.activeElement.outerHTML.slice(0, 120)")}`);
    }
    await js(`const d = document.querySelector('[role="dialog"][aria-label="' + arguments[0] + '"]');
      [...d.querySelectorAll("button")].find((b) => b.textContent.trim() === "Cancel").click()`, clone);
    await waitUntil("the focus back in onboarding", () => js(
      `return document.activeElement && document.activeElement.textContent === "Clone from GitHub"`), 5_000);
  });
});
