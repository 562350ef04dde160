// Starts the real dravelo-desktop under WebKitWebDriver and drives it with
// selenium-webdriver. Each app gets its own data, config, cache and runtime
// folders, so runs never see each other (or a running instance).
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, mkdirSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { Capabilities, WebDriver } from "selenium-webdriver";
import * as http from "selenium-webdriver/http/index.js";

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, "../../..");
export const BINARY = process.env.DRAVELO_DESKTOP ?? join(ROOT, "build", "dravelo-desktop");
const SESSION_TIMEOUT_MS = 30_000;

function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on("error", rej);
    srv.listen(0, "127.0.0.1", () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

async function waitUntil(what, check, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  const limit = new Promise((_, rej) => {
    timer = setTimeout(() => rej(new Error(`${what} took longer than ${ms} ms`)), ms);
  });
  return Promise.race([promise, limit]).finally(() => clearTimeout(timer));
}

/**
 * The environment for the tests' own Git runs: no system or user configuration, and
 * a fixed author and committer.
 */
export const GIT_ENV = {
  ...process.env,
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_AUTHOR_NAME: "E2E",
  GIT_AUTHOR_EMAIL: "e2e@example.invalid",
  GIT_COMMITTER_NAME: "E2E",
  GIT_COMMITTER_EMAIL: "e2e@example.invalid",
};

/** Private XDG folders for one app run. */
export function makeHome() {
  const base = mkdtempSync(join(tmpdir(), "dravelo-e2e-"));
  const dirs = {
    base,
    data: join(base, "data"),
    config: join(base, "config"),
    cache: join(base, "cache"),
    runtime: join(base, "runtime"),
  };
  for (const d of [dirs.data, dirs.config, dirs.cache, dirs.runtime]) mkdirSync(d, { recursive: true });
  chmodSync(dirs.runtime, 0o700);
  dirs.appData = join(dirs.data, "com.dravelo.desktop");
  dirs.env = {
    ...process.env,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    DRAVELO_E2E_TEST_COMMANDS: "1",
    NO_AT_BRIDGE: "1",
  };
  return dirs;
}

/** Writes settings.json into the app's data folder before it starts. */
export function writeSettings(home, settings) {
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(join(home.appData, "settings.json"), JSON.stringify(settings));
}

/** Writes repos.json listing these repository folders before the app starts. */
export function writeRepos(home, paths) {
  mkdirSync(home.appData, { recursive: true });
  writeFileSync(join(home.appData, "repos.json"), JSON.stringify({ repos: paths.map((path) => ({ path })) }));
}

export class App {
  constructor(home, driverProcess, driver) {
    this.home = home;
    this.driverProcess = driverProcess;
    this.driver = driver;
  }

  /** Makes the listed repository at `dir` the active one from the sidebar. */
  openRepo(dir, timeoutMs = 15_000) {
    return waitUntil(
      "the repository",
      () =>
        this.driver.executeScript(
          `const b = document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]'); if (b) b.click(); return !!b;`,
          dir,
        ),
      timeoutMs,
    );
  }

  /** Starts WebKitWebDriver and a session on the real binary (or another build of it). */
  static async start({ home = makeHome(), args = [], binary = BINARY } = {}) {
    const port = await freePort();
    const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: home.env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let driverLog = "";
    driverProcess.stderr.on("data", (d) => (driverLog += d));
    const url = `http://127.0.0.1:${port}`;
    try {
      await waitUntil(
        "WebKitWebDriver",
        async () => {
          try {
            const r = await fetch(`${url}/status`);
            return r.ok;
          } catch {
            return false;
          }
        },
        10_000,
      );
      const caps = new Capabilities({
        "webkitgtk:browserOptions": { binary, args: ["--automation", ...args] },
      });
      const executor = new http.Executor(new http.HttpClient(url));
      const driver = WebDriver.createSession(executor, caps);
      await withTimeout(driver.getSession(), SESSION_TIMEOUT_MS, "creating the WebDriver session");
      const app = new App(home, driverProcess, driver);
      await app.waitForBridge();
      return app;
    } catch (e) {
      driverProcess.kill("SIGTERM");
      throw new Error(`${e.message}\n${driverLog}`);
    }
  }

  async waitForBridge() {
    await waitUntil(
      "the page bridge",
      () => this.driver.executeScript("return document.readyState === 'complete' && window.__DRAVELO_SHELL__ === true"),
      15_000,
    );
  }

  /**
   * Invokes a command from the page. Answers {ok: true, value} or
   * {ok: false, error, type} where type is the rejection's typeof.
   */
  invoke(name, args = {}) {
    return this.driver.executeScript(
      `return window.__DRAVELO__.invoke(arguments[0], arguments[1]).then(
         (value) => ({ ok: true, value }),
         (error) => ({ ok: false, error, type: typeof error }))`,
      name,
      args,
    );
  }

  async windowState() {
    const r = await this.invoke("test_window_state");
    if (!r.ok) throw new Error(r.error);
    return r.value;
  }

  async waitForWindow(what, predicate, timeoutMs = 10_000) {
    return waitUntil(what, async () => {
      const s = await this.windowState();
      return predicate(s) ? s : null;
    }, timeoutMs);
  }

  /** Runs the binary a second time with the same folders; resolves its exit status. */
  secondStart(args) {
    const r = spawnSync(BINARY, args, { env: this.home.env, timeout: 20_000, encoding: "utf8" });
    return { status: r.status, stderr: r.stderr };
  }

  async quit() {
    try {
      await withTimeout(this.driver.quit(), 15_000, "ending the session");
    } finally {
      this.driverProcess.kill("SIGTERM");
      rmSync(this.home.base, { recursive: true, force: true });
    }
  }
}

export { waitUntil, withTimeout };
