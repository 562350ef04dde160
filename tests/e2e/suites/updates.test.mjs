// Updates and plug-ins in the real window. A release server on loopback offers an
// update signed with a key made here: a tampered package is refused and leaves the
// program folder as it was; the genuine one replaces it. A plug-in of the catalog is
// installed from the panel after its confirmation and its command runs under Bun.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash, generateKeyPairSync, randomBytes, sign } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, chmodSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, ROOT, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

// A minisign key pair and signer, as the release script signs packages.
function makeSigner() {
  const { publicKey, privateKey } = generateKeyPairSync("ed25519");
  const pk = Buffer.from(publicKey.export({ format: "jwk" }).x, "base64url");
  const id = randomBytes(8);
  const pubFile = `untrusted comment: minisign public key\n${Buffer.concat([Buffer.from("Ed"), id, pk]).toString("base64")}\n`;
  return {
    pubkey: Buffer.from(pubFile).toString("base64"),
    signature(data) {
      const hash = createHash("blake2b512").update(data).digest();
      const sig = sign(null, hash, privateKey);
      const trusted = "timestamp:1800000000\tfile:dravelo-9.9.9-linux-x86_64.tar.gz\thashed";
      const global = sign(null, Buffer.concat([sig, Buffer.from(trusted)]), privateKey);
      const text =
        "untrusted comment: signature from minisign secret key\n" +
        `${Buffer.concat([Buffer.from("ED"), id, sig]).toString("base64")}\n` +
        `trusted comment: ${trusted}\n${global.toString("base64")}\n`;
      return Buffer.from(text).toString("base64");
    },
  };
}

function makeArchive(base) {
  const tree = join(base, "release");
  mkdirSync(join(tree, "resources"), { recursive: true });
  writeFileSync(join(tree, "dravelo-desktop"), "#!/bin/sh\necho 9.9.9\n");
  chmodSync(join(tree, "dravelo-desktop"), 0o755);
  writeFileSync(join(tree, "resources", "version.txt"), "9.9.9");
  const archive = join(base, "release.tar.gz");
  execFileSync("tar", ["-czf", archive, "-C", tree, "."]);
  return readFileSync(archive);
}

function startReleaseServer(routes) {
  return new Promise((resolve) => {
    const server = createServer((req, res) => {
      const body = routes[req.url]?.();
      if (!body) {
        res.writeHead(404).end();
        return;
      }
      res.writeHead(200, { "Content-Length": body.length });
      res.end(body);
    });
    server.listen(0, "127.0.0.1", () => resolve(server));
  });
}

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-plugin-"));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  const git = (...args) => execFileSync("git", args, { cwd: dir, env });
  git("init", "-q", "-b", "main");
  writeFileSync(join(dir, "a.txt"), "TODO: one\n");
  git("add", "a.txt");
  git("-c", "user.name=Ada", "-c", "user.email=ada@example.invalid", "commit", "-q", "-m", "first");
  return dir;
}

describe("updates and plug-ins in the window", () => {
  let app;
  let server;
  let work;
  let repo;
  let tampered = true;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label, scope = "document") =>
    js(
      `const s = ${scope}; if (!s) return false;
       const b = [...s.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
    );
  const updateDialog = `document.querySelector('[role="dialog"][aria-label="Software update"]')`;
  const updateText = () => js(`const d = ${updateDialog}; return d ? d.textContent : ""`);

  before(async () => {
    work = mkdtempSync(join(tmpdir(), "dravelo-e2e-updates-"));
    const program = join(work, "program");
    mkdirSync(join(program, "resources"), { recursive: true });
    writeFileSync(join(program, "dravelo-desktop"), "old program");
    writeFileSync(join(program, "resources", "version.txt"), "0.1.0");
    const signer = makeSigner();
    const archive = makeArchive(work);
    const broken = Buffer.from(archive);
    broken[Math.floor(broken.length / 2)] ^= 0x01;
    let base = "";
    server = await startReleaseServer({
      "/latest.json": () =>
        Buffer.from(
          JSON.stringify({
            version: "9.9.9",
            notes: "Signed test release",
            pub_date: "2026-12-01T10:00:00Z",
            platforms: { "linux-x86_64": { url: `${base}/pkg.tar.gz`, signature: signer.signature(archive) } },
          }),
        ),
      "/pkg.tar.gz": () => (tampered ? broken : archive),
    });
    base = `http://127.0.0.1:${server.address().port}`;
    const config = join(work, "updater.json");
    writeFileSync(config, JSON.stringify({ endpoint: `${base}/latest.json`, pubkey: signer.pubkey, installDir: program }));

    repo = makeRepo();
    const home = makeHome();
    home.env.DRAVELO_TEST_UPDATER_CONFIG = config;
    const bun = join(ROOT, "tools/bun/node_modules/@oven/bun-linux-x64-baseline");
    if (existsSync(join(bun, "bin/bun"))) home.env.BUN_INSTALL = bun;
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  after(async () => {
    await app?.quit();
    server?.close();
    if (work) rmSync(work, { recursive: true, force: true });
    if (repo) rmSync(repo, { recursive: true, force: true });
  });

  test("an offered update is refused when tampered and installed when its signature holds", async () => {
    const program = join(work, "program");
    assert.ok(await clickButton("⚙ Settings"));
    await waitUntil("the General tab's update button", () => clickButton("Check for updates"), 10_000);
    await waitUntil("the offered version", async () => (await updateText()).includes("Version 9.9.9 is available"), 15_000);
    assert.match(await updateText(), /Signed test release/);

    assert.ok(await clickButton("Install update", updateDialog));
    await waitUntil("the refusal", async () => (await updateText()).includes("failed its signature check"), 20_000);
    assert.equal(readFileSync(join(program, "dravelo-desktop"), "utf8"), "old program");
    assert.equal(readFileSync(join(program, "resources", "version.txt"), "utf8"), "0.1.0");

    tampered = false;
    assert.ok(await clickButton("Retry", updateDialog));
    await waitUntil("the offer again", () => clickButton("Install update", updateDialog), 15_000);
    await waitUntil(
      "the installed phase",
      async () => (await updateText()).includes("Update installed. Restart Dravelo to finish applying it."),
      20_000,
    );
    assert.equal(readFileSync(join(program, "resources", "version.txt"), "utf8"), "9.9.9");
    assert.match(readFileSync(join(program, "dravelo-desktop"), "utf8"), /echo 9\.9\.9/);
    assert.ok(await clickButton("Close", updateDialog));
    assert.ok(await clickButton("Close", `document.querySelector('[role="dialog"][aria-label="Settings"]')`));
  });

  test("a plug-in is installed from the panel after confirming and its command runs", async () => {
    await app.openRepo(repo, 15_000);
    assert.ok(await clickButton("Plugins", 'document.querySelector("header")'));
    const row = `document.querySelector('[data-plugin="repo-stats"]')`;
    await waitUntil("the catalog entry", () => clickButton("Install", row), 15_000);
    const confirm = `document.querySelector('[role="dialog"][aria-label="Install plugin"]')`;
    assert.match(await js(`return ${confirm}.textContent`), /It asks for: repo:read\./);
    assert.ok(await clickButton("Install", confirm));
    await waitUntil("the command button", () => clickButton("Repository summary", row), 30_000);
    const toast = await waitUntil(
      "the plug-in's answer",
      () => js(`const t = [...document.querySelectorAll('[role="status"]')].map((x) => x.textContent).find((x) => /commit/.test(x)); return t || null`),
      60_000,
    );
    assert.match(toast, /^1 commit on main by 1 author; 1 tracked file$/);
  });
});
