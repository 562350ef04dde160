// Plug-ins and AI commit messages in the real window. A plug-in run without Bun
// names the missing program and where it was looked for; a plug-in that never ends
// ends with the window, closed or killed, and so does every program it started. An AI
// answer asked for in one repository and given after a
// switch to another stays out of the other one; a provider error that quotes the
// key shows it masked.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { delimiter, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { Key } from "selenium-webdriver";
import { App, ROOT, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const SEEN = { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" };
const BUN_INSTALL = join(ROOT, "tools/bun/node_modules/@oven/bun-linux-x64-baseline");

function makeRepo(prefix) {
  const dir = mkdtempSync(join(tmpdir(), prefix));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  const git = (...args) => execFileSync("git", args, { cwd: dir, env });
  git("init", "-q", "-b", "main");
  writeFileSync(join(dir, "a.txt"), "one\n");
  git("add", "a.txt");
  git("-c", "user.name=Ada", "-c", "user.email=ada@example.invalid", "commit", "-q", "-m", "first");
  writeFileSync(join(dir, "a.txt"), "two\n");
  return dir;
}

/**
 * Places an installed plug-in whose one command starts three `sleep`s that never end (a
 * child, a daemon in a session of its own, an orphan whose shell has gone), writes its own
 * process id and theirs to `pidFile` and never ends either.
 */
function installForeverPlugin(home, pidFile) {
  const folder = join(home.appData, "plugins", "forever");
  mkdirSync(folder, { recursive: true });
  writeFileSync(
    join(folder, "dravelo.plugin.json"),
    JSON.stringify({
      id: "forever",
      name: "Forever",
      version: "1.0.0",
      main: "main.ts",
      permissions: ["repo:read"],
      contributes: { commands: [{ id: "run", title: "Run forever" }] },
    }),
  );
  writeFileSync(
    join(folder, "main.ts"),
    `import { renameSync, writeFileSync } from "node:fs";
const quiet = { stdio: ["ignore", "ignore", "ignore"] };
const sleep = Bun.spawn(["sleep", "600"], quiet);
const daemon = Bun.spawn(["setsid", "sleep", "600"], quiet);
const orphan = Bun.spawnSync(["sh", "-c", "sleep 600 </dev/null >/dev/null 2>&1 & echo $!"]).stdout.toString().trim();
writeFileSync(${JSON.stringify(pidFile + ".tmp")}, \`\${process.pid} \${sleep.pid} \${daemon.pid} \${orphan}\`);
renameSync(${JSON.stringify(pidFile + ".tmp")}, ${JSON.stringify(pidFile)});
setInterval(() => {}, 1000);
`,
  );
}

/** The state letter of a process ("R", "S", "Z"...), or null when there is none. */
function processState(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2).split(" ")[0];
  } catch {
    return null;
  }
}
const running = (pid) => {
  const state = processState(pid);
  return state !== null && state !== "Z" && state !== "X";
};
const parentOf = (pid) => {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  return Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
};

