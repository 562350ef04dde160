// The terminal pane, the command palette and onboarding in the real window: a real
// shell answers typed commands and follows the window's size, a 100 MB flood reaches
// the screen whole with the host's memory bounded, a shell that exits is reaped and
// its tab says so, twenty tabs stay within reach of real pointer clicks at 1280x800
// and at the smallest window, the palette finds a file of the repository and opens
// it, and a first start walks through onboarding.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const SEEN = { onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" };

const children = (pid) => spawnSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).stdout.split("\n").filter(Boolean);
const procStatus = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/status`, "utf8");
  } catch {
    return "";
  }
};
/** Resident memory of a process in MB. */
const rssMb = (pid) => Number(/^VmRSS:\s+(\d+) kB/m.exec(procStatus(pid))?.[1] ?? 0) / 1024;
/** Children of a process that have ended and were never reaped. */
const zombies = (pid) =>
  readdirSync("/proc")
    .filter((p) => /^\d+$/.test(p))
    .filter((p) => {
      const status = procStatus(p);
      return new RegExp(`^PPid:\\s+${pid}$`, "m").test(status) && /^State:\s+Z/m.test(status);
    });

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-term-"));
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: dir, env: { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" } });
  for (const folder of ["src/app", "node_modules/dep", "build"]) mkdirSync(join(dir, folder), { recursive: true });
  writeFileSync(join(dir, "src", "app", "palette_target.rs"), "fn main() {}\n");
  writeFileSync(join(dir, "node_modules", "dep", "palette_target.js"), "");
  writeFileSync(join(dir, "build", "palette_target.o"), "");
  writeFileSync(join(dir, "README.md"), "# t\n");
  return dir;
}

describe("terminal pane and command palette", () => {
  let app;
  let repo;
  let work;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const rows = () => js(`return [...document.querySelectorAll('[data-terminal-pane] .xterm-rows > div')].map((d) => d.textContent.trimEnd())`);
  const typeInTerminal = async (text) => {
    const area = await app.driver.findElement({ css: "[data-terminal-pane] .xterm-helper-textarea" });
    await area.sendKeys(text, Key.ENTER);
  };
  // The size the shell reported in answer to the last command that echoes `marker`:
  // the "rows cols" line just above the marker's own line, once both are shown.
  const sizeAnswered = async (marker) => {
    const shown = await rows();
    const at = shown.lastIndexOf(marker);
    const hit = at > 0 ? /^(\d+) (\d+)$/.exec(shown[at - 1]) : null;
    return hit ? { rows: Number(hit[1]), cols: Number(hit[2]) } : null;
  };
  // A wait on the terminal that fails says what the terminal showed.
  const waitForRows = async (what, check, timeoutMs) => {
    try {
      return await waitUntil(what, check, timeoutMs);
    } catch (e) {
      e.message += `; the terminal showed:\n${(await rows()).join("\n")}`;
      throw e;
    }
  };

  before(async () => {
    repo = makeRepo();
    work = mkdtempSync(join(tmpdir(), "dravelo-e2e-term-tool-"));
    const tool = join(work, "open-file");
    writeFileSync(tool, `#!/bin/sh\nprintf '%s\\n' "$@" > '${join(work, "opened.log")}'\n`);
    chmodSync(tool, 0o755);
    const home = makeHome();
    writeSettings(home, {
      ...SEEN,
      terminal_shell: "cmd",
      external_tools: [{ id: "custom-open", label: "Open in Fake", enabled: true, targets: ["file"], kind: "native", command: tool, args: ["{path}"], builtin: false }],
      external_tools_version: 1,
    });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo, 15_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
    rmSync(work, { recursive: true, force: true });
  });

  test("a terminal runs a real shell in the repository", async () => {
    await js(`[...document.querySelectorAll("header button")].find((b) => b.textContent === "Terminal pane").click()`);
    await waitForRows("the first prompt", async () => (await rows()).some((l) => /[$#] ?$/.test(l)), 15_000);
    assert.equal(await js(`return document.querySelector('[aria-label="Terminal tabs"] [role="tab"]').textContent`), `${repo.split("/").pop()} (sh)`);
    await typeInTerminal("echo hi");
    await waitForRows("the echo", async () => (await rows()).includes("hi"), 10_000);
    await typeInTerminal("pwd");
    await waitForRows("the start folder", async () => (await rows()).includes(repo), 10_000);
    // The switches the window sets for its own start (GL kept out, the start
    // theme) stop at its own processes.
    await typeInTerminal(`echo "env:[\${GDK_GL-}|\${__EGL_VENDOR_LIBRARY_FILENAMES-}|\${GTK_THEME-}]"`);
    await waitForRows("the shell's environment", async () => (await rows()).includes("env:[||]"), 10_000);
  });

  test("stty size follows the window's size", async () => {
    await typeInTerminal("stty size; echo asked-0");
    const before = await waitForRows("stty size", () => sizeAnswered("asked-0"), 10_000);
    assert.equal(before.rows, (await rows()).length);
    await app.driver.manage().window().setRect({ width: 960, height: 700 });
    await waitUntil("the smaller window", () => js("return innerWidth < 1000"), 10_000);
    // The page fits the terminal on its next frame and tells the host the new size
    // in a command of its own, which can reach the shell after keys typed at once:
    // the shell is asked again until it reports the new size.
    let attempt = 0;
    const after = await waitUntil("a new size", async () => {
      const marker = `asked-${++attempt}`;
      await typeInTerminal(`clear; stty size; echo ${marker}`);
      const size = await waitForRows(`the answer marked ${marker}`, () => sizeAnswered(marker), 10_000);
      return size.cols !== before.cols ? size : null;
    }, 10_000);
    assert.ok(after.cols < before.cols, `${after.cols} columns after ${before.cols}`);
    assert.equal(after.rows, (await rows()).length);
  });

  test("a 100 MB flood reaches the screen whole, the prompt comes back, the host's memory stays bounded", async () => {
    const host = children(app.driverProcess.pid).find((p) => readFileSync(`/proc/${p}/comm`, "utf8").trim() === "dravelo-desktop");
    assert.ok(host, "the host process");
    const line = "a longer line of text to print many times over";
    await typeInTerminal("clear");
    await waitForRows("a clear screen", async () => (await rows()).filter(Boolean).length === 1, 10_000);
    const baseline = rssMb(host);
    let peak = baseline;
    const sampler = setInterval(() => (peak = Math.max(peak, rssMb(host))), 200);
    try {
      // 2,100,000 lines of 47 bytes: 98.7 MB. The marker is quoted apart so the echoed
      // command line does not show it.
      await typeInTerminal(`yes '${line}' | head -2100000; echo FLOOD''-END`);
      const shown = await waitForRows(
        "the marker and the prompt after the flood",
        async () => {
          const r = await rows();
          const at = r.lastIndexOf("FLOOD-END");
          return at > 0 && /[$#] ?$/.test(r[at + 1] ?? "") ? r.slice(0, at + 2) : null;
        },
        300_000,
      );
      // The newest flood lines stand whole right above the marker.
      assert.deepEqual(shown.slice(-4, -2), [line, line]);
    } finally {
      clearInterval(sampler);
    }
    assert.ok(peak - baseline < 50, `host memory grew from ${baseline.toFixed(0)} to ${peak.toFixed(0)} MB`);
    await typeInTerminal("echo ALIVE");
    await waitForRows("the shell to answer", async () => (await rows()).includes("ALIVE"), 10_000);
  });

  test("Ctrl+K inside the terminal opens the command palette; Close ends the session", async () => {
    const area = await app.driver.findElement({ css: "[data-terminal-pane] .xterm-helper-textarea" });
    await area.sendKeys(Key.chord(Key.CONTROL, "k"));
    await waitUntil("the palette", () => js(`return !!document.querySelector('[role="dialog"][aria-label="Command palette"]')`), 5_000);
    await app.driver.actions().sendKeys(Key.ESCAPE).perform();
    await waitUntil("the palette to close", () => js(`return !document.querySelector('[role="dialog"][aria-label="Command palette"]')`), 5_000);
    await js(`[...document.querySelectorAll('[aria-label="Terminal"] button')].find((b) => b.textContent === "Close").click()`);
    await waitUntil("the pane to close", () => js(`return !document.querySelector("[data-terminal-pane]")`), 5_000);
  });

  test("the palette finds a file of the repository and opens it", async () => {
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    const input = await waitUntil("the palette", async () => (await app.driver.findElements({ css: '[aria-label="Command or file"]' }))[0], 5_000);
    await waitUntil("the index", () => js(`return document.querySelector('[data-testid="palette-hint"]').textContent.endsWith(" · 2 files")`), 10_000);
    await input.sendKeys("palette_target");
    const shown = await js(`return [...document.querySelectorAll('[role="option"]')].filter((o) => o.textContent.endsWith("Files")).map((o) => o.firstChild.textContent)`);
    assert.deepEqual(shown, ["src/app/palette_target.rs"]);
    await input.sendKeys(Key.ENTER);
    const log = join(work, "opened.log");
    await waitUntil("the file to open", () => existsSync(log), 10_000);
    assert.equal(readFileSync(log, "utf8"), `${join(repo, "src", "app", "palette_target.rs")}\n`);
  });

  test("a shell that exits is reaped and its tab says so", async () => {
    const host = children(app.driverProcess.pid).find((p) => readFileSync(`/proc/${p}/comm`, "utf8").trim() === "dravelo-desktop");
    // Wide enough again for the header to show the pane's button.
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    const button = `[...document.querySelectorAll("header button")].find((b) => b.textContent === "Terminal pane")`;
    await waitUntil("the pane's button", () => js(`return !!${button}`), 10_000);
    await js(`${button}.click()`);
    await waitForRows("the first prompt", async () => (await rows()).some((l) => /[$#] ?$/.test(l)), 15_000);
    await typeInTerminal("echo SHELL=$$");
    const shell = await waitForRows("the shell's id", async () => {
      const hit = (await rows()).map((l) => /^SHELL=(\d+)$/.exec(l)).find(Boolean);
      return hit ? hit[1] : null;
    }, 10_000);
    await typeInTerminal("exit 4");
    await waitForRows("the tab to say the shell has ended", async () => (await rows()).includes("[Process ended with exit code 4]"), 10_000);
    assert.equal(existsSync(`/proc/${shell}`), false, "the shell is reaped");
    assert.deepEqual(zombies(host), []);
    // The ended tab stays until it is closed.
    await js(`document.querySelector('[aria-label="Terminal tabs"] button[title="Close terminal"]').click()`);
    await waitUntil("the pane to close", () => js(`return !document.querySelector("[data-terminal-pane]")`), 5_000);
  });
});

describe("terminal tabs under the pointer", { timeout: 300_000 }, () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const TABS = '[aria-label="Terminal tabs"]';
  const tabStates = () => js(`return [...document.querySelectorAll('${TABS} [role="tab"]')].map((t) => t.getAttribute("aria-selected"))`);
  // A real pointer press and release at the centre of what `css` finds (the nth
  // match): it lands on whatever is drawn on top there, as a user's click does.
  const pointerClick = async (css, nth = 0) => {
    const element = (await app.driver.findElements({ css }))[nth];
    assert.ok(element, `${css} #${nth}`);
    const onTop = await js(
      `const e = document.querySelectorAll(arguments[0])[arguments[1]]; const r = e.getBoundingClientRect();
       const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
       return !!hit && e.contains(hit) ? "" : (hit ? hit.outerHTML.slice(0, 120) : "nothing");`,
      css,
      nth,
    );
    assert.equal(onTop, "", `what is drawn at the centre of ${css} #${nth}`);
    await app.driver.actions().move({ origin: element }).press().release().perform();
  };
  // The strip scrolled to one end, as dragging its scroll bar there does.
  const scrollStrip = (toEnd) =>
    js(`const s = document.querySelector('[data-testid="terminal-tab-strip"]') ?? document.querySelector('${TABS} > div');
        s.scrollLeft = arguments[0] ? s.scrollWidth : 0;`, toEnd);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { ...SEEN, terminal_shell: "cmd" });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo, 15_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
  });

  for (const size of [
    { width: 1280, height: 800 },
    { width: 960, height: 600 },
  ]) {
    test(`at ${size.width}x${size.height}, 20 tabs open from "+", switch and close by pointer`, async () => {
      // Each size starts from a closed pane, whatever the one before left.
      await js(`[...document.querySelectorAll('[aria-label="Terminal"] button')].find((b) => b.textContent === "Close")?.click()`);
      await waitUntil("no pane", () => js(`return !document.querySelector("[data-terminal-pane]")`), 10_000);
      await app.driver.manage().window().setRect({ width: 1280, height: 800 });
      const button = `[...document.querySelectorAll("header button")].find((b) => b.textContent === "Terminal pane")`;
      await waitUntil("the pane's button", () => js(`return !!${button}`), 10_000);
      await js(`${button}.click()`);
      await waitUntil("the first tab", async () => (await tabStates()).length === 1, 15_000);
      await app.driver.manage().window().setRect(size);
      await waitUntil("the window's size", () => js(`return innerWidth <= ${size.width} && innerHeight <= ${size.height}`), 10_000);

      for (let n = 2; n <= 20; n++) {
        await pointerClick(`${TABS} button[title="New terminal"]`);
        // The new tab is the active one, at the end.
        await waitUntil(`tab ${n} from a click on "+"`, async () => {
          const tabs = await tabStates();
          return tabs.length === n && tabs[n - 1] === "true";
        }, 15_000);
      }
      // Every control of the row lies inside the window.
      const outside = await js(`return [...document.querySelectorAll('${TABS} > button')]
        .filter((b) => { const r = b.getBoundingClientRect(); return r.width === 0 || r.right > innerWidth || r.bottom > innerHeight; })
        .map((b) => b.textContent)`);
      assert.deepEqual(outside, []);

      await scrollStrip(false);
      await pointerClick(`${TABS} [role="tab"]`, 0);
      await waitUntil("the first tab active", async () => (await tabStates())[0] === "true", 5_000);
      await scrollStrip(true);
      await pointerClick(`${TABS} [role="tab"]`, 19);
      await waitUntil("the last tab active", async () => (await tabStates())[19] === "true", 5_000);
      await pointerClick(`${TABS} button[title="Close terminal"]`, 19);
      await waitUntil("19 tabs left", async () => (await tabStates()).length === 19, 5_000);

      await pointerClick(`${TABS} > button:last-child`);
      await waitUntil("the pane to close", () => js(`return !document.querySelector("[data-terminal-pane]")`), 10_000);
    });
  }
});

describe("onboarding on a first start", () => {
  let app;
  let home;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const dialogTitle = () => js(`const d = document.querySelector('[role="dialog"]'); return d && d.getAttribute("aria-label")`);
  const click = (label) =>
    waitUntil(`the ${label} button`, () => js(
      `const b = [...document.querySelectorAll('[role="dialog"] button')].find((x) => x.textContent.trim() === arguments[0]); if (b) b.click(); return !!b;`, label), 5_000);

  before(async () => {
    home = makeHome();
    app = await App.start({ home });
  });
  after(async () => {
    await app?.quit();
  });

  test("walks welcome, GitHub, shell and repository steps and saves that it is done", async () => {
    await waitUntil("the welcome step", async () => (await dialogTitle()) === "Welcome to Dravelo", 15_000);
    await click("Get started");
    assert.equal(await dialogTitle(), "Sign in to GitHub (optional)");
    await click("Skip");
    assert.equal(await dialogTitle(), "Default terminal shell");
    await js(`const s = document.querySelector('[aria-label="Terminal shell"]');
      Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(s, "pwsh");
      s.dispatchEvent(new Event("change", { bubbles: true }));`);
    await click("Continue");
    assert.equal(await dialogTitle(), "Add your first repository");
    await click("Back");
    assert.equal(await js(`return document.querySelector('[aria-label="Terminal shell"]').value`), "pwsh");
    await click("Continue");
    await click("Finish");
    await waitUntil("the onboarding to close", async () => (await dialogTitle()) !== "Add your first repository", 5_000);
    const stored = await waitUntil("the saved settings", () => {
      const s = JSON.parse(readFileSync(join(home.appData, "settings.json"), "utf8"));
      return s.onboarding_completed ? s : null;
    }, 5_000);
    assert.equal(stored.terminal_shell, "pwsh");
  });
});
