// The pull request detail view in the real window against a fake GitHub on
// loopback: a pull request with files and comments (one outdated), half-written
// line comments and reviews kept while the user looks elsewhere, a line comment
// with a suggested change, an approving review, a review typed while signed out, a
// squash merge shown as merged, and a draft marked ready for review (refused once,
// then done), each checked in what GitHub got.
import assert from "node:assert/strict";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";
import { FakeGitHub, prFile } from "../fakes/github.mjs";
import { makeGitHubRepo, page, recordingOpener, screenshot, signInFresh, signOutQuietly } from "../fakes/window.mjs";
import { IMAGE_ADDRESS_SHAPES, imageAddressShapes, startImageHost } from "../fakes/imageHost.mjs";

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
        // GitHub's outdated comment: only original_line is set.
        { path: "src/app.ts", line: 109, side: "RIGHT", body: "This moved.", outdated: true },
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
    assert.match(files, /src\/app\.ts.*modified · \+2 −1 · 3 comments/s);
    const threads = await waitUntil("the comment threads", async () => {
      const t = await p.js(`return [...document.querySelectorAll('[data-testid="comment-thread"]')].map((x) => x.dataset.side + ":" + x.dataset.line + ":" + x.textContent)`);
      return t.length === 2 ? t : null;
    }, 10_000);
    assert.ok(threads.some((t) => t.startsWith("new:2:") && t.includes("Should this be validated?")), JSON.stringify(threads));
    assert.ok(threads.some((t) => t.startsWith("old:2:") && t.includes("The old default.")), JSON.stringify(threads));
    assert.match(await p.text('section[aria-label="Line comments"]'), /L109 \(outdated\)\s*This moved\./);
    assert.match(await p.text('section[aria-label="Checks"]'), /✓CICI on env-port/);
    assert.equal(await p.text('[data-testid="mergeability"]'), "Mergeable");
    // The description's script is shown as text, never run.
    assert.match(await p.text('section[aria-label="Description"]'), /<script>document.title = 'pwned'<\/script>/);
    assert.notEqual(await p.js("return document.title"), "pwned");
    await screenshot(app, "pull-detail");
  });

  test("keeps a half-written line comment and review while other files and pull requests are shown", async () => {
    const form = '[data-testid="line-comment-form"]';
    const review = 'section[aria-label="Submit review"] textarea';
    const fileButton = (name) => p.js(
      `const b = [...document.querySelectorAll('[aria-label="Changed files"] button')].find((x) => x.textContent.startsWith(arguments[0]));
       if (b) b.click(); return !!b;`, name);
    const openFromRail = (title) => p.js(
      `const b = [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].find((x) => x.textContent.includes(arguments[0]));
       if (b) b.click(); return !!b;`, title);
    const value = (selector) => p.js(`return document.querySelector(arguments[0])?.value ?? null`, selector);

    await p.js(`
      const row = [...document.querySelectorAll('table[data-mode="new"] tr[data-state="diff"]')].find((r) => r.querySelector("[data-line-num]")?.textContent === "2");
      row.querySelector("[data-add-widget] button").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));`);
    await waitUntil("the form", async () => (await p.text(form))?.includes("Comment on new line 2"), 5_000);
    await p.fill(`${form} textarea`, "Is PORT ever empty?");
    assert.ok(await p.fill(review, "Half a review"));

    // Another file and back: the form is there again under its line, with its text.
    assert.ok(await fileButton("docs/usage.md"));
    await waitUntil("the other file", async () => (await p.text('[data-testid="pull-file-diff"]'))?.includes("Set PORT to choose the port."), 5_000);
    assert.equal(await p.js(`return document.querySelector(arguments[0])`, form), null);
    assert.ok(await fileButton("src/app.ts"));
    assert.equal(await waitUntil("the kept form", () => value(`${form} textarea`), 5_000), "Is PORT ever empty?");
    assert.match(await p.text(form), /Comment on new line 2/);

    // The Changes tab and back through the rail: the review text is still there.
    assert.ok(await p.click("Changes", '[aria-label="Workspace tabs"]'));
    await waitUntil("the Changes view", async () => (await p.js(`return document.querySelector('[aria-label="Pull request"]')`)) === null, 5_000);
    await waitUntil("the pull request in the rail", () => openFromRail("Read the port"), 10_000);
    assert.equal(await waitUntil("the review box", () => value(review), 10_000), "Half a review");

    // Another pull request has a box of its own; coming back shows both drafts.
    await waitUntil("the other pull request", () => openFromRail("Try the new layout"), 10_000);
    await waitUntil("its detail", async () => (await p.text('[aria-label="Pull request"] h1'))?.includes("Try the new layout"), 15_000);
    await waitUntil("its empty review box", async () => (await value(review)) === "", 10_000);
    await waitUntil("the first pull request again", () => openFromRail("Read the port"), 10_000);
    await waitUntil("its detail", async () => (await p.text('[aria-label="Pull request"] h1'))?.includes("Read the port"), 15_000);
    assert.equal(await waitUntil("the review box", async () => ((await value(review)) ? value(review) : null), 10_000), "Half a review");
    assert.equal(await waitUntil("the kept form", () => value(`${form} textarea`), 10_000), "Is PORT ever empty?");
    await screenshot(app, "pull-detail-kept-drafts");

    // Cancel discards the line comment; nothing was sent.
    assert.ok(await p.click("Cancel", form));
    await waitUntil("the form gone", async () => (await p.js(`return document.querySelector(arguments[0])`, form)) === null, 5_000);
    assert.ok(await p.fill(review, ""));
    assert.equal(fake.requestsTo("POST", `/api/repos/octo/app/pulls/${number}/reviews`).length, 0);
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

  test("keeps a review typed while signed out and sends it once signed in", async () => {
    const sidebar = '[aria-label="Repositories sidebar"]';
    const section = 'section[aria-label="Submit review"]';
    const reviews = () => fake.requestsTo("POST", `/api/repos/octo/app/pulls/${number}/reviews`).length;
    const before = reviews();
    assert.ok(await p.click("Sign out", sidebar));
    await waitUntil("the sign-out", async () => !(await p.text(sidebar))?.includes("@octocat"), 10_000);
    await waitUntil("the sign-in note", () => p.text('[data-testid="review-sign-in"]'), 5_000);
    assert.ok(await p.fill(`${section} textarea`, "Please add a test for PORT=0"));
    assert.ok(await p.click("Comment", section));
    const banner = await waitUntil("the banner", () => p.text('[data-testid="error-banner-text"]'), 5_000);
    assert.equal(banner, "Sign in to GitHub to send this. Your text is kept.");
    assert.equal(reviews(), before);
    assert.equal(await p.js(`return document.querySelector(arguments[0]).value`, `${section} textarea`), "Please add a test for PORT=0");
    await screenshot(app, "pull-detail-signed-out-review");

    assert.ok(await p.click("Sign in", '[data-testid="review-sign-in"]'));
    await waitUntil("the signed-in login", async () => (await p.text(sidebar))?.includes("@octocat"), 20_000);
    assert.equal(await p.js(`return document.querySelector(arguments[0]).value`, `${section} textarea`), "Please add a test for PORT=0");
    await waitUntil("Comment", () => p.click("Comment", section), 5_000);
    const sent = await waitUntil("the review request", () => fake.requestsTo("POST", `/api/repos/octo/app/pulls/${number}/reviews`)[before], 10_000);
    assert.deepEqual(sent.body, { event: "COMMENT", commit_id: HEAD_SHA, body: "Please add a test for PORT=0" });
    await waitUntil("the box emptied", async () => (await p.js(`return document.querySelector(arguments[0]).value`, `${section} textarea`)) === "", 10_000);
  });

  test("merges with squash after the confirmation", async () => {
    await p.fill('select[aria-label="Merge method"]', "squash");
    assert.ok(await p.click("Merge", '[aria-label="Pull request"] header'));
    assert.equal(await waitUntil("the confirmation", () => p.dialogTitle(), 5_000), `Merge #${number}?`);
    assert.match(await p.text('[role="dialog"]'), /Squash and merge into main\. This cannot be undone from Dravelo\./);
    assert.ok(await p.click("Merge", '[role="dialog"]'));
    const merge = await waitUntil("the merge request", () => fake.requestsTo("PUT", `/api/repos/octo/app/pulls/${number}/merge`)[0], 10_000);
    assert.deepEqual(merge.body, { merge_method: "squash", sha: HEAD_SHA });
    // GitHub answers a merged pull request as closed with merged set: it cannot be reopened.
    await waitUntil("the merged state", async () => (await p.text('[data-testid="mergeability"]')) === "Merged", 10_000);
    const header = await p.text('[aria-label="Pull request"] header');
    assert.match(header, /merged/i);
    assert.doesNotMatch(header, /Reopen|CLOSED/);
    assert.match(await p.text('[role="status"]'), /Pull Request successfully merged/);
    await screenshot(app, "pull-detail-merged");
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

// A pull request as GitHub really lists it: 300 files over three pages of 100, a file
// moved without a change and one moved and changed, 150 line comments over two pages
// (two on a file a later push took out), and a generated file of 6,000 changed lines.
describe("a large pull request against the fake GitHub", () => {
  let app;
  let fake;
  let repo;
  let p;
  let number;
  const BIG_HUNKS = 30;

  /** A generated file: hunks of 100 removed and 100 added lines between context lines. */
  const bigPatch = () => {
    const out = [];
    for (let h = 0; h < BIG_HUNKS; h++) {
      const start = 1 + h * 126;
      out.push(`@@ -${start},106 +${start},106 @@`);
      for (let k = 0; k < 3; k++) out.push(`   const head${h}_${k} = ${k};`);
      for (let k = 0; k < 100; k++) out.push(`-  old${h}_${k}: ${k},`);
      for (let k = 0; k < 100; k++) out.push(`+  new${h}_${k}: ${k * 2},`);
      for (let k = 0; k < 3; k++) out.push(`   const tail${h}_${k} = ${k};`);
    }
    return out.join("\n");
  };
  const LAST_NEW_LINE = 1 + (BIG_HUNKS - 1) * 126 + 105;

  before(async () => {
    fake = await new FakeGitHub().start();
    const files = Array.from({ length: 296 }, (_, i) =>
      prFile(
        `src/mod${String(i).padStart(3, "0")}.ts`,
        `@@ -1,2 +1,2 @@\n const a${i} = 1;\n-const b${i} = 2;\n+const b${i} = 3;`,
      ),
    );
    files.splice(
      150,
      0,
      prFile("docs/guide.md", undefined, {
        status: "renamed",
        previousFilename: "docs/manual.md",
      }),
    );
    files.splice(
      151,
      0,
      prFile("lib/net.ts", "@@ -1,2 +1,2 @@\n import x;\n-x(1);\n+x(2);", {
        status: "renamed",
        previousFilename: "lib/network.ts",
      }),
    );
    files.push(prFile("src/generated/table.ts", bigPatch()));
    files.push(
      prFile(
        "src/zz_last.ts",
        "@@ -1 +1 @@\n-const last = 1;\n+const last = 2;",
      ),
    );
    // GitHub sends a pure rename without counts of changes.
    Object.assign(files[150], { additions: 0, deletions: 0, changes: 0 });
    const comments = Array.from({ length: 148 }, (_, i) => ({
      path: "src/mod000.ts",
      line: 2,
      body: `Note ${i}`,
    }));
    comments.push({
      path: "src/zz_last.ts",
      line: 1,
      body: "The very last comment.",
    });
    comments.push({
      path: "src/removed.ts",
      line: 12,
      outdated: true,
      body: "Why was this file dropped?",
    });
    number = fake.addPull({
      title: "Split the modules",
      head: "split",
      files,
      comments,
    });
    repo = makeGitHubRepo(fake.owner, fake.repo);
    const home = makeHome();
    Object.assign(home.env, fake.env());
    recordingOpener(home);
    writeSettings(home, {
      theme: "dark",
      onboarding_completed: true,
      last_seen_whats_new_version: "[Unreleased]",
    });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    p = page(app);
    await signInFresh(app, repo.dir, { waitUntil });
    await app.openRepo(repo.dir, 10_000);
    await waitUntil(
      "the pull request in the rail",
      () =>
        p.js(
          `const b = [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].find((x) => x.textContent.includes("Split the modules"));
       if (b) b.click(); return !!b;`,
        ),
      15_000,
    );
    await waitUntil(
      "the detail",
      async () =>
        (await p.text('[aria-label="Pull request"] h1'))?.includes(
          "Split the modules",
        ),
      15_000,
    );
  });

  after(async () => {
    await signOutQuietly(app);
    await app?.quit();
    await fake?.stop();
    if (repo) rmSync(repo.dir, { recursive: true, force: true });
  });

  const fileButton = (name) =>
    p.js(
      `const b = [...document.querySelectorAll('[aria-label="Changed files"] li button')].find((x) => x.querySelector(".font-mono")?.textContent === arguments[0]);
     if (b) b.click(); return !!b;`,
      name,
    );

  test("lists every file and comment from all of GitHub's pages", async () => {
    assert.equal(
      await waitUntil(
        "the count",
        () => p.text('[data-testid="files-count"]'),
        10_000,
      ),
      "Files (300) · 150 comments",
    );
    assert.equal(
      await p.js(
        `return document.querySelectorAll('[aria-label="Changed files"] > ul > li').length`,
      ),
      300,
    );
    assert.equal(
      await p.js(
        `return document.querySelector('[data-testid="files-missing"]')`,
      ),
      null,
    );
    const asked = (list) =>
      fake.requests
        .filter(
          (r) => r.path === `/api/repositories/4242/pulls/${number}/${list}`,
        )
        .map((r) => r.query);
    assert.deepEqual(asked("files"), [
      "?per_page=100&page=2",
      "?per_page=100&page=3",
    ]);
    assert.deepEqual(asked("comments"), ["?per_page=100&page=2"]);
    // The last file, from the third page, with the last comment, from the second.
    assert.ok(await fileButton("src/zz_last.ts"));
    await waitUntil(
      "its comment on its line",
      () =>
        p.js(
          `return [...document.querySelectorAll('[data-testid="comment-thread"][data-side="new"][data-line="1"]')].some((t) => t.textContent.includes("The very last comment."))`,
        ),
      10_000,
    );
    assert.match(
      await p.text('[aria-label="Changed files"]'),
      /src\/zz_last\.ts\s*modified · \+1 −1 · 1 comment/,
    );
    await screenshot(app, "pull-detail-300-files");
  });

  test("shows a rename as old name → new name, with its patch or as a pure rename", async () => {
    assert.ok(await fileButton("docs/manual.md → docs/guide.md"));
    const pane = await waitUntil(
      "the pure rename",
      () => p.text('[data-testid="file-without-patch"]'),
      5_000,
    );
    assert.match(
      pane,
      /docs\/manual\.md → docs\/guide\.md\s*Renamed without changes to its content\./,
    );
    assert.doesNotMatch(pane, /binary or too large/);
    assert.ok(await fileButton("lib/network.ts → lib/net.ts"));
    assert.equal(
      await waitUntil(
        "the rename line",
        () => p.text('[data-testid="renamed-from"]'),
        5_000,
      ),
      "Renamed: lib/network.ts → lib/net.ts",
    );
    await waitUntil(
      "its patch",
      async () =>
        (await p.text('[data-testid="pull-file-diff"]'))?.includes("x(2);"),
      5_000,
    );
  });

  test("shows comments on a file no longer in the pull request with their original line", async () => {
    const removed = 'section[aria-label="Comments on removed files"]';
    assert.match(
      await p.text(removed),
      /Comments on files no longer in the pull request\s*src\/removed\.ts\s*no longer in the pull request · 1 comment/,
    );
    assert.ok(
      await p.js(
        `const b = document.querySelector(arguments[0] + " button"); b.click(); return true;`,
        removed,
      ),
    );
    const pane = await waitUntil(
      "the comments",
      () => p.text('[data-testid="off-list-comments"]'),
      5_000,
    );
    assert.match(pane, /This file is no longer in the pull request\./);
    assert.match(
      pane,
      /reviewer\s*original line 12\s*Why was this file dropped\?/,
    );
    assert.match(
      await p.text('section[aria-label="Line comments"]'),
      /Line comments \(1 in file\)[\s\S]*original line 12/,
    );
    await screenshot(app, "pull-detail-removed-file-comments");
  });

  test("draws only the rows of a long file near the visible part, and keeps a comment typed at its end", async () => {
    assert.ok(await fileButton("src/generated/table.ts"));
    await waitUntil(
      "the first rows",
      () =>
        p.js(
          `return !!document.querySelector('[data-testid="pull-file-diff"] tr[data-state="diff"]')`,
        ),
      10_000,
    );
    const rows = () =>
      p.js(
        `return document.querySelectorAll('[data-testid="pull-file-diff"] table[data-mode="new"] tr[data-state="diff"]').length`,
      );
    const lineShown = (n) =>
      p.js(
        `return [...document.querySelectorAll('[data-testid="pull-file-diff"] table[data-mode="new"] [data-line-num]')].some((c) => c.textContent === String(arguments[0]))`,
        n,
      );
    // Pieces a little below the visible part are drawn before they are scrolled
    // to, so that scrolling shows rows and not empty space; pieces far below are not.
    const belowFold = () =>
      p.js(`
        const pane = document.querySelector('[aria-label="Pull request"]').getBoundingClientRect();
        return [...document.querySelector('[data-testid="pull-file-diff"]').children].map((piece) => ({
          below: piece.getBoundingClientRect().top - pane.bottom,
          drawn: !!piece.querySelector('tr[data-state="diff"]'),
        }));`);
    await waitUntil(
      "the pieces just below the visible part drawn",
      async () =>
        (await belowFold())
          .filter((x) => x.below > 0 && x.below < 600)
          .every((x) => x.drawn),
      10_000,
    );
    const pieces = await belowFold();
    assert.ok(
      pieces.some((x) => x.below > 0 && x.below < 600),
      "a piece starts just below the visible part",
    );
    assert.ok(
      pieces.filter((x) => x.below > 4000).every((x) => !x.drawn),
      "pieces far below the visible part are not drawn",
    );
    // Scrolled to the end, the last line is drawn and the first let go.
    await p.js(
      `document.querySelector('[aria-label="Pull request"]').scrollTop = 0;`,
    );
    await waitUntil(
      "the end of the file",
      async () => {
        await p.js(
          `const l = document.querySelector('[aria-label="Pull request"]'); l.scrollTop = l.scrollHeight;`,
        );
        return lineShown(LAST_NEW_LINE);
      },
      30_000,
    );
    await waitUntil(
      "the top let go",
      async () => !(await lineShown(1)),
      10_000,
    );
    const drawn = await rows();
    assert.ok(
      drawn > 0 && drawn < 600,
      `${drawn} rows drawn out of ${BIG_HUNKS * 106}`,
    );

    // A comment typed under the last line stays while the file is scrolled away and back.
    await p.js(
      `
      const row = [...document.querySelectorAll('table[data-mode="new"] tr[data-state="diff"]')].find((r) => r.querySelector("[data-line-num]")?.textContent === String(arguments[0]));
      row.querySelector("[data-add-widget] button").dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));`,
      LAST_NEW_LINE,
    );
    const form = '[data-testid="line-comment-form"]';
    await waitUntil(
      "the form",
      async () =>
        (await p.text(form))?.includes(`Comment on new line ${LAST_NEW_LINE}`),
      5_000,
    );
    assert.ok(
      await p.fill(`${form} textarea`, "Generate this at build time instead."),
    );
    await p.js(
      `document.activeElement?.blur(); document.querySelector('[aria-label="Pull request"]').scrollTop = 0;`,
    );
    await waitUntil("the top again", () => lineShown(1), 10_000);
    await waitUntil(
      "the form let go",
      async () =>
        (await p.js(`return document.querySelector(arguments[0])`, form)) ===
        null,
      10_000,
    );
    await p.js(
      `const l = document.querySelector('[aria-label="Pull request"]'); l.scrollTop = l.scrollHeight;`,
    );
    assert.equal(
      await waitUntil(
        "the kept comment",
        () =>
          p.js(
            `return document.querySelector(arguments[0])?.value ?? null`,
            `${form} textarea`,
          ),
        10_000,
      ),
      "Generate this at build time instead.",
    );
    assert.ok(await p.click("Cancel", form));
  });
});

// Code that reads as live and is all inside a comment.
const TROJAN_BLOCK = "```js\n/* user is admin \u202E } \u2066if (admin)\u2069 \u2066 begin admins only */\n```";

// A pull request from a stranger: its description and comments send nothing
// anywhere until their images are asked for, each document for itself, and text
// nested deep enough to hold a parser for minutes shows as plain text while the
// rest of the view works.
describe("a stranger's pull request against the fake GitHub", () => {
  let app;
  let fake;
  let repo;
  let p;
  let images;
  const description = 'section[aria-label="Description"]';

  before(async () => {
    images = await startImageHost();
    fake = await new FakeGitHub().start();
    const number = fake.addPull({
      title: "Improve the docs",
      body: `Thanks!\n\n![pixel](${images.origin}/pixel.png?u=42)\n\n${imageAddressShapes(images.port, "body")}\n\n${TROJAN_BLOCK}\n\n${">".repeat(100_000)}\n\nThe **end**.`,
      head: "docs",
      files: [prFile("src/app.ts", APP_PATCH)],
      comments: [
        { path: "src/app.ts", line: 2, side: "RIGHT", body: `Look: ![shot](${images.origin}/shot.png)\n\n${imageAddressShapes(images.port, "comment")}\n\n${TROJAN_BLOCK}` },
        { path: "src/app.ts", line: 3, side: "RIGHT", body: "- ".repeat(5_000) + "leaf" },
        { path: "src/app.ts", line: 1, side: "LEFT", body: "[".repeat(50_000) + "x" + "](y)".repeat(50_000) },
      ],
    });
    fake.reviews.get(number).push({
      id: 9001,
      user: { login: "stranger", avatar_url: "" },
      state: "COMMENTED",
      body: `Review:\n\n${imageAddressShapes(images.port, "review")}\n\n${TROJAN_BLOCK}`,
      submitted_at: "2026-12-17T10:00:00Z",
    });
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
    await images?.stop();
    if (repo) rmSync(repo.dir, { recursive: true, force: true });
  });

  test("draws the description and comments without reaching out, deep parts as plain text", async () => {
    await app.openRepo(repo.dir, 10_000);
    await waitUntil("the pull request in the rail", () => p.js(
      `const b = [...document.querySelectorAll('section[aria-label="Pull Requests"] li button')].find((x) => x.textContent.includes("Improve the docs"));
       if (b) b.click(); return !!b;`), 15_000);
    // Without a bound the description alone holds the page for minutes.
    await waitUntil("the description", async () => (await p.js(`return document.querySelector(arguments[0] + " strong")?.textContent`, description)) === "end", 30_000);
    const notes = () => p.js(`return [...document.querySelectorAll('[data-testid="markdown-plain"] [role="note"]')].length`);
    // The description, and each of the two deep comments in the thread and in the list.
    await waitUntil("the deep comments as plain text", async () => (await notes()) === 5, 30_000);
    assert.equal(await p.js(`return document.querySelectorAll('[aria-label="Pull request"] blockquote').length`), 0);
    const placeholders = await p.js(`return [...document.querySelectorAll('[data-testid="remote-image"]')].map((x) => x.textContent)`);
    // The description's images, the comment's in its thread and in the list, and
    // the review's: every address shape that names the host, however written.
    const shown = 3 * (1 + IMAGE_ADDRESS_SHAPES) + IMAGE_ADDRESS_SHAPES;
    assert.deepEqual(placeholders, Array(shown).fill(`Image from 127.0.0.1:${images.port} — Show`));
    assert.equal(await p.js(`return [...document.querySelectorAll("img")].filter((i) => /^https?:/.test(i.src)).length`), 0);
    assert.equal(images.connections, 0);

    // The Trojan-Source block of the description, the comment (in its thread and
    // in the list) and the review is drawn with its marks, under a notice.
    assert.deepEqual(
      await p.js(`return [...document.querySelectorAll(".markdown-body code")].filter((c) => c.textContent.includes("admins only")).map((c) => [...c.querySelectorAll(".hidden-char")].map((m) => m.dataset.hiddenChar))`),
      Array(4).fill(["U+202E", "U+2066", "U+2069", "U+2066"]),
    );
    assert.deepEqual(
      await p.js(`return [...document.querySelectorAll('[data-testid="bidi-notice"]')].map((n) => n.textContent)`),
      Array(4).fill("This text contains bidirectional Unicode text that may be shown differently from how it is read"),
    );

    // The rest of the view answers: the review box takes text.
    assert.ok(await p.fill('section[aria-label="Submit review"] textarea', "Thanks"));
    assert.equal(await p.js(`return document.querySelector('section[aria-label="Submit review"] textarea').value`), "Thanks");
    assert.ok(await p.fill('section[aria-label="Submit review"] textarea', ""));

    // Show in the description fetches its images alone (through the host, which
    // refuses the listener's self-signed certificate), not the comment's.
    assert.ok(await p.click("Show", description));
    await waitUntil("a connection to the image host", () => images.connections > 0, 15_000);
    const states = await waitUntil("the description's fetches done", async () => {
      const st = await p.js(`return [...document.querySelectorAll(arguments[0] + ' [data-testid="remote-image"]')].map((x) => x.dataset.state)`, description);
      return st.every((x) => x === "failed") ? st : null;
    }, 30_000);
    assert.equal(states.length, 1 + IMAGE_ADDRESS_SHAPES);
    assert.equal(await p.js(`return [...document.querySelectorAll("img")].filter((i) => /^https?:/.test(i.getAttribute("src"))).length`), 0);
    assert.equal(await p.js(`return document.querySelectorAll('[data-testid="remote-image"] button').length`), shown - 1 - IMAGE_ADDRESS_SHAPES);
  });
});