describe("plug-ins in the window", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const runFromPalette = async (title) => {
    await app.driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    const input = await waitUntil("the palette", async () => (await app.driver.findElements({ css: '[aria-label="Command or file"]' }))[0], 5_000);
    await input.sendKeys(title);
    await waitUntil(`the palette's ${title}`, () => js(`return [...document.querySelectorAll('[role="option"]')].some((o) => o.textContent.startsWith(arguments[0]))`, title), 10_000);
    await input.sendKeys(Key.ENTER);
  };

  before(() => {
    repo = makeRepo("dravelo-e2e-plugins-");
  });
  after(async () => {
    await app?.quit();
    rmSync(repo, { recursive: true, force: true });
  });

  test("without Bun the error names the program and where it was looked for", async () => {
    const home = makeHome();
    // Nowhere to find Bun: a PATH of folders without it, no $BUN_INSTALL, a home without ~/.bun.
    const path = home.env.PATH.split(delimiter)
      .filter((d) => d.startsWith("/") && !existsSync(join(d, "bun")))
      .join(delimiter);
    home.env.PATH = path;
    home.env.HOME = home.base;
    delete home.env.BUN_INSTALL;
    installForeverPlugin(home, join(home.base, "never.pid"));
    writeSettings(home, SEEN);
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.openRepo(repo);
    await runFromPalette("Run forever");
    const banner = await waitUntil("the error banner", () => js(`const e = document.querySelector('[data-testid="error-banner-text"]'); return e && e.textContent`), 15_000);
    assert.equal(banner, `Failed to spawn plugin: bun not found; looked in PATH (${path}), ${join(home.base, ".bun", "bin")}`);
    await app.quit();
    app = null;
  });

  /** Opens the window, runs the never-ending plug-in and answers its processes and the host's id. */
  const startForever = async () => {
    assert.ok(existsSync(join(BUN_INSTALL, "bin", "bun")), "Bun is missing; run scripts/setup --tests");
    const home = makeHome();
    home.env.BUN_INSTALL = BUN_INSTALL;
    home.env.BUN_RUNTIME_TRANSPILER_CACHE_PATH = "0";
    const pidFile = join(home.base, "forever.pid");
    installForeverPlugin(home, pidFile);
    writeSettings(home, SEEN);
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.openRepo(repo);
    await runFromPalette("Run forever");
    const pids = await waitUntil("the plug-in to start", () => existsSync(pidFile) && readFileSync(pidFile, "utf8").split(" ").map(Number), 30_000);
    // The plug-in runs under a supervisor forked from the window's program.
    const host = parentOf(parentOf(pids[0]));
    assert.match(readFileSync(`/proc/${host}/cmdline`, "utf8"), /dravelo-desktop/);
    for (const pid of pids) assert.ok(running(pid), `process ${pid} of the plug-in is not running`);
    assert.equal(parentOf(pids[1]), pids[0]);
    return { pids, host };
  };
  const allEnd = async (pids) => {
    try {
      for (const pid of pids) await waitUntil(`process ${pid} of the plug-in to end`, () => !running(pid), 10_000);
    } finally {
      // A failure leaves no plug-in behind.
      for (const p of pids) if (running(p)) process.kill(p, "SIGKILL");
    }
  };

  test("a plug-in that never ends ends with the window, and so does all it started", async () => {
    const { pids, host } = await startForever();
    await app.quit();
    app = null;
    await waitUntil("the window's program to end", () => !running(host), 20_000);
    await allEnd(pids);
  });

  test("a plug-in and all it started end when the window's program is killed", async () => {
    const { pids, host } = await startForever();
    process.kill(host, "SIGKILL");
    await waitUntil("the window's program to end", () => !running(host), 20_000);
    await allEnd(pids);
    await app.quit().catch(() => {});
    app = null;
  });
});

// A provider on loopback: each request to the chat API waits for an answer the test
// gives with `answer(status, body)`, in the order the requests came.
function startProvider() {
  const waiting = [];
  const received = [];
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", () => {
      received.push({ url: req.url, authorization: req.headers.authorization, body });
      waiting.push(res);
    });
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () =>
      resolve({
        server,
        base: `http://127.0.0.1:${server.address().port}/zen/v1`,
        received,
        answer(status, body) {
          const res = waiting.shift();
          const text = typeof body === "string" ? body : JSON.stringify(body);
          res.writeHead(status, { "Content-Type": typeof body === "string" ? "text/plain" : "application/json" }).end(text);
        },
        reply: (content) => ({ choices: [{ message: { role: "assistant", content } }] }),
      }),
    ),
  );
}

