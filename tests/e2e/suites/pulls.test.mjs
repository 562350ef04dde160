// Pull requests and branches in the real window against a fake GitHub on loopback:
// device-flow sign-in with the client id from the data folder's .env, the
// repository's pull requests (one by a deleted account), creating one with a
// reviewer and a label, and cleaning up merged branches with the safe delete.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { FakeGitHub } from "../fakes/github.mjs";
import { makeGitHubRepo, page, recordingOpener, screenshot, signInFresh, signOutQuietly } from "../fakes/window.mjs";

describe("pull requests and branches against the fake GitHub", () => {
  let app;
  let fake;
  let repo;
  let opener;
  let p;

  before(async () => {
    fake = await new FakeGitHub().start();
    fake.addPull({ title: "Existing change", head: "topic" });
    // GitHub sends a null author for a pull request whose account was deleted.
    fake.addPull({ title: "Change by a deleted account", head: "orphan", user: null });
    repo = makeGitHubRepo(fake.owner, fake.repo);
    // A merged branch, and one whose upstream is gone while it holds work of its own.
    repo.git("branch", "old-topic");
    repo.git("checkout", "-q", "-b", "gone-work");
    writeFileSync(join(repo.dir, "work.txt"), "unpushed\n");
    repo.git("add", "work.txt");
    repo.git("commit", "-q", "-m", "Unpushed work");
    repo.git("config", "branch.gone-work.remote", "origin");
    repo.git("config", "branch.gone-work.merge", "refs/heads/gone-work");
    repo.git("checkout", "-q", "main");
    repo.git("checkout", "-q", "-b", "feature");
    writeFileSync(join(repo.dir, "feature.txt"), "new\n");
    repo.git("add", "feature.txt");
    repo.git("commit", "-q", "-m", "Add feature");

    const home = makeHome();
    // The client id comes from the one file a release build reads it from besides
    // the environment: ".env" in the data folder.
    const { GITHUB_CLIENT_ID: clientId, ...endpoints } = fake.env();
    Object.assign(home.env, endpoints);
    for (const name of ["GITHUB_CLIENT_ID", "DRAVELO_GITHUB_CLIENT_ID", "KORVA_GITHUB_CLIENT_ID"]) delete home.env[name];
    opener = recordingOpener(home);
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeFileSync(join(home.appData, ".env"), `# GitHub OAuth app\nGITHUB_CLIENT_ID=${clientId}\n`);
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    p = page(app);
  });

  after(async () => {
    await signOutQuietly(app);
    await app?.quit();
    await fake?.stop();
    if (repo) rmSync(repo.dir, { recursive: true, force: true });
  });

  test("shows GitHub's own text when it refuses the device flow", async () => {
    await waitUntil("the repository list", () => p.js(
      `return !!document.querySelector('[aria-label="Repositories sidebar"] button[title="' + arguments[0] + '"]')`, repo.dir), 15_000);
    if (await p.click("Sign out", '[aria-label="Repositories sidebar"]')) {
      await waitUntil("the sign-out", async () => !(await p.text('[aria-label="Repositories sidebar"]'))?.includes("@octocat"), 10_000);
    }
    fake.deviceStartError = {
      status: 400,
      body: { error: "device_flow_disabled", error_description: "Device Flow must be explicitly enabled for this App", error_uri: `${fake.webBase}/docs` },
    };
    try {
      await waitUntil("the sign-in button", () => p.click("Sign in to GitHub", '[aria-label="Repositories sidebar"]'), 15_000);
      const text = await waitUntil("the refusal", () => p.text('[data-testid="error-banner-text"]'), 10_000);
      assert.equal(text, "GitHub device auth failed: device_flow_disabled \u2014 Device Flow must be explicitly enabled for this App");
    } finally {
      fake.deviceStartError = null;
    }
    assert.ok(await p.click("Dismiss", '[role="alert"]'));
  });

  test("signs in through the device flow", async () => {
    assert.equal(await signInFresh(app, repo.dir, { waitUntil }), "WDJB-MJHT");
    assert.equal(await p.dialogTitle(), null);
    const [start] = fake.requestsTo("POST", "/login/device/code");
    assert.equal(start.body.scope, "repo read:user notifications");
    assert.equal(start.body.client_id, fake.env().GITHUB_CLIENT_ID);
    assert.ok(fake.requestsTo("POST", "/login/oauth/access_token").length >= 2, "polled until authorised");
    await waitUntil("the verification page opened outside", () => opener.opened().includes(`${fake.webBase}/login/device`), 5_000);
  });

  test("lists the repository's pull requests", async () => {
    await app.openRepo(repo.dir, 10_000);
    await waitUntil("the Changes tab", () => p.click("Changes", "header"), 5_000);
    const panel = await waitUntil("the listed pull requests", async () => {
      const t = await p.text('section[aria-label="Pull Requests"]');
      return t && t.includes("#1 Existing change") && t.includes("#2 Change by a deleted account") ? t : null;
    }, 15_000);
    assert.match(panel, /#1 Existing changeby octocat/);
    assert.doesNotMatch(panel, /deleted accountby/);
  });

  test("creates a pull request with a reviewer and a label", async () => {
    assert.ok(await p.click("New PR", 'section[aria-label="Pull Requests"]'));
    await waitUntil("the labels", () => p.click("bug", '[aria-label="Labels"]'), 10_000);
    assert.equal(await p.js(`return document.querySelector('[aria-label="Create pull request"] select').value`), "feature");
    await p.fill('[aria-label="Create pull request"] input[placeholder="Summary of your changes"]', "Add the feature");
    await p.fill('[aria-label="Create pull request"] textarea', "Adds feature.txt.");
    await p.fill('[aria-label="Create pull request"] input[placeholder="Comma-separated GitHub usernames"]', "hubot, monalisa");
    await screenshot(app, "pulls-create-dialog");
    await waitUntil("Create PR", () => p.click("Create PR", '[aria-label="Create pull request"]'), 5_000);

    await waitUntil("the labels request", () => fake.requestsTo("POST", "/api/repos/octo/app/issues/3/labels").length === 1, 15_000);
    const [created] = fake.requestsTo("POST", "/api/repos/octo/app/pulls");
    assert.deepEqual(created.body, { title: "Add the feature", body: "Adds feature.txt.", head: "feature", base: "main", draft: false });
    assert.equal(created.authorization, `Bearer ${fake.token}`);
    assert.deepEqual(fake.requestsTo("POST", "/api/repos/octo/app/pulls/3/requested_reviewers")[0].body, { reviewers: ["hubot", "monalisa"] });
    assert.deepEqual(fake.requestsTo("POST", "/api/repos/octo/app/issues/3/labels")[0].body, { labels: ["bug"] });
    await waitUntil("the dialog to close", async () => (await p.dialogTitle()) === null, 10_000);
    await waitUntil("the new pull request opened", async () => (await p.text("header"))?.includes("Pull request"), 10_000);
  });

  test("cleans up merged branches with the safe delete and asks before forcing the rest", async () => {
    await waitUntil("the Changes tab", () => p.click("Changes", "header"), 5_000);
    await waitUntil("the clean-up scan", () => p.click("Clean up branches…", 'section[aria-label="Branches"]'), 10_000);
    await waitUntil("both candidates", async () => {
      const t = await p.text('[aria-label="Branch cleanup"]');
      return t && t.includes("old-topic") && t.includes("gone-work");
    }, 10_000);
    assert.ok(await p.click("Delete selected (2)", '[aria-label="Branch cleanup"]'));
    assert.equal(await waitUntil("the confirmation", () => p.dialogTitle(), 5_000), "Delete selected branches?");
    assert.ok(await p.click("Delete", '[role="dialog"]'));
    assert.equal(
      await waitUntil("the second question", async () => ((await p.dialogTitle()) === "Force delete unmerged branches?" ? "yes" : null), 10_000),
      "yes",
    );
    assert.match(await p.text('[role="dialog"]'), /safe delete: gone-work\./);
    await screenshot(app, "pulls-force-delete-question");
    assert.ok(await p.click("Cancel", '[role="dialog"]'));
    const branches = repo.git("branch", "--format=%(refname:short)").split("\n").filter(Boolean).sort();
    assert.deepEqual(branches, ["feature", "gone-work", "main"]);
    await waitUntil("the branch list to follow", async () => !(await p.text('section[aria-label="Branches"] ul'))?.includes("old-topic"), 5_000);
  });

  test("a start with the stored sign-in opens the repository without waiting for GitHub to name the user", async () => {
    await app.quit();
    let release;
    const asked = fake.requestsTo("GET", "/api/user").length;
    fake.userGate = new Promise((resolve) => (release = resolve));
    try {
      // The quit took the data folder with it: the repository is listed again, as a
      // user's list keeps it (a folder not listed would be asked about first).
      writeSettings(app.home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
      writeRepos(app.home, [repo.dir]);
      app = await App.start({ home: app.home, args: [`--open-local=${repo.dir}`] });
      p = page(app);
      await waitUntil("the History tab", () => p.click("History", "header"), 10_000);
      await waitUntil("the commit rows", () => p.js(`return document.querySelectorAll('[aria-label="Commits"] [data-sha]').length > 0`), 15_000);
      await waitUntil("the login asked for", () => fake.requestsTo("GET", "/api/user").length > asked, 10_000);
      assert.doesNotMatch((await p.text('[aria-label="Repositories sidebar"]')) ?? "", /@octocat/);
    } finally {
      fake.userGate = null;
      release();
    }
    await waitUntil("the signed-in login", async () => (await p.text('[aria-label="Repositories sidebar"]'))?.includes("@octocat"), 15_000);
  });
});
