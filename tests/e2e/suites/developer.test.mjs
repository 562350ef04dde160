// The Developer tab and the CI run dialog in the real window against a fake `gh`
// placed first on PATH: a run is watched live (its output reaches the log while the
// watch still runs), ends with its exit line, and its failed jobs are re-run; the
// tab loads gh details and forks only after confirming; the diagnostics file holds
// no secret that gh printed.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const SECRET = "gho_e2eSecretToken0123456789abcdef";

const RUN_VIEW = {
  databaseId: 4242,
  status: "completed",
  conclusion: "failure",
  workflowName: "CI",
  displayTitle: "Fix the parser",
  url: "https://github.com/o/app/actions/runs/4242",
  jobs: [
    {
      name: "build",
      status: "completed",
      conclusion: "failure",
      startedAt: "2026-12-01T10:00:00Z",
      completedAt: "2026-12-01T10:01:15Z",
      url: "https://github.com/o/app/actions/runs/4242/job/1",
      steps: [
        { name: "test", number: 1, status: "completed", conclusion: "failure", startedAt: "2026-12-01T10:00:00Z", completedAt: "2026-12-01T10:01:10Z" },
        // A step's name that reads as "lint" alone.
        { name: "lint\u2800", number: 2, status: "completed", conclusion: "success", startedAt: "2026-12-01T10:01:10Z", completedAt: "2026-12-01T10:01:15Z" },
      ],
    },
  ],
};

// The fake logs every call, answers the commands the window uses, and streams a
// watch: two lines, then it waits for the release file before its last line.
function makeFakeGh(dir) {
  const script = `#!/bin/sh
printf '%s\\n' "$*" >> "${join(dir, "gh.log")}"
case "$1 $2" in
  "--version "*) echo "gh version 2.99.0 (2026-01-01)" ;;
  "auth status") echo "github.com" >&2; echo "  ✓ Logged in to github.com account ada (keyring)" >&2; echo "  - Token: ${SECRET}" >&2 ;;
  "config list") printf 'git_protocol=https\\neditor=vim\\n' ;;
  "config get") [ "$3" = "editor" ] && echo vim || exit 1 ;;
  "alias list") echo "co: pr checkout" ;;
  "run list") echo '[{"databaseId":4242,"status":"completed","conclusion":"failure","workflowName":"CI","createdAt":"2026-12-01T10:00:00Z","url":"https://github.com/o/app/actions/runs/4242"}]' ;;
  "run view") cat "${join(dir, "run-view.json")}" ;;
  "run rerun") echo "Requested rerun of run 4242" ;;
  "repo fork") echo "Created fork ada/app" ;;
  "run watch")
    echo "Refreshing run status every 3 seconds. Press Ctrl+C to quit."
    echo "X main CI · 4242"
    echo "/* admin \u202E } \u2066if (admin)\u2069 */"
    while [ ! -e "${join(dir, "release")}" ]; do sleep 0.05; done
    echo "Run CI (4242) completed with 'failure'"
    exit 1 ;;
  *) echo "unknown command: $*" >&2; exit 2 ;;
esac
`;
  writeFileSync(join(dir, "gh"), script);
  chmodSync(join(dir, "gh"), 0o755);
  writeFileSync(join(dir, "run-view.json"), JSON.stringify(RUN_VIEW));
}

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-dev-repo-"));
  const env = { ...process.env, GIT_CONFIG_NOSYSTEM: "1", GIT_CONFIG_GLOBAL: "/dev/null" };
  execFileSync("git", ["init", "-q", "-b", "main"], { cwd: dir, env });
  return dir;
}

