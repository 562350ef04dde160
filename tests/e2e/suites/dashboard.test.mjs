// Radazaru, the Clone dialog and the Repos dashboard in the real window against a
// fake GitHub on loopback and a local bare repository: notifications marked read
// and opened, a failed "My repos" load after Trending, a repository found by search
// and opened outside, cloned shallow into a temporary folder, and shown on the
// dashboard with its ahead/behind counts; a clone stopped by Cancel leaves nothing.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeSettings } from "../lib/app.mjs";
import { FakeGitHub } from "../fakes/github.mjs";
import { page, recordingOpener, screenshot } from "../fakes/window.mjs";

const gitEnv = {
  ...process.env,
  GIT_CONFIG_NOSYSTEM: "1",
  GIT_CONFIG_GLOBAL: "/dev/null",
  GIT_AUTHOR_NAME: "Ada",
  GIT_AUTHOR_EMAIL: "ada@example.invalid",
  GIT_COMMITTER_NAME: "Ada",
  GIT_COMMITTER_EMAIL: "ada@example.invalid",
};
/**
 * A screenshot of the window. The engine answers a screenshot at its next paint, so
 * a barely visible pixel keeps changing while it is taken.
 */
async function shot(app, name) {
  await app.driver.executeScript(
    `const el = document.createElement("div");
     el.id = "e2e-repaint";
     el.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;opacity:0.01;pointer-events:none";
     document.body.appendChild(el);
     let n = 0;
     window.__e2eRepaint = setInterval(() => { el.style.opacity = n++ % 2 ? "0.01" : "0.02"; }, 50);`,
  );
  try {
    await screenshot(app, name);
  } finally {
    await app.driver.executeScript(`clearInterval(window.__e2eRepaint); document.getElementById("e2e-repaint")?.remove();`);
  }
}

const gitIn = (dir) => (...args) => execFileSync("git", args, { cwd: dir, env: gitEnv, encoding: "utf8" }).trim();

/** A bare repository with a few commits, and a working copy that pushes to it. */
function makeUpstream(base) {
  const bare = join(base, "widget.git");
  const work = join(base, "upstream-work");
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", bare], { env: gitEnv });
  execFileSync("git", ["init", "-q", "-b", "main", work], { env: gitEnv });
  const git = gitIn(work);
  for (let i = 1; i <= 3; i++) {
    writeFileSync(join(work, "count.txt"), `${i}\n`);
    git("add", "count.txt");
    git("commit", "-q", "-m", `Count to ${i}`);
  }
  git("remote", "add", "origin", bare);
  git("push", "-q", "origin", "main");
  return { bare, url: `file://${bare}`, git };
}

/** A bare repository whose checkout runs the "slow" filter, which waits until the clone is stopped. */
function makeSlowUpstream(base) {
  const bare = join(base, "slow.git");
  const work = join(base, "slow-work");
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", bare], { env: gitEnv });
  execFileSync("git", ["init", "-q", "-b", "main", work], { env: gitEnv });
  const git = gitIn(work);
  writeFileSync(join(work, ".gitattributes"), "*.bin filter=slow\n");
  writeFileSync(join(work, "big.bin"), "data\n");
  git("add", ".");
  git("commit", "-q", "-m", "A filtered file");
  git("remote", "add", "origin", bare);
  git("push", "-q", "origin", "main");
  return `file://${bare}`;
}

/** The fake GitHub with notifications, repository search and the user's repositories. */
class RadazaruGitHub extends FakeGitHub {
  constructor(cloneUrl) {
    super();
    this.cloneUrl = cloneUrl;
    /** When set, {status, body}: what /user/repos answers instead of the user's repositories. */
    this.myReposReply = null;
    this.threads = [
      { id: "101", title: "Crash on start", type: "Issue", unread: true },
      { id: "102", title: "Widget 2.0 released", type: "Release", unread: true },
      { id: "103", title: "Old discussion", type: "Discussion", unread: false },
    ];
  }

  repoItem() {
    return {
      full_name: "octo/widget",
      html_url: `${this.webBase}/octo/widget`,
      description: "A widget for tests",
      stargazers_count: 1234,
      forks_count: 56,
      language: "TypeScript",
      owner: { login: "octo", avatar_url: "" },
      clone_url: this.cloneUrl,
      private: false,
      updated_at: "2026-12-16T10:00:00Z",
    };
  }

