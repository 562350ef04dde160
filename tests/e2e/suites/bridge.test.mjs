// The page <-> host bridge in the real window: invocation, rejections as
// plain strings, the shell allow-list, events, and that a slow command does
// not hold up the page or other commands.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, copyFileSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, BINARY, waitUntil } from "../lib/app.mjs";

// Multi-byte characters, a surrogate pair, NUL and other control characters,
// repeated in a run of an odd number of bytes so that each of them lands on
// every byte offset of the buffers the text is copied through. Each answer
// differs; all are asked at once and must each come back to its caller.
async function askLargeAnswers(app) {
  const unit = 'é€😀\u0000\u0001\u001f\u007f\u2028\\"\n\r\tabcd';
  assert.equal(Buffer.byteLength(unit) % 2, 1);
  return app.driver.executeScript(
    `
    const unit = arguments[0];
    const asks = [];
    for (let k = 0; k < 6; k++) {
      const value = { patch: String(k) + unit.repeat(20011 + k * 997), isBinary: false, n: k };
      asks.push(window.__DRAVELO__.invoke("test_echo", { value }).then(
        (v) => v.patch === value.patch && v.n === k && v.isBinary === false && Object.keys(v).length === 3,
        (e) => "rejected: " + e));
    }
    // An answer that is large without any long string, and one large
    // string alone.
    const rows = Array.from({ length: 20000 }, (_, i) => ({ i, name: "row " + i + " é" }));
    asks.push(window.__DRAVELO__.invoke("test_echo", { value: rows }).then(
      (v) => JSON.stringify(v) === JSON.stringify(rows), (e) => "rejected: " + e));
    const alone = "😀".repeat(50000);
    asks.push(window.__DRAVELO__.invoke("test_echo", { value: alone }).then((v) => v === alone, (e) => "rejected: " + e));
    return Promise.all(asks);
  `,
    unit,
  );
}