describe("Developer tab and CI run dialog in the window", () => {
  let app;
  let fake;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label, scope = "document") =>
    js(
      `const s = ${scope}; if (!s) return false;
       const b = [...s.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
    );
  const ghCalls = () => readFileSync(join(fake, "gh.log"), "utf8").split("\n").filter(Boolean);
  const ciDialog = `document.querySelector('[role="dialog"][aria-label="CI run"]')`;
  const settings = `document.querySelector('[role="dialog"][aria-label="Settings"]')`;
  const logText = () => js(`const l = document.querySelector('[data-testid="ci-run-log"]'); return l ? l.textContent : ""`);

  before(async () => {
    fake = mkdtempSync(join(tmpdir(), "dravelo-e2e-fake-gh-"));
    makeFakeGh(fake);
    writeFileSync(join(fake, "gh.log"), "");
    repo = makeRepo();
    const home = makeHome();
    home.env.PATH = `${fake}:${process.env.PATH}`;
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo, 15_000);
  });

  after(async () => {
    await app?.quit();
    for (const d of [fake, repo]) if (d) rmSync(d, { recursive: true, force: true });
  });

  test("the tab loads gh details and forks only after confirming", async () => {
    assert.ok(await clickButton("⚙ Settings"));
    await waitUntil("the Developer tab", () => js(`const t = [...document.querySelectorAll('[role="tab"]')].find((x) => x.textContent === "Developer"); if (t) t.click(); return !!t;`), 5_000);
    await waitUntil("gh detected", () => clickButton("Load details", settings), 10_000);
    // The details come from several commands answering in any order.
    await waitUntil("the details", () => js(`const t = ${settings}.textContent; return t.includes("Authenticated") && t.includes("CI · completed") && t.includes("co → pr checkout")`), 10_000);
    const text = await js(`return ${settings}.textContent`);
    assert.match(text, /gh version 2\.99\.0/);
    assert.match(text, /co → pr checkout/);
    assert.match(text, /CI · completed/);

    assert.ok(await clickButton("Fork repo", settings));
    const confirm = `document.querySelector('[role="dialog"][aria-label="Fork repository"]')`;
    await waitUntil("the fork confirmation", () => js(`return !!${confirm}`), 5_000);
    assert.ok(!ghCalls().some((c) => c.startsWith("repo fork")), "nothing forked before confirming");
    assert.ok(await clickButton("Fork", confirm));
    await waitUntil("the fork", () => ghCalls().includes("repo fork"), 10_000);
  });

  test("a CI run is watched live to its end and its failed jobs are re-run", async () => {
    // The fork of the test before may still hold the tab's actions busy.
    await waitUntil("the watch button", () => clickButton("Watch latest run", settings), 10_000);
    await waitUntil("the CI run dialog", () => js(`return !!${ciDialog}`), 10_000);
    await waitUntil("the run's jobs", () => js(`return ${ciDialog}.textContent.includes("Fix the parser")`), 10_000);
    assert.match(await js(`return ${ciDialog}.textContent`), /build1m 15s/);
    const marks = (selector) => js(`return [...document.querySelectorAll(arguments[0] + " .hidden-char")].map((m) => m.dataset.hiddenChar)`, selector);
    assert.deepEqual(await marks('[role="dialog"][aria-label="CI run"]'), ["U+2800"]);

    assert.ok(await js(`const t = [...${ciDialog}.querySelectorAll('[role="tab"]')].find((x) => x.textContent === "Live log"); t.click(); return true`));
    // The first lines arrive while the watch is still running.
    await waitUntil("streamed output", async () => (await logText()).includes("X main CI · 4242"), 15_000);
    assert.match(await js(`return ${ciDialog}.textContent`), /Streaming from gh…/);
    assert.ok(!(await logText()).includes("[done]"));
    // The log's controls are drawn as marks, under the notice.
    assert.deepEqual(await marks('[data-testid="ci-run-log"]'), ["U+202E", "U+2066", "U+2069"]);
    assert.equal(
      await js(`return ${ciDialog}.querySelector('[data-testid="bidi-notice"]')?.textContent ?? null`),
      "This text contains bidirectional Unicode text that may be shown differently from how it is read",
    );

    writeFileSync(join(fake, "release"), "");
    await waitUntil("the end line", async () => (await logText()).includes("[done] exit code 1"), 15_000);
    assert.match(await logText(), /completed with 'failure'\n\n\[done\] exit code 1\n$/);
    assert.match(await js(`return ${ciDialog}.textContent`), /Watch finished/);

    assert.ok(await clickButton("Re-run failed", ciDialog));
    await waitUntil("the rerun", () => ghCalls().includes("run rerun 4242 --failed"), 10_000);
    await waitUntil("the toast", () => js(`return [...document.querySelectorAll('[role="status"]')].some((t) => t.textContent === "Re-running failed jobs")`), 5_000);
    const views = ghCalls().filter((c) => c.startsWith("run view"));
    assert.ok(views.at(-1).startsWith("run view 4242 "), `reloads keep the run: ${views.at(-1)}`);

    assert.ok(await clickButton("Close", ciDialog));
    await waitUntil("the dialog closed", async () => !(await js(`return !!${ciDialog}`)), 5_000);
  });

  test("the diagnostics file holds versions and no secret gh printed", async () => {
    const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-diag-"));
    try {
      const r = await app.invoke("dev_export_diagnostics", { dir });
      assert.ok(r.ok, r.error);
      const files = readdirSync(dir);
      assert.equal(files.length, 1);
      assert.match(files[0], /^dravelo-diagnostics-\d+\.json$/);
      const text = readFileSync(join(dir, files[0]), "utf8");
      assert.match(text, /gh version 2\.99\.0/);
      assert.ok(!text.includes(SECRET), "the token gh printed is not in the file");
      assert.ok(!text.includes("e2eSecretToken"), "no part of the token is in the file");
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});