  notification(t) {
    return {
      id: t.id,
      unread: t.unread,
      reason: "subscribed",
      updated_at: "2026-12-16T09:00:00Z",
      subject: { title: t.title, url: `${this.apiBase}/repos/octo/widget/issues/${t.id}`, type: t.type },
      repository: { full_name: "octo/widget", html_url: `${this.webBase}/octo/widget`, owner: { login: "octo", avatar_url: "" } },
    };
  }

  handle(req, res, body) {
    const url = new URL(req.url, "http://127.0.0.1");
    const send = (status, value) => {
      this.requests.push({ method: req.method, path: url.pathname, query: url.search, body });
      const text = value === undefined ? "" : JSON.stringify(value);
      res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text) });
      res.end(text);
    };
    if (req.method === "GET" && url.pathname === "/api/notifications") {
      const all = url.searchParams.get("all") === "true";
      return send(200, this.threads.filter((t) => all || t.unread).map((t) => this.notification(t)));
    }
    const thread = /^\/api\/notifications\/threads\/(\d+)$/.exec(url.pathname);
    if (req.method === "PATCH" && thread) {
      const t = this.threads.find((x) => x.id === thread[1]);
      if (t) t.unread = false;
      return send(205);
    }
    if (req.method === "GET" && url.pathname === "/api/search/repositories") {
      const q = url.searchParams.get("q") ?? "";
      // Trending asks for the repositories created since a date.
      const hot = { ...this.repoItem(), full_name: "hot/trend", html_url: `${this.webBase}/hot/trend`, description: "Trending this week" };
      const items = q.includes("widget") ? [this.repoItem()] : q.startsWith("created:>") ? [hot] : [];
      return send(200, { total_count: items.length, incomplete_results: false, items });
    }
    if (req.method === "GET" && url.pathname === "/api/user/repos") {
      if (this.myReposReply) return send(this.myReposReply.status, this.myReposReply.body);
      return send(200, [this.repoItem()]);
    }
    return super.handle(req, res, body);
  }
}