describe("bridge", { timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
  });

  test("the presence flag is set and the bridge object is frozen", async () => {
    const r = await app.driver.executeScript(
      "return [window.__DRAVELO_SHELL__, Object.isFrozen(window.__DRAVELO__), typeof window.__DRAVELO__.invoke, location.origin]",
    );
    assert.deepEqual(r, [true, true, "function", "dravelo-ui://app"]);
  });

  test("a command resolves with its JSON value", async () => {
    const value = { text: 'quote " é \u2028 end', list: [1, 2.5, null, true], nested: { a: [] } };
    assert.deepEqual(await app.invoke("test_echo", { value }), { ok: true, value });
  });

  test("large answers and failures keep every character", async () => {
    // Past the size where the host sends pure-ASCII JSON: accents, a line
    // separator, an emoji (a surrogate pair) and quotes must all come back.
    const line = 'déjà vu — naïve \u2028 "q" \\ 😀 end\n';
    const text = await app.driver.executeScript("return arguments[0].repeat(6000)", line);
    const r = await app.driver.executeScript(
      `const value = {
         patch: arguments[0],
         isBinary: false,
         // Several long values in one answer, and short text shaped like the
         // marker that stands in for a long value while it travels.
         more: [arguments[0] + "2", "\u0000dravelo-part:0", { last: "3" + arguments[0] }],
       };
       // The host writes object keys sorted.
       const canon = (x) => JSON.stringify(x, (k, v) =>
         v && typeof v === "object" && !Array.isArray(v) ? Object.fromEntries(Object.entries(v).sort()) : v);
       const same = (a, b) => canon(a) === canon(b);
       return Promise.all([
         window.__DRAVELO__.invoke("test_echo", { value }).then((v) => same(v, value)),
         window.__DRAVELO__.invoke("test_fail", { message: arguments[0] }).then(() => "resolved", (e) => e === arguments[0]),
       ]);`,
      text,
    );
    assert.ok(text.length > 128 * 1024);
    assert.deepEqual(r, [true, true]);
  });

  test("large answers come back whole, several at once", async () => {
    const before = (await app.invoke("test_shared_answers")).value.sent;
    assert.deepEqual(await askLargeAnswers(app), Array(8).fill(true));
    // The seven with a long string went through the web process extension,
    // not the engine's reply.
    assert.ok((await app.invoke("test_shared_answers")).value.sent >= before + 7);
  });

  test("a large diff reaches the page exactly as Git wrote it", async () => {
    // Patches of several sizes, long ASCII stretches between lines that
    // carry accents, a euro sign, an emoji, control characters, a line
    // separator, quotes and backslashes; one file has them on every line.
    const repo = mkdtempSync(join(tmpdir(), "dravelo-bridge-diff-"));
    try {
      const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
      const git = (...args) => execFileSync("git", args, { cwd: repo, env, maxBuffer: 1 << 30 });
      git("init", "-q", "-b", "main");
      git("config", "user.name", "Test");
      git("config", "user.email", "test@example.com");
      const odd = 'é € 😀 \u0001\u001f\u007f \u2028 "q" \\ \t end';
      const text = (lines, every, version) =>
        Array.from({ length: lines }, (_, i) => `line ${i} ${version}${i % every === 0 ? " " + odd.slice(0, 1 + (i % odd.length)) : ""}\n`).join("");
      const files = { "small.txt": [3000, 37], "mixed.txt": [40000, 41], "dense.txt": [6000, 1], "huge.txt": [90000, 53] };
      for (const [name, [lines, every]] of Object.entries(files)) writeFileSync(join(repo, name), text(lines, every, "before"));
      git("add", ".");
      git("commit", "-q", "-m", "base");
      for (const [name, [lines, every]] of Object.entries(files)) writeFileSync(join(repo, name), text(lines, every, "after"));
      const names = Object.keys(files);
      const got = await app.driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         Promise.all(arguments[1].map((file) =>
           window.__DRAVELO__.invoke("git_diff", { path: arguments[0], file, kind: "unstaged" })
             .then((v) => ({ patch: v.patch, isBinary: v.isBinary, truncated: v.truncated ?? null }), (e) => ({ error: String(e) }))))
           .then(done);`,
        repo,
        names,
      );
      names.forEach((name, k) => {
        const want = git("diff", "--", name).toString("utf8");
        const answer = got[k];
        assert.equal(answer.error, undefined, name);
        assert.equal(answer.isBinary, false, name);
        if (name === "huge.txt") {
          // Past the bound the page gets the first part, cut where a hunk begins.
          assert.ok(answer.truncated, name);
          assert.ok(answer.patch.length > 1_000_000 && want.startsWith(answer.patch), name);
        } else {
          assert.equal(answer.truncated, null, name);
          assert.ok(answer.patch === want, `${name}: ${answer.patch.length} characters, Git wrote ${want.length}`);
        }
      });
    } finally {
      rmSync(repo, { recursive: true, force: true });
    }
  });

  test("failures reject with the exact error text as a plain string", async () => {
    const cases = [
      ["test_fail", { message: "Path must not contain .. segments" }, "Path must not contain .. segments"],
      ["no_such_command", {}, "Command no_such_command not found"],
      ["shell.window_minimize", {}, "Shell command shell.window_minimize is not allowed"],
      ["shell.global_shortcut_register_all", {}, "Shell command shell.global_shortcut_register_all is not allowed"],
      ["shell.window_set_title", { title: "x" }, "Shell command shell.window_set_title is not allowed"],
    ];
    for (const [name, args, text] of cases) {
      assert.deepEqual(await app.invoke(name, args), { ok: false, error: text, type: "string" }, name);
    }
    const bad = await app.invoke("test_sleep", { ms: "soon" });
    assert.equal(bad.type, "string");
    assert.match(bad.error, /^invalid args `ms` for command `test_sleep`: /);
  });

  test("deeply nested arguments are refused and the host answers on", async () => {
    // Just past the host's bound (the message object is one level), far past
    // it, and far past what the engine passes on; a cycle never ends.
    const replies = await app.driver.executeScript(`
      const nested = (levels) => {
        let deep = [];
        for (let i = 1; i < levels; i++) deep = [deep];
        return deep;
      };
      const cycle = { list: [] };
      cycle.list.push(cycle);
      const ask = (args) => window.__DRAVELO__.invoke("app_get_theme", args).then(() => "resolved", (e) => e);
      return Promise.all([nested(127), nested(128), nested(1000), nested(100000), cycle].map(ask));
    `);
    const refusal = "JSON is nested deeper than 128 levels";
    assert.deepEqual(replies, ["resolved", refusal, refusal, refusal, refusal]);
    // Past the bridge, the host refuses it itself.
    const direct = await app.driver.executeScript(`
      let deep = [];
      for (let i = 1; i < 1000; i++) deep = [deep];
      return window.webkit.messageHandlers.dravelo.postMessage({ id: 0, name: "app_get_theme", args: deep });
    `);
    assert.deepEqual(JSON.parse(direct), { ok: false, error: refusal });
    assert.equal((await app.invoke("app_get_theme")).ok, true);
  });

  test("the host refuses shell commands outside the table even past the bridge", async () => {
    const reply = await app.driver.executeScript(
      "return window.webkit.messageHandlers.dravelo.postMessage({ id: 0, name: 'shell.window_minimize', args: {} })",
    );
    assert.deepEqual(JSON.parse(reply), { ok: false, error: "Shell command shell.window_minimize is not allowed" });
  });

  test("the shell's own commands answer", async () => {
    assert.deepEqual(await app.invoke("shell.app_name"), { ok: true, value: "Dravelo Desktop" });
    const version = await app.invoke("shell.app_version");
    assert.match(version.value, /^\d+\.\d+\.\d+$/);
    assert.deepEqual(await app.invoke("shell.window_is_maximized"), { ok: true, value: false });
    assert.deepEqual(await app.invoke("shell.notification_is_permission_granted"), { ok: true, value: true });
    const file = await app.invoke("shell.opener_open_url", { url: "file:///etc/passwd" });
    assert.deepEqual(file, { ok: false, error: "Not allowed to open URL: file:///etc/passwd", type: "string" });
  });

  test("an event reaches a listener and stops after unsubscribing", async () => {
    await app.driver.executeScript(`
      window.__seen = [];
      return window.__DRAVELO__.listen("e2e-ping", (p) => window.__seen.push(p)).then((off) => { window.__off = off; });
    `);
    assert.deepEqual(await app.invoke("test_emit", { event: "e2e-ping", payload: { n: 1 } }), { ok: true, value: null });
    await waitUntil("the event", () => app.driver.executeScript("return window.__seen.length === 1"), 5_000);
    await app.driver.executeScript("return window.__off()");
    await app.invoke("test_emit", { event: "e2e-ping", payload: { n: 2 } });
    // A later event on another name proves delivery went on meanwhile.
    await app.driver.executeScript(`
      window.__marker = false;
      return window.__DRAVELO__.listen("e2e-marker", () => { window.__marker = true; });
    `);
    await app.invoke("test_emit", { event: "e2e-marker", payload: null });
    await waitUntil("the marker event", () => app.driver.executeScript("return window.__marker"), 5_000);
    assert.deepEqual(await app.driver.executeScript("return window.__seen"), [{ n: 1 }]);
  });

  test("an event name with a forbidden character is refused and nothing is sent", async () => {
    const r = await app.invoke("test_emit", { event: "bad name!", payload: 1 });
    assert.equal(r.ok, false);
    assert.equal(r.type, "string");
    assert.match(r.error, /^Event name must include only/);
  });

  test("a slow command freezes neither the page nor other commands", async () => {
    const r = await app.driver.executeScript(`
      const t0 = performance.now();
      let frames = 0;
      let sleeping = true;
      const tick = () => { frames++; if (sleeping) requestAnimationFrame(tick); };
      requestAnimationFrame(tick);
      const slow = window.__DRAVELO__.invoke("test_sleep", { ms: 1500 }).then(() => performance.now() - t0);
      const fast = window.__DRAVELO__.invoke("test_echo", { value: "quick" }).then(() => performance.now() - t0);
      return Promise.all([slow, fast]).then(([slowMs, fastMs]) => { sleeping = false; return { slowMs, fastMs, frames }; });
    `);
    assert.ok(r.fastMs < r.slowMs, `echo answered at ${r.fastMs} ms, the sleep at ${r.slowMs} ms`);
    assert.ok(r.slowMs >= 1500);
    assert.ok(r.frames > 10, `only ${r.frames} frames were drawn while the command slept`);
  });

  test("a page outside the application reaches no command", async () => {
    await app.driver.get("about:blank");
    const r = await app.driver.executeScript(`
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dravelo;
      if (!channel) return { bridge: typeof window.__DRAVELO__, reply: null };
      return channel.postMessage({ id: 1, name: "test_echo", args: { value: 1 } })
        .then((text) => ({ bridge: typeof window.__DRAVELO__, reply: JSON.parse(text) }));
    `);
    assert.equal(r.bridge, "undefined");
    if (r.reply !== null) {
      assert.deepEqual(r.reply, { ok: false, error: "Commands are accepted only from the application's own pages" });
    }
    await app.driver.get("dravelo-ui://app/index.html");
    await app.waitForBridge();
  });

  test("the window does not navigate away from the application", async () => {
    await app.driver.executeScript("location.href = 'https://example.invalid/'");
    await app.driver.executeScript("return new Promise((r) => setTimeout(r, 200))");
    const url = await app.driver.getCurrentUrl();
    assert.match(url, /^dravelo-ui:\/\/app\//);
    const handles = await app.driver.getAllWindowHandles();
    await app.driver.executeScript("window.open('https://example.invalid/', '_blank')");
    assert.equal((await app.driver.getAllWindowHandles()).length, handles.length);
  });
});

// A program without its web process extension beside it (copied on its own)
// answers the same through the engine's message reply.
describe("bridge without the web process extension", { timeout: 120_000 }, () => {
  let app;
  let folder;
  before(async () => {
    folder = mkdtempSync(join(tmpdir(), "dravelo-alone-"));
    const binary = join(folder, "dravelo-desktop");
    copyFileSync(BINARY, binary);
    chmodSync(binary, 0o755);
    app = await App.start({ binary });
  });
  after(async () => {
    await app?.quit();
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  test("large answers come back whole", async () => {
    assert.deepEqual(await askLargeAnswers(app), Array(8).fill(true));
    assert.deepEqual((await app.invoke("test_shared_answers")).value, { sent: 0 });
  });
});
