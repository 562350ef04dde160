// The Settings dialog in the real window: colour tokens follow the mode and the
// preset, an AI key goes to the real keyring, an external tool runs with its
// placeholders filled in, a diff/merge preset lands in Git's global configuration,
// and every changed setting is still there after a restart.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const SEEN = { onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" };

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-settings-"));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: dir, env });
  mkdirSync(join(dir, "src"));
  writeFileSync(join(dir, "src", "main.rs"), "fn main() {}\n");
  return dir;
}

/** A program that writes each of its arguments on its own line to `log`. */
function fakeTool(dir, log) {
  const path = join(dir, "fake-editor");
  writeFileSync(path, `#!/bin/sh\nprintf '%s\\n' "$@" > '${log}'\n`);
  chmodSync(path, 0o755);
  return path;
}

/** The AI provider's model list on loopback; records the keys it was asked with. */
function fakeProvider() {
  const seen = [];
  const server = createServer((req, res) => {
    seen.push({ url: req.url, auth: req.headers.authorization ?? null });
    res.setHeader("content-type", "application/json");
    res.end(JSON.stringify({ data: [{ id: "deepseek-v4-flash-free" }, { id: "qwen3-coder-free" }, { id: "paid-model" }] }));
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, seen, base: `http://127.0.0.1:${server.address().port}/zen/v1` })),
  );
}

/** Ends the app's session but keeps its folders, so the next start sees the same files. */
async function stopKeepingHome(app) {
  await app.driver.quit();
  app.driverProcess.kill("SIGTERM");
}

function uiHelpers(getApp) {
  const js = (script, ...args) => getApp().driver.executeScript(script, ...args);
  const dialog = `document.querySelector('[role="dialog"][aria-label="Settings"]')`;
  return {
    js,
    dialog,
    clickButton: (label, scope = "document") =>
      js(
        `const b = [...${scope}.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
         if (!b) return false; b.click(); return true;`,
        label,
      ),
    /** Sets a select or text input the way typing would, so React sees the change. */
    setValue: (selector, value) =>
      js(
        `const el = ${dialog}.querySelector(arguments[0]);
         const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
         Object.getOwnPropertyDescriptor(proto, "value").set.call(el, arguments[1]);
         el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
         el.dispatchEvent(new Event("blur", { bubbles: true }));
         el.dispatchEvent(new FocusEvent("focusout", { bubbles: true }));`,
        selector,
        value,
      ),
    token: (name) => js(`return getComputedStyle(document.documentElement).getPropertyValue(arguments[0]).trim()`, name),
  };
}