describe("Radazaru, cloning and the Repos dashboard", { timeout: 240_000 }, () => {
  let app;
  let fake;
  let opener;
  let p;
  let base;
  let upstream;
  let clonePath;
  let filterStarted;
  const sidebar = '[aria-label="Repositories sidebar"]';
  const radazaru = 'section[aria-label="Radazaru"]';
  const dialog = '[aria-label="Clone a repository"]';

  before(async () => {
    base = mkdtempSync(join(tmpdir(), "dravelo-e2e-dashboard-"));
    upstream = makeUpstream(base);
    clonePath = join(base, "clones", "widget");
    fake = await new RadazaruGitHub(upstream.url).start();
    const home = makeHome();
    Object.assign(home.env, fake.env(), gitEnv);
    // The checkout of a *.bin file says that it started, then waits (a large-file download, say).
    filterStarted = join(base, "filter-started");
    Object.assign(home.env, {
      GIT_CONFIG_COUNT: "1",
      GIT_CONFIG_KEY_0: "filter.slow.smudge",
      GIT_CONFIG_VALUE_0: `: > '${filterStarted}'; sleep 120; cat`,
    });
    opener = recordingOpener(home);
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    p = page(app);
    await waitUntil("the sign-in button", () => p.click("Sign in to GitHub", sidebar), 15_000);
    await waitUntil("the signed-in login", async () => (await p.text(sidebar))?.includes("@octocat"), 20_000);
  });

  after(async () => {
    await app?.quit();
    await fake?.stop();
    if (base) rmSync(base, { recursive: true, force: true });
  });

  test("lists notifications and marks one read, lowering the bell count", async () => {
    await waitUntil("the unread count", async () => (await p.text('[data-testid="unread-badge"]')) === "2", 15_000);
    assert.ok(await p.click("Radazaru", "header"));
    await waitUntil("the Notifications tab", () => p.click("Notifications", radazaru), 5_000);
    const rows = await waitUntil("the notifications", async () => {
      const t = await p.text('ul[aria-label="Notifications"]');
      return t && t.includes("Old discussion") ? t : null;
    }, 15_000);
    assert.match(rows, /● Crash on start/);
    assert.match(rows, /octo\/widget · subscribed ·/);
    assert.doesNotMatch(rows, /● Old discussion/);
    await shot(app, "radazaru-notifications");
    assert.ok(await p.click("Mark read", '[data-notification="101"]'));
    await waitUntil("the read request", () => fake.requestsTo("PATCH", "/api/notifications/threads/101").length === 1, 10_000);
    await waitUntil("the bell to count one", async () => (await p.text('[data-testid="unread-badge"]')) === "1", 10_000);
    const after = await p.text('[data-notification="101"]');
    assert.ok(!after.includes("●") && !after.includes("Mark read"), after);

    // Opening the other unread one marks it read and the bell counts it at once.
    assert.ok(await p.js(`const b = document.querySelector('[data-notification="102"] button'); b.click(); return true`));
    await waitUntil("the read request", () => fake.requestsTo("PATCH", "/api/notifications/threads/102").length === 1, 10_000);
    await waitUntil("the bell to count none", async () => (await p.text('[data-testid="unread-badge"]')) === null, 10_000);
    assert.doesNotMatch(await p.text('[data-notification="102"]'), /●/);
  });

  test("a failed My repos load shows GitHub's message and never Trending's list", async () => {
    assert.ok(await p.click("Trending", radazaru));
    await waitUntil("the trending list", () => p.text('[data-repo="hot/trend"]'), 15_000);

    fake.myReposReply = {
      status: 403,
      body: { message: "API rate limit exceeded for user ID 1.", documentation_url: "https://docs.github.com/rest/overview/rate-limits-for-the-rest-api" },
    };
    assert.ok(await p.click("My repos", radazaru));
    const error = await waitUntil("the error", () => p.text('[data-testid="radazaru-error"]'), 15_000);
    assert.equal(error, "GitHub my repos error: 403 Forbidden: API rate limit exceeded for user ID 1.");
    assert.equal(await p.js(`return document.querySelectorAll('${radazaru} [data-repo]').length`), 0);
    await shot(app, "radazaru-my-repos-refused");

    // An answer that is not a list of repositories fails the same way.
    fake.myReposReply = { status: 200, body: { items: [] } };
    assert.ok(await p.click("Trending", radazaru));
    await waitUntil("the trending list", () => p.text('[data-repo="hot/trend"]'), 15_000);
    assert.ok(await p.click("My repos", radazaru));
    await waitUntil("the decode error", async () => (await p.text('[data-testid="radazaru-error"]')) === "error decoding response body", 15_000);
    assert.equal(await p.js(`return document.querySelectorAll('${radazaru} [data-repo]').length`), 0);

    fake.myReposReply = null;
    await waitUntil("Refresh", () => p.click("Refresh", radazaru), 5_000);
    await waitUntil("the user's repositories", () => p.text('[data-repo="octo/widget"]'), 15_000);
    assert.equal(await p.text('[data-testid="radazaru-error"]'), null);
    assert.equal(await p.js(`return document.querySelectorAll('${radazaru} [data-repo]').length`), 1);
  });

  test("finds a repository by search and opens it outside", async () => {
    assert.ok(await p.click("Explore", radazaru));
    await waitUntil("the search field", () => p.fill(`${radazaru} input[type="search"]`, "widget in:name"), 10_000);
    await waitUntil("Search", () => p.click("Search", radazaru), 10_000);
    const row = await waitUntil("the result", async () => {
      const t = await p.text('[data-repo="octo/widget"]');
      return t ?? null;
    }, 15_000);
    assert.match(row, /A widget for tests/);
    assert.match(row, /★ 1234 · forks 56 · TypeScript/);
    const [search] = fake.requestsTo("GET", "/api/search/repositories").slice(-1);
    assert.equal(new URLSearchParams(search.query).get("q"), "widget in:name");
    await shot(app, "radazaru-explore");
    assert.ok(await p.click("Open", '[data-repo="octo/widget"]'));
    await waitUntil("the page opened outside", () => opener.opened().includes(`${fake.webBase}/octo/widget`), 10_000);
  });

  test("clones the found repository shallow into a temporary folder and lists it in the sidebar", async () => {
    assert.ok(await p.click("Clone", sidebar));
    await waitUntil("the Clone dialog", async () => (await p.dialogTitle()) === "Clone a repository", 5_000);
    assert.ok(await p.fill(`${dialog} input:not([type])`, upstream.url));
    assert.ok(await p.fill(`${dialog} #clone-local-path`, clonePath));
    await p.js(`[...document.querySelectorAll('${dialog} label')].find((l) => l.textContent.startsWith("Shallow clone")).querySelector("input").click()`);
    await waitUntil("the depth field", async () => (await p.js(`return document.querySelector('${dialog} input[type="number"]')?.value ?? null`)) === "1", 5_000);
    await shot(app, "clone-dialog");
    assert.ok(await p.click("Clone", dialog));
    await waitUntil("the dialog to close", async () => (await p.dialogTitle()) === null, 30_000);
    await waitUntil("the clone in the sidebar", () => p.js(`return !!document.querySelector('${sidebar} button[title="' + arguments[0] + '"]')`, clonePath), 10_000);
    const clone = gitIn(clonePath);
    assert.equal(clone("rev-parse", "--is-shallow-repository"), "true");
    assert.equal(clone("rev-list", "--count", "HEAD"), "1");
    assert.equal(clone("remote", "get-url", "origin"), upstream.url);
  });

  test("the dashboard shows the clone with its ahead/behind counts and commits", async () => {
    // One new commit upstream and one local commit not pushed yet.
    writeFileSync(join(base, "upstream-work", "count.txt"), "4\n");
    upstream.git("commit", "-q", "-am", "Count to 4");
    upstream.git("push", "-q", "origin", "main");
    const clone = gitIn(clonePath);
    writeFileSync(join(clonePath, "local.txt"), "mine\n");
    clone("add", "local.txt");
    clone("commit", "-q", "-m", "Local change");

    assert.ok(await p.click("Workspace", "header"));
    await waitUntil("the Dashboard tab", () => p.click("Dashboard", "header"), 5_000);
    const card = `[data-repo-card="${clonePath}"]`;
    // Showing the dashboard refreshes every repository: fetch, then the counts.
    const badges = await waitUntil("the counts", async () => {
      const t = await p.text(`${card} [data-testid="card-badges"]`);
      return t && t.includes("↑1") && t.includes("↓1") && !t.includes("Updating…") ? t : null;
    }, 30_000);
    assert.match(badges, /Just now/);
    assert.equal(await p.js(`return document.querySelector('${card} [data-badge="behind"]').className.includes("text-danger")`), true);
    await p.js(`document.querySelector('${card} button[aria-label="Expand"]').click()`);
    const lists = await waitUntil("the commit lists", async () => {
      const t = await p.text(card);
      return t && t.includes("Local change") && t.includes("Count to 4") ? t : null;
    }, 15_000);
    assert.match(lists, /Ada · /);
    await shot(app, "dashboard-card");
    assert.ok(await p.click("Branch", card));
    const facts = await p.text(card);
    assert.match(facts, /Upstream\s*origin\/main/);
    assert.match(facts, /Sync\s*↑1 ↓1/);
  });

  test("a clone address from a command line that reads as an option never reaches Git", async () => {
    const r = app.secondStart(["--clone=--upload-pack=touch pwned"]);
    assert.equal(r.status, 0, r.stderr);
    await waitUntil("the Clone dialog", async () => (await p.dialogTitle()) === "Clone a repository", 10_000);
    assert.equal(await p.js(`return document.querySelector('${dialog} input:not([type])').value`), "--upload-pack=touch pwned");
    const target = join(base, "clones", "evil");
    assert.ok(await p.fill(`${dialog} #clone-local-path`, target));
    assert.ok(await p.click("Clone", dialog));
    await waitUntil("the refusal", async () => (await p.text('[data-testid="error-banner-text"]')) === "Invalid repository URL", 10_000);
    assert.equal(await p.dialogTitle(), "Clone a repository");
    assert.equal(existsSync(target), false);
    assert.equal(existsSync(join(base, "clones", "pwned")), false);
    assert.ok(await p.click("Cancel", dialog));
  });

  test("Cancel while cloning stops the clone: no folder is left and nothing is added", async () => {
    const slowUrl = makeSlowUpstream(base);
    const target = join(base, "clones", "slow");
    assert.ok(await p.click("Clone", sidebar));
    await waitUntil("the Clone dialog", async () => (await p.dialogTitle()) === "Clone a repository", 5_000);
    // The sample address is only a placeholder: nothing to clone until one is typed.
    assert.equal(await p.js(`return document.querySelector('${dialog} input:not([type])').value`), "");
    assert.ok(await p.fill(`${dialog} input:not([type])`, slowUrl));
    assert.ok(await p.fill(`${dialog} #clone-local-path`, target));
    assert.ok(await p.click("Clone", dialog));
    await waitUntil("the checkout under way", () => existsSync(filterStarted), 30_000);
    assert.ok(await p.click("Cancel", dialog));
    await waitUntil("the dialog to close", async () => (await p.dialogTitle()) === null, 5_000);
    await waitUntil(
      "the stopped clone's answer",
      async () => (await p.text('[data-testid="error-banner-text"]')) === "The clone was stopped; nothing of it was left behind.",
      30_000,
    );
    assert.equal(existsSync(target), false);
    assert.equal(await p.js(`return !!document.querySelector('${sidebar} button[title="' + arguments[0] + '"]')`, target), false);
  });
});
