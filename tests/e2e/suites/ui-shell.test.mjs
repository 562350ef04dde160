// The front end in the real window: the application shell's regions at the two
// window sizes, the colour tokens of themes and presets, and a host failure shown in
// the error banner with the host's own text.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const token = (app, name) =>
  app.driver.executeScript(`return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim()`, name);

/** Bounding boxes of the shell's regions and whether the page overflows the window. */
const layout = (app) =>
  app.driver.executeScript(`
    const box = (el) => { if (!el) return null; const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    return {
      width: innerWidth, height: innerHeight,
      scrollWidth: document.documentElement.scrollWidth, scrollHeight: document.documentElement.scrollHeight,
      header: box(document.querySelector("header")),
      sidebar: box(document.querySelector('[aria-label="Repositories sidebar"]')),
      workspace: box(document.querySelector("main")),
      rail: box(document.querySelector('[aria-label="Right rail"]')),
    };`);

describe("application shell in the window", () => {
  let app;
  before(async () => {
    const home = makeHome();
    writeSettings(home, { theme: "dark", theme_preset: "github-dark", onboarding_completed: true });
    writeRepos(home, ["/tmp/../tmp/dravelo-e2e-not-a-repo"]);
    app = await App.start({ home });
    await waitUntil("the repository list", () => app.driver.executeScript(
      `return !!document.querySelector('[aria-label="Repositories sidebar"] button[title^="/"]')`), 15_000);
  });
  after(async () => {
    await app?.quit();
  });

  for (const [width, height] of [[1280, 800], [960, 600]]) {
    test(`at ${width}×${height} header, sidebar, workspace and right rail fit without overflow`, async () => {
      await app.driver.manage().window().setRect({ width, height });
      const l = await waitUntil("the new size", async () => {
        const v = await layout(app);
        return Math.abs(v.width - width) <= 40 && Math.abs(v.height - height) <= 80 ? v : null;
      }, 10_000);
      assert.ok(l.scrollWidth <= l.width, `page wider than the window: ${l.scrollWidth} > ${l.width}`);
      assert.ok(l.scrollHeight <= l.height, `page taller than the window: ${l.scrollHeight} > ${l.height}`);
      for (const name of ["header", "sidebar", "workspace", "rail"]) {
        const b = l[name];
        assert.ok(b, `${name} is shown`);
        assert.ok(b.left >= 0 && b.top >= 0 && b.right <= l.width + 0.5 && b.bottom <= l.height + 0.5, `${name} inside the window: ${JSON.stringify(b)}`);
      }
      assert.ok(l.sidebar.right <= l.workspace.left + 6, "sidebar left of the workspace");
      assert.ok(l.rail.left >= l.header.left, "right rail inside the main column");
    });
  }

  test("switching the theme changes the colour tokens", async () => {
    // At the full size every header action is in the row.
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await waitUntil("the full size", () => app.driver.executeScript("return innerWidth === 1280"), 10_000);
    assert.equal(await token(app, "--color-surface"), "#0d1117");
    const click = (label) => app.driver.executeScript(
      `[...document.querySelectorAll("header button")].find((b) => b.textContent === arguments[0]).click()`, label);
    await click("Toggle theme"); // dark → light
    await waitUntil("the light palette", async () => (await token(app, "--color-surface")) === "#fff", 5_000);
    assert.equal(await token(app, "--color-primary"), "#0969da");
    await click("Toggle theme"); // light → system
    await click("Toggle theme"); // system → dark
    await waitUntil("the dark palette", async () => (await token(app, "--color-surface")) === "#0d1117", 5_000);
  });

  test("a failed host command shows the host's exact text in the error banner", async () => {
    await app.driver.executeScript(`document.querySelector('[aria-label="Repositories sidebar"] button[title^="/"]').click()`);
    const text = await waitUntil("the error banner", () => app.driver.executeScript(
      `const el = document.querySelector('[data-testid="error-banner-text"]'); return el && el.textContent`), 10_000);
    assert.equal(text, "Path must not contain .. segments");
  });
});

describe("colour preset from the settings", () => {
  let app;
  before(async () => {
    const home = makeHome();
    writeSettings(home, { theme: "system", theme_preset: "dim", onboarding_completed: true });
    app = await App.start({ home });
  });
  after(async () => {
    await app?.quit();
  });

  test("the dim preset applies under the system mode", async () => {
    await waitUntil("the dim palette", async () => (await token(app, "--color-surface")) === "#1c2128", 10_000);
    assert.equal(await app.driver.executeScript("return document.documentElement.dataset.theme"), "dim");
    assert.equal(await token(app, "--color-primary"), "#79c0ff");
  });
});