describe("Settings dialog in the window", () => {
  let app;
  let repo;
  let provider;
  let home;
  let work;
  const h = uiHelpers(() => app);
  const { js, dialog, clickButton, setValue, token } = h;
  const openTab = async (tab) => {
    if (!(await js(`return !!${dialog}`))) assert.ok(await clickButton("⚙ Settings", `document.querySelector("header")`));
    // The dialog's script loads on first use: the dialog can come a moment after the click.
    await waitUntil(`the ${tab} tab`, () => js(
      `const d = ${dialog}; const t = d && [...d.querySelectorAll('[role="tab"]')].find((x) => x.textContent === arguments[0]); if (t) t.click(); return !!t;`, tab), 5_000);
  };

  before(async () => {
    repo = makeRepo();
    provider = await fakeProvider();
    work = mkdtempSync(join(tmpdir(), "dravelo-e2e-tools-"));
    home = makeHome();
    home.env.DRAVELO_TEST_OPENCODE_BASE = provider.base;
    home.env.GIT_CONFIG_GLOBAL = join(work, "global-gitconfig");
    writeFileSync(home.env.GIT_CONFIG_GLOBAL, "");
    writeSettings(home, { theme: "dark", theme_preset: "github-dark", ...SEEN });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });
  after(async () => {
    await app?.quit();
    provider?.server.close();
    rmSync(repo, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  test("the mode and the colour preset change the colour tokens", async () => {
    await openTab("Theme");
    assert.equal(await token("--color-surface"), "#0d1117");
    await setValue("#settings-theme", "light");
    await waitUntil("the light palette", async () => (await token("--color-surface")) === "#fff", 5_000);
    assert.equal(await token("--color-primary"), "#0969da");
    assert.ok(await clickButton("High contrast", dialog));
    await waitUntil("the high-contrast palette", async () => (await token("--color-surface")) === "#000", 5_000);
    assert.equal(await token("--color-accent"), "#00ff6a");
    assert.equal(await js("return document.documentElement.className.includes('dark')"), true);
    assert.ok(await clickButton("Dim", dialog));
    await waitUntil("the dim palette", async () => (await token("--color-surface")) === "#1c2128", 5_000);
    const stored = JSON.parse(readFileSync(join(home.appData, "settings.json"), "utf8"));
    assert.deepEqual([stored.theme, stored.theme_preset], ["dark", "dim"]);
  });

  test("an AI key is stored in the keyring and the models come from the provider", async () => {
    await openTab("AI");
    await waitUntil("the model list", () => js(
      `return [...${dialog}.querySelectorAll("#settings-ai-model option")].map((o) => o.value).join(",") === "deepseek-v4-flash-free,qwen3-coder-free"`), 15_000);
    await waitUntil("(not set)", () => js(`return !![...${dialog}.querySelectorAll("label")].find((l) => l.textContent === "API key (not set)")`), 5_000);
    await setValue("#settings-ai-model", "qwen3-coder-free");
    await setValue("#settings-ai-key", "  sk-e2e-secret  ");
    assert.ok(await clickButton("Save", dialog));
    await waitUntil("(saved in keyring)", () =>
      js(`return !![...${dialog}.querySelectorAll("label")].find((l) => l.textContent === "API key (saved in keyring)")`), 15_000);
    assert.equal(await js(`return ${dialog}.querySelector("#settings-ai-key").value`), "");
    assert.ok(await clickButton("Test connection", dialog));
    await waitUntil("the connection message", () =>
      js(`const s = ${dialog}.querySelector('[role="status"]'); return s && s.textContent === "Connected to opencode"`), 15_000);
    assert.deepEqual(provider.seen.at(-1), { url: "/zen/v1/models", auth: "Bearer sk-e2e-secret" });
    const stored = readFileSync(join(home.appData, "settings.json"), "utf8");
    assert.ok(!stored.includes("sk-e2e-secret"), "the key is not in settings.json");
    assert.equal(JSON.parse(stored).ai_model, "qwen3-coder-free");
  });

  test("a custom tool runs from the palette with its placeholders filled in", async () => {
    const log = join(work, "tool.log");
    const tool = fakeTool(work, log);
    await openTab("Tools");
    assert.ok(await clickButton("Add custom tool", dialog));
    await setValue("#tool-label", "Open in Fake");
    await setValue("#tool-command", tool);
    await setValue("#tool-args", "--name={fileName}   {path}");
    assert.ok(await clickButton("Save tool", dialog));
    await waitUntil("the new tool", () => js(`return ${dialog}.textContent.includes("Open in Fake")`), 5_000);
    assert.ok(await clickButton("Close", dialog));
    await js(`document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]').click()`, repo);
    await waitUntil("the active repository", () => js(`return !!document.querySelector("header")`), 5_000);
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    const input = await waitUntil("the palette", async () => {
      const els = await app.driver.findElements({ css: '[aria-label="Command or file"]' });
      return els[0];
    }, 5_000);
    await input.sendKeys("Open in Fake");
    await waitUntil("the tool command", () => js(
      `const o = document.querySelector('[role="option"][aria-selected="true"]'); return o && o.textContent.startsWith("Open in Fake (active repo)")`), 5_000);
    await input.sendKeys(Key.ENTER);
    await waitUntil("the tool's log", () => existsSync(log), 10_000);
    const name = repo.split("/").pop();
    assert.deepEqual(readFileSync(log, "utf8").split("\n").slice(0, -1), [`--name=${name}`, repo]);
  });

  test("a diff/merge preset is written to Git's global configuration", async () => {
    await openTab("Tools");
    assert.ok(await js(`const b = ${dialog}.querySelector('button[aria-label="Apply Meld"]'); b.click(); return true`));
    await waitUntil("the toast", () => js(`const t = document.querySelector('[role="status"]'); return t && t.textContent === "Applied Meld as git diff/merge tool"`), 10_000);
    const get = (key) =>
      execFileSync("git", ["config", "--global", "--get", key], { env: { ...process.env, GIT_CONFIG_GLOBAL: home.env.GIT_CONFIG_GLOBAL } }).toString().trim();
    assert.equal(get("diff.tool"), "meld");
    assert.equal(get("mergetool.meld.cmd"), `meld "$LOCAL" "$BASE" "$REMOTE" --output="$MERGED"`);
    assert.equal(get("difftool.prompt"), "false");
  });

  test("a show-app key without a modifier is refused by the page and by the host", async () => {
    const stored = () => JSON.parse(readFileSync(join(home.appData, "settings.json"), "utf8")).hotkey_show_app;
    const before = stored();
    await openTab("Hotkeys");
    await setValue("#settings-hotkey-show-app", "A");
    assert.ok(await clickButton("Save hotkeys", dialog));
    await waitUntil("the refusal", () => js(
      `const s = ${dialog}.querySelector('[role="status"]'); return s && s.textContent === "A hot key needs Ctrl, Alt, Shift or Super: A"`), 10_000);
    assert.equal(stored(), before);
    const r = await app.invoke("app_set_settings", { hotkeyShowApp: "Space" });
    assert.equal(r.ok, false);
    assert.equal(r.error, "A hot key needs Ctrl, Alt, Shift or Super: Space");
    assert.equal(stored(), before);
    await setValue("#settings-hotkey-show-app", before ?? "Ctrl+Alt+G");
  });
});

describe("a stored show-app key without a modifier", () => {
  test("is not grabbed: the start names it and the default key shows the window", async () => {
    const home = makeHome();
    writeSettings(home, { ...SEEN, hotkey_show_app: "A" });
    const app = await App.start({ home });
    try {
      const js = (script, ...args) => app.driver.executeScript(script, ...args);
      await waitUntil("the notice", () => js(
        `return [...document.querySelectorAll('[role="status"]')].some((t) => t.textContent === "Show-app hot key ignored. A hot key needs Ctrl, Alt, Shift or Super: A")`), 15_000);
      await app.invoke("test_hide_window");
      await app.waitForWindow("the window to hide", (s) => !s.visible);
      execFileSync("xdotool", ["key", "ctrl+alt+g"], { timeout: 15_000 });
      await app.waitForWindow("the window to come back", (w) => w.visible);
    } finally {
      await app.quit();
    }
  });
});

describe("settings kept across a restart", () => {
  let app;
  let home;
  const h = uiHelpers(() => app);
  const { js, dialog, clickButton, setValue } = h;
  const openTab = async (tab) => {
    if (!(await js(`return !!${dialog}`))) assert.ok(await clickButton("⚙ Settings", `document.querySelector("header")`));
    // The dialog's script loads on first use: the dialog can come a moment after the click.
    await waitUntil(`the ${tab} tab`, () => js(
      `const d = ${dialog}; const t = d && [...d.querySelectorAll('[role="tab"]')].find((x) => x.textContent === arguments[0]); if (t) t.click(); return !!t;`, tab), 5_000);
  };
  const checkbox = (label) => `[...${dialog}.querySelectorAll("label")].find((l) => l.textContent.startsWith(arguments[0])).querySelector("input")`;

  before(async () => {
    home = makeHome();
    home.env.DRAVELO_TEST_OPENCODE_BASE = "http://127.0.0.1:9/zen/v1";
    writeSettings(home, SEEN);
    app = await App.start({ home });
  });
  after(async () => {
    await app?.quit();
  });

  test("every tab's changes are in the window after the next start", async () => {
    await openTab("General");
    for (const label of ["Minimize to tray", "Desktop notifications", "Notification sound", "Auto-refresh on file changes"]) {
      await js(`${checkbox()}.click()`, label);
    }
    await setValue("#settings-shell", "custom");
    await waitUntil("the custom path input", () => js(`return !!${dialog}.querySelector("#settings-shell-path")`), 5_000);
    await setValue("#settings-shell-path", "/bin/bash");
    await setValue("#settings-fetch-interval", "30");
    await openTab("Theme");
    assert.ok(await clickButton("GitHub Light", dialog));
    await openTab("Hotkeys");
    await setValue("#settings-hotkey-show-app", "Ctrl+Alt+J");
    await setValue("#settings-hotkey-palette", "Ctrl+Alt+P");
    assert.ok(await clickButton("Save hotkeys", dialog));
    await waitUntil("the hot keys saved", () => js(`const s = ${dialog}.querySelector('[role="status"]'); return s && s.textContent === "Hotkeys saved"`), 10_000);
    await openTab("Tools");
    await js(`${dialog}.querySelector('input[aria-label="Enable Open in Cursor"]').click()`);
    await openTab("AI");
    await waitUntil("the AI tab", () => js(`return !${dialog}.textContent.includes("Loading AI settings…")`), 15_000);
    await setValue("#settings-ai-provider", "kilo");
    await setValue("#settings-ai-kilo", "http://127.0.0.1:9/v1");
    assert.ok(await clickButton("Save", dialog));
    await waitUntil("the AI settings saved", () => js(`const s = ${dialog}.querySelector('[role="status"]'); return s && s.textContent === "Settings saved"`), 15_000);

    await stopKeepingHome(app);
    app = await App.start({ home });
    await openTab("General");
    const general = await js(`
      const d = ${dialog};
      const box = (t) => [...d.querySelectorAll("label")].find((l) => l.textContent.startsWith(t)).querySelector("input").checked;
      return {
        tray: box("Minimize to tray"), notifications: box("Desktop notifications"), sound: box("Notification sound"),
        autoRefresh: box("Auto-refresh on file changes"), shell: d.querySelector("#settings-shell").value,
        shellPath: d.querySelector("#settings-shell-path").value, interval: d.querySelector("#settings-fetch-interval").value,
      };`);
    assert.deepEqual(general, {
      tray: true, notifications: false, sound: false, autoRefresh: false, shell: "custom", shellPath: "/bin/bash", interval: "30",
    });
    assert.equal(await js("return document.documentElement.dataset.theme"), "github-light");
    await openTab("Hotkeys");
    assert.deepEqual(await js(`return [${dialog}.querySelector("#settings-hotkey-show-app").value, ${dialog}.querySelector("#settings-hotkey-palette").value]`), [
      "Ctrl+Alt+J",
      "Ctrl+Alt+P",
    ]);
    await openTab("Tools");
    assert.equal(await js(`return ${dialog}.querySelector('input[aria-label="Enable Open in Cursor"]').checked`), true);
    await openTab("AI");
    assert.deepEqual(await js(`return [${dialog}.querySelector("#settings-ai-provider").value, ${dialog}.querySelector("#settings-ai-kilo").value]`), [
      "kilo",
      "http://127.0.0.1:9/v1",
    ]);
  });
});
