// Helpers for the GitHub suites: a recording stand-in for the desktop's URL opener,
// a Git repository whose origin names the fake's repository, and small page actions.
import { execFileSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

/**
 * Makes every web address the program opens land in a file instead of a browser:
 * the http(s) handler of the app's private XDG folders and a fallback `xdg-open`
 * on PATH both append the address to `<home>/opened.txt`.
 */
export function recordingOpener(home) {
  const log = join(home.base, "opened.txt");
  const bin = join(home.base, "bin");
  mkdirSync(bin, { recursive: true });
  const script = join(bin, "record-url");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  writeFileSync(join(bin, "xdg-open"), `#!/bin/sh\nexec '${script}' "$1"\n`);
  chmodSync(join(bin, "xdg-open"), 0o755);
  const apps = join(home.data, "applications");
  mkdirSync(apps, { recursive: true });
  writeFileSync(
    join(apps, "dravelo-e2e-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home.config, "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=dravelo-e2e-opener.desktop\nx-scheme-handler/https=dravelo-e2e-opener.desktop\n",
  );
  home.env.PATH = `${bin}:${home.env.PATH ?? "/usr/bin:/bin"}`;
  return { opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []) };
}

/** A repository on branch `feature` whose origin is the GitHub repository owner/repo. */
export function makeGitHubRepo(owner, repo) {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-gh-"));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  const git = (...args) => execFileSync("git", args, { cwd: dir, env, encoding: "utf8" });
  git("init", "-q", "-b", "main");
  git("config", "user.name", "E2E");
  git("config", "user.email", "e2e@example.invalid");
  git("remote", "add", "origin", `https://github.com/${owner}/${repo}.git`);
  writeFileSync(join(dir, "README.md"), "# app\n");
  git("add", "README.md");
  git("commit", "-q", "-m", "Start");
  return { dir, git };
}

/** Page actions over WebDriver's script execution. */
export function page(app) {
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  return {
    js,
    /** Clicks the first enabled button whose text is `label` inside `scope` (a CSS selector). */
    click: (label, scope = "body") =>
      js(
        `const root = document.querySelector(arguments[1]); if (!root) return false;
         const b = [...root.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
         if (!b) return false; b.click(); return true;`,
        label,
        scope,
      ),
    /** Sets a text field, text area or chooser the way typing would, so React sees it. */
    fill: (selector, value) =>
      js(
        `const el = document.querySelector(arguments[0]); if (!el) return false;
         const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement : el instanceof HTMLSelectElement ? HTMLSelectElement : HTMLInputElement;
         Object.getOwnPropertyDescriptor(proto.prototype, "value").set.call(el, arguments[1]);
         el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
         return true;`,
        selector,
        value,
      ),
    text: (selector) => js(`const el = document.querySelector(arguments[0]); return el ? el.textContent : null`, selector),
    dialogTitle: () => js(`const d = document.querySelector('[role="dialog"]'); return d && d.getAttribute("aria-label")`),
  };
}

/** Saves a screenshot of the window under DRAVELO_E2E_SCREENSHOTS (else the temp folder). */
export async function screenshot(app, name) {
  const { tmpdir: tmp } = await import("node:os");
  const dir = process.env.DRAVELO_E2E_SCREENSHOTS ?? tmp();
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  writeFileSync(file, Buffer.from(await app.driver.takeScreenshot(), "base64"));
  return file;
}

/**
 * Waits until start-up has applied the loaded state (the repository is listed), signs
 * out a login restored from an earlier run's keyring entry, then signs in through the
 * device flow and waits for the login to show.
 */
export async function signInFresh(app, repoDir, { waitUntil }) {
  const p = page(app);
  await waitUntil("the repository list", () => p.js(
    `return !!document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]')`, repoDir), 15_000);
  if (await p.click("Sign out", '[aria-label="Repositories sidebar"]')) {
    await waitUntil("the sign-out", async () => !(await p.text('[aria-label="Repositories sidebar"]'))?.includes("@octocat"), 10_000);
  }
  await waitUntil("the sign-in button", () => p.click("Sign in to GitHub", '[aria-label="Repositories sidebar"]'), 15_000);
  const code = await waitUntil("the user code", () => p.text('[data-testid="device-user-code"]'), 10_000);
  await waitUntil("the signed-in login", async () => (await p.text('[aria-label="Repositories sidebar"]'))?.includes("@octocat"), 15_000);
  return code;
}

/** Removes the stored token, so the next app of the session starts signed out. */
export async function signOutQuietly(app) {
  try {
    await app?.invoke("auth_logout", {});
  } catch {
    // The app may already be gone.
  }
}