describe("AI commit messages in the window", () => {
  let app;
  let provider;
  let repoA;
  let repoB;
  const KEY = "sk-e2e-0123456789abcdefSECRET";
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label) =>
    js(`const b = [...document.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
        if (!b) return false; b.click(); return true;`, label);
  const summary = () => js(`return document.getElementById("commit-summary").value`);
  const openChanges = async (dir) => {
    await app.openRepo(dir);
    await waitUntil("the Changes tab", () => clickButton("Changes"), 5_000);
    await waitUntil("the commit summary", () => js(`return !!document.getElementById("commit-summary")`), 10_000);
  };
  const requests = (n) => waitUntil(`request ${n} at the provider`, () => provider.received.length >= n, 15_000);

  before(async () => {
    provider = await startProvider();
    repoA = makeRepo("dravelo-e2e-ai-a-");
    repoB = makeRepo("dravelo-e2e-ai-b-");
    const home = makeHome();
    home.env.DRAVELO_TEST_OPENCODE_BASE = provider.base;
    writeSettings(home, { ...SEEN, ai_provider: "opencode" });
    writeRepos(home, [repoA, repoB]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    const saved = await app.invoke("ai_set_api_key", { provider: "opencode", key: KEY });
    assert.ok(saved.ok, saved.error);
    // Every toast the page shows, whenever it shows it.
    await js(`window.__toasts = [];
      new MutationObserver(() => {
        for (const t of document.querySelectorAll('[role="status"]')) if (!window.__toasts.includes(t.textContent)) window.__toasts.push(t.textContent);
      }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  });
  after(async () => {
    // The keyring is the session's: the key goes with the test.
    await app?.invoke("ai_set_api_key", { provider: "opencode", key: "" });
    await app?.quit();
    provider?.server.close();
    for (const dir of [repoA, repoB]) if (dir) rmSync(dir, { recursive: true, force: true });
  });

  test("an answer asked for in one repository never lands in another", async () => {
    await openChanges(repoA);
    assert.ok(await clickButton("Generate with AI"));
    await requests(1);
    await openChanges(repoB);
    // B's own button is free while A's answer is awaited.
    await waitUntil("B's Generate button", () => js(`return [...document.querySelectorAll("button")].some((b) => b.textContent === "Generate with AI" && !b.disabled)`), 5_000);
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.clear();
    await box.sendKeys("B's own words");
    provider.answer(200, provider.reply("feat: the answer for A"));
    const name = repoA.split("/").pop();
    await waitUntil("the note that A's answer was not used", () =>
      js(`return window.__toasts.includes(arguments[0])`, `The commit message for ${name} was not used: another repository is open`), 15_000);
    assert.equal(await summary(), "B's own words");

    // B's own answer lands in B.
    assert.ok(await clickButton("Generate with AI"));
    await requests(2);
    provider.answer(200, provider.reply("fix: the answer for B"));
    await waitUntil("B's answer", async () => (await summary()) === "fix: the answer for B", 15_000);
  });

  test("text typed while the message is generated is kept, and the answer is offered beside it", async () => {
    await openChanges(repoA);
    const box = await app.driver.findElement({ css: "#commit-summary" });
    await box.clear();
    const before = provider.received.length;
    assert.ok(await clickButton("Generate with AI"));
    await requests(before + 1);
    await box.sendKeys("fix: my own words");
    provider.answer(200, provider.reply("feat: the generated words"));
    const offer = await waitUntil("the offered message", () =>
      js(`const r = document.querySelector('[aria-label="Generated commit message"]'); return r && r.textContent`), 15_000);
    assert.match(offer, /feat: the generated words/);
    assert.equal(await summary(), "fix: my own words");
    assert.ok(await js(`return window.__toasts.includes("Your summary was kept; the generated message is shown below it")`));
    assert.ok(await clickButton("Use generated message"));
    await waitUntil("the generated message in the summary", async () => (await summary()) === "feat: the generated words", 5_000);
  });

  test("a provider error that quotes the key shows it masked", async () => {
    const cases = [
      [401, `invalid api key Bearer ${KEY}`, "AI API error 401 Unauthorized: invalid api key Bearer [redacted]"],
      [500, { error: { message: `upstream refused ${KEY}`, key: KEY } }, `AI API error 500 Internal Server Error: {"error":{"message":"upstream refused [redacted]","key":"[redacted]"}}`],
      // Wrapped across lines, or its first and last characters alone.
      [401, `invalid api key\n${KEY.slice(0, 15)}\n${KEY.slice(15)}`, "AI API error 401 Unauthorized: invalid api key\n[redacted]"],
      [401, `key ${KEY.slice(0, 12)}...${KEY.slice(-12)} rejected`, "AI API error 401 Unauthorized: key [redacted]...[redacted] rejected"],
    ];
    for (const [status, body, shown] of cases) {
      await js(`const b = [...document.querySelectorAll('[role="alert"] button')].find((x) => x.textContent === "Dismiss"); if (b) b.click();`);
      const before = provider.received.length;
      assert.ok(await clickButton("Generate with AI"));
      await requests(before + 1);
      assert.equal(provider.received.at(-1).authorization, `Bearer ${KEY}`);
      provider.answer(status, body);
      const banner = await waitUntil("the error banner", () => js(`const e = document.querySelector('[data-testid="error-banner-text"]'); return e && e.textContent`), 15_000);
      assert.ok(!banner.includes(KEY), banner);
      assert.equal(banner, shown);
    }
  });
});
