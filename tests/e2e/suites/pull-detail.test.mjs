// The pull request detail view in the real window against a fake GitHub on
// loopback: a pull request with files and comments, a line comment with a suggested
// change, an approving review, a squash merge, and a draft marked ready for review
// (refused once, then done), each checked in what GitHub got.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { FakeGitHub, prFile } from "../fakes/github.mjs";
import { makeGitHubRepo, page, recordingOpener, screenshot, signInFresh, signOutQuietly } from "../fakes/window.mjs";

const HEAD_SHA = "5eed5eed5eed5eed5eed5eed5eed5eed5eed5eed";
const APP_PATCH = [
  "@@ -1,6 +1,7 @@",
  " import { start } from './server';",
  "-const port = 3000;",
  "+const port = Number(process.env.PORT ?? 3000);",
  "+const host = '127.0.0.1';",
  " ",
  " start({",
  "   port,",
  " });",
].join("\n");

describe("pull request detail against the fake GitHub", () => {
  let app;
  let fake;
  let repo;
  let p;
  let number;
  let draftNumber;

  before(async () => {
    fake = await new FakeGitHub().start();
    number = fake.addPull({
      title: "Read the port from the environment",
      body: "Lets the **port** come from `PORT`.\n\n<script>document.title = 'pwned'</script>",
      head: "env-port",
      headSha: HEAD_SHA,
      files: [prFile("src/app.ts", APP_PATCH), prFile("docs/usage.md", "@@ -0,0 +1 @@\n+Set PORT to choose the port.", { status: "added" })],
      comments: [
        { path: "src/app.ts", line: 2, side: "RIGHT", body: "Should this be validated?" },
        { path: "src/app.ts", line: 2, side: "LEFT", body: "The old default." },
        { path: "docs/usage.md", line: 1, side: "RIGHT", body: "Nice." },
      ],
    });
    draftNumber = fake.addPull({ title: "Try the new layout", head: "layout", draft: true });
    fake.runs = [
      { id: 77, name: "CI", status: "completed", conclusion: "success", html_url: `${fake.webBase}/runs/77`, created_at: "2026-12-01T09:40:00Z", display_title: "CI on env-port", head_sha: HEAD_SHA, head_branch: "env-port" },
    ];
    repo = makeGitHubRepo(fake.owner, fake.repo);
    const home = makeHome();
    Object.assign(home.env, fake.env());
    recordingOpener(home);
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    p = page(app);
    await signInFresh(app, repo.dir, { waitUntil });
  });

  after(async () => {
    await signOutQuietly(app);
    await app?.quit();
    await fake?.stop();
    if (repo) rmSync(repo.dir, { recursive: true, force: true });
  });

  test("opens the pull request with its files, comments on their lines and its checks", async () => {
    await app.openRepo(repo.dir, 10_000);
    await waitUntil("the pull request in the rail", async () => {
      const opened = await p.js(
        `const b = [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].find((x) => x.textContent.includes("Read the port"));
         if (b) b.click(); return !!b;`);
      return opened;
    }, 15_000);
    await waitUntil("the detail", async () => (await p.text('[aria-label="Pull request"] h1'))?.includes("#1 Read the port from the environment"), 15_000);
    const files = await p.text('[aria-label="Changed files"]');
    assert.match(files, /Files \(2\)/);
    assert.match(files, /src\/app\.ts.*modified · \+2 −1 · 2 comments/s);
    const threads = await waitUntil("the comment threads", async () => {
      const t = await p.js(`return [...document.querySelectorAll('[data-testid="comment-thread"]')].map((x) => x.dataset.side + ":" + x.dataset.line + ":" + x.textContent)`);
      return t.length === 2 ? t : null;
    }, 10_000);
    assert.ok(threads.some((t) => t.startsWith("new:2:") && t.includes("Should this be validated?")), JSON.stringify(threads));
    assert.ok(threads.some((t) => t.startsWith("old:2:") && t.includes("The old default.")), JSON.stringify(threads));
    assert.match(await p.text('section[aria-label="Checks"]'), /✓CICI on env-port/);
    assert.equal(await p.text('[data-testid="mergeability"]'), "Mergeable");
    // The description's script is shown as text, never run.
    assert.match(await p.text('section[aria-label="Description"]'), /<script>document.title = 'pwned'<\/script>/);
    assert.notEqual(await p.js("return document.title"), "pwned");
    await screenshot(app, "pull-detail");
  });

  test("adds a line comment with a suggested change", async () => {
    await p.js(`
      const row = [...document.querySelectorAll('table[data-mode="new"] tr[data-state="diff"]')].find((r) => r.querySelector("[data-line-num]")?.textContent === "3");
      row.querySelector("[data-add-widget] button").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));`);
    await waitUntil("the form", async () => (await p.text('[data-testid="line-comment-form"]'))?.includes("Comment on new line 3"), 5_000);
    await p.fill('[data-testid="line-comment-form"] textarea', "Bind to loopback only in tests?");
    assert.ok(await p.click("Suggest change", '[data-testid="line-comment-form"]'));
    await screenshot(app, "pull-detail-line-comment");
    assert.ok(await p.click("Comment", '[data-testid="line-comment-form"]'));
    const review = await waitUntil("the review request", () => fake.requestsTo("POST", `/api/repos/octo/app/pulls/${number}/reviews`)[0], 10_000);
    const suggestion = "Bind to loopback only in tests?\n\n```suggestion\nconst host = '127.0.0.1';\n```";
    assert.deepEqual(review.body, {
      event: "COMMENT",
      commit_id: HEAD_SHA,
      body: suggestion,
      comments: [{ path: "src/app.ts", body: suggestion, line: 3, side: "RIGHT", subject_type: "line" }],
    });
    await waitUntil("the new thread on line 3", () => p.js(
      `return [...document.querySelectorAll('[data-testid="comment-thread"][data-side="new"][data-line="3"]')].some((t) => t.textContent.includes("Bind to loopback"))`), 10_000);
    assert.equal(await p.js(`return document.querySelector('[data-testid="line-comment-form"]')`), null);
  });

  test("submits an approving review", async () => {
    await p.fill('section[aria-label="Submit review"] textarea', "Looks good to me");
    assert.ok(await p.click("Approve", 'section[aria-label="Submit review"]'));
    await waitUntil("the approval", () => fake.requestsTo("POST", `/api/repos/octo/app/pulls/${number}/reviews`).length === 2, 10_000);
    const approval = fake.requestsTo("POST", `/api/repos/octo/app/pulls/${number}/reviews`)[1];
    assert.deepEqual(approval.body, { event: "APPROVE", commit_id: HEAD_SHA, body: "Looks good to me" });
    await waitUntil("the review listed", async () => (await p.text('section[aria-label="Reviews"]'))?.match(/octocat\s*Approved/), 10_000);
  });

  test("merges with squash after the confirmation", async () => {
    await p.fill('select[aria-label="Merge method"]', "squash");
    assert.ok(await p.click("Merge", '[aria-label="Pull request"] header'));
    assert.equal(await waitUntil("the confirmation", () => p.dialogTitle(), 5_000), `Merge #${number}?`);
    assert.match(await p.text('[role="dialog"]'), /Squash and merge into main\. This cannot be undone from Dravelo\./);
    assert.ok(await p.click("Merge", '[role="dialog"]'));
    const merge = await waitUntil("the merge request", () => fake.requestsTo("PUT", `/api/repos/octo/app/pulls/${number}/merge`)[0], 10_000);
    assert.deepEqual(merge.body, { merge_method: "squash", sha: HEAD_SHA });
    await waitUntil("the closed state", async () => (await p.text('[aria-label="Pull request"] header'))?.includes("Reopen"), 10_000);
    assert.match(await p.text('[role="status"]'), /Pull Request successfully merged/);
  });

  test("marks a draft ready for review through GraphQL, and shows GitHub's refusal", async () => {
    const header = '[aria-label="Pull request"] header';
    assert.ok(await p.click("← Back", header));
    await waitUntil("the draft in the rail", () => p.js(
      `const b = [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].find((x) => x.textContent.includes("Try the new layout"));
       if (b) b.click(); return !!b;`), 15_000);
    await waitUntil("the draft's detail", async () => (await p.text('[aria-label="Pull request"] h1'))?.includes(`#${draftNumber} Try the new layout`), 15_000);
    assert.match(await p.text(header), /draft/i);
    const readyOffered = () => p.js(
      `return [...document.querySelectorAll(arguments[0] + " button")].some((b) => b.textContent.trim() === "Ready for review" && !b.disabled)`, header);
    const markReady = async () => {
      await waitUntil("Ready for review", () => p.click("Ready for review", header), 10_000);
      assert.equal(await waitUntil("the confirmation", () => p.dialogTitle(), 5_000), `Mark #${draftNumber} ready for review?`);
      assert.ok(await p.click("Ready for review", '[role="dialog"]'));
    };

    // GitHub refuses: the refusal is shown and the pull request stays a draft.
    fake.graphqlError = { type: "FORBIDDEN", message: "Resource not accessible by integration" };
    await markReady();
    const refusal = await waitUntil("the refusal", () => p.text('[data-testid="error-banner-text"]'), 10_000);
    assert.match(refusal, /Update pull request failed: Resource not accessible by integration/);
    assert.equal(fake.pulls.get(draftNumber).draft, true);
    await waitUntil("still offered", readyOffered, 10_000);

    // GitHub accepts: the flag changes through the mutation, never a REST update.
    fake.graphqlError = null;
    await markReady();
    await waitUntil("the merge controls", () => p.js(`return !!document.querySelector('select[aria-label="Merge method"]')`), 10_000);
    assert.equal(fake.pulls.get(draftNumber).draft, false);
    assert.equal(await readyOffered(), false);
    assert.doesNotMatch(await p.text(header), /draft/i);
    const mutations = fake.requestsTo("POST", "/api/graphql");
    assert.equal(mutations.length, 2);
    assert.deepEqual(mutations[1].body.variables, { id: fake.nodeId(draftNumber) });
    assert.match(mutations[1].body.query, /markPullRequestReadyForReview/);
    assert.equal(fake.requestsTo("PATCH", `/api/repos/octo/app/pulls/${draftNumber}`).length, 0);
    assert.match(await p.text('[role="status"]'), new RegExp(`Marked PR #${draftNumber} ready for review`));
    await screenshot(app, "pull-detail-ready-for-review");
  });
});
