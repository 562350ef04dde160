// The History view in the real window on a real repository with merges: the graph
// is drawn, the long log scrolls with only the rows near the view drawn, a commit's
// diff shows, a revert runs only after it is confirmed, and a commit selected before
// switching to a branch that lacks it is marked, with Revert and Fixup off.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const LINEAR = 60;

function makeRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-history-"));
  let tick = 0;
  const git = (...args) => {
    tick += 1;
    const date = new Date(Date.UTC(2024, 0, 1) + tick * 60_000).toISOString();
    return execFileSync("git", args, {
      cwd: dir,
      encoding: "utf8",
      env: {
        ...process.env,
        GIT_CONFIG_NOSYSTEM: "1",
        GIT_CONFIG_GLOBAL: "/dev/null",
        GIT_AUTHOR_NAME: "Ada",
        GIT_AUTHOR_EMAIL: "ada@example.invalid",
        GIT_COMMITTER_NAME: "Ada",
        GIT_COMMITTER_EMAIL: "ada@example.invalid",
        GIT_AUTHOR_DATE: date,
        GIT_COMMITTER_DATE: date,
      },
    });
  };
  const commit = (file, text, message) => {
    writeFileSync(join(dir, file), text);
    git("add", file);
    git("commit", "-q", "-m", message);
  };
  git("init", "-q", "-b", "main");
  commit("base.txt", "base\n", "base");
  for (let i = 1; i <= LINEAR; i++) commit("counter.txt", `${i}\n`, `count to ${i}`);
  git("checkout", "-q", "-b", "feature");
  commit("feature.txt", "a feature line\n", "add the feature");
  git("checkout", "-q", "main");
  commit("notes.txt", "first note\nsecond note\n", "write notes");
  git("merge", "-q", "--no-ff", "-m", "merge feature", "feature");
  for (const b of ["x", "y"]) {
    git("checkout", "-q", "-b", b, "main~1");
    commit(`${b}.txt`, `${b}\n`, `work on ${b}`);
  }
  git("checkout", "-q", "main");
  git("merge", "-q", "-m", "octopus x y", "x", "y");
  return { dir, git };
}

describe("History view on a real repository with merges", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const clickButton = (label, scope = "document") =>
    js(
      `const b = [...${scope}.querySelectorAll("button")].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
       if (!b) return false; b.click(); return true;`,
      label,
    );
  const drawnSubjects = () =>
    js(`return [...document.querySelectorAll('[aria-label="Commits"] [data-sha]')].map((b) => b.querySelector("[title]").getAttribute("title"))`);

  before(async () => {
    repo = makeRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    mkdirSync(home.appData, { recursive: true });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir, 15_000);
    await waitUntil("the History tab", () => clickButton("History", 'document.querySelector("header")'), 5_000);
  });
  after(async () => {
    await app?.quit();
    rmSync(repo.dir, { recursive: true, force: true });
  });

  test("the log is drawn newest first with the graph of its merges", async () => {
    const subjects = await waitUntil("the commit rows", async () => {
      const s = await drawnSubjects();
      return s.length > 0 ? s : null;
    }, 15_000);
    assert.deepEqual(subjects.slice(0, 6), ["octopus x y", "work on y", "work on x", "merge feature", "add the feature", "write notes"]);
    // Under the octopus merge the row of its last parent fans out to three lanes.
    const lanes = await js(`
      const rows = [...document.querySelectorAll('[aria-label="Commits"] [data-sha]')];
      const cell = rows[1].querySelector('[data-testid="graph-cell"]');
      return { paths: cell.querySelectorAll("path").length, nodes: cell.querySelectorAll("circle").length };`);
    assert.equal(lanes.nodes, 1);
    assert.ok(lanes.paths >= 3, `expected the fan-out of the octopus merge, got ${lanes.paths} lines`);
  });

  test("scrolling to the end of the log draws the oldest commit and only the rows near it", async () => {
    const total = Number(repo.git("rev-list", "--count", "HEAD").trim());
    await js(`const l = document.querySelector('[data-testid="commit-list"]'); l.scrollTop = l.scrollHeight;`);
    const subjects = await waitUntil("the oldest commit", async () => {
      const s = await drawnSubjects();
      return s.at(-1) === "base" ? s : null;
    }, 10_000);
    assert.ok(subjects.length < total, `drew ${subjects.length} of ${total} rows`);
    await js(`document.querySelector('[data-testid="commit-list"]').scrollTop = 0;`);
    await waitUntil("the newest commit again", async () => (await drawnSubjects())[0] === "octopus x y", 10_000);
  });

  test("selecting a commit shows its diff", async () => {
    await js(`[...document.querySelectorAll('[aria-label="Commits"] [data-sha]')].find((b) => b.textContent.includes("write notes")).click()`);
    const text = await waitUntil("the commit diff", () =>
      js(`const d = document.querySelector('[data-testid="commit-diff"]'); return d && d.textContent.includes("second note") ? d.textContent : null;`), 10_000);
    assert.match(text, /notes\.txt/);
    const sha = repo.git("log", "--format=%H", "-1", "--grep=^write notes$").trim();
    assert.match(await js(`return document.querySelector('[aria-label="Commit actions"]').textContent`), new RegExp(`^Commit ${sha.slice(0, 7)}`));
  });

  test("revert asks first; cancelling changes nothing, confirming adds the revert commit", async () => {
    const head = repo.git("rev-parse", "HEAD").trim();
    await waitUntil("the Revert button", () => clickButton("Revert", `document.querySelector('[aria-label="Commit actions"]')`), 5_000);
    const title = await waitUntil("the confirmation", () => js(`const d = document.querySelector('[role="dialog"]'); return d && d.getAttribute("aria-label")`), 5_000);
    assert.equal(title, "Revert this commit?");
    await clickButton("Cancel", `document.querySelector('[role="dialog"]')`);
    assert.equal(repo.git("rev-parse", "HEAD").trim(), head);

    await clickButton("Revert", `document.querySelector('[aria-label="Commit actions"]')`);
    await waitUntil("the confirmation", () => js(`return !!document.querySelector('[role="dialog"]')`), 5_000);
    await clickButton("Revert", `document.querySelector('[role="dialog"]')`);
    await waitUntil("the revert commit", () => repo.git("log", "-1", "--format=%s").trim() === 'Revert "write notes"', 10_000);
    assert.equal(existsSync(join(repo.dir, "notes.txt")), false);
    await waitUntil("the revert at the top of the history", async () => (await drawnSubjects())[0] === 'Revert "write notes"', 10_000);
  });

  test("a commit selected before switching to a branch without it is marked; Cherry-pick stays, Revert and Fixup go off", async () => {
    await js(`[...document.querySelectorAll('[aria-label="Commits"] [data-sha]')].find((b) => b.textContent.includes("merge feature")).click()`);
    await waitUntil("the commit's actions", () => js(`return !!document.querySelector('[aria-label="Commit actions"]')`), 10_000);
    const actions = () =>
      js(`const bar = document.querySelector('[aria-label="Commit actions"]');
          const state = (label) => { const b = [...bar.querySelectorAll("button")].find((x) => x.textContent.trim() === label); return b && { disabled: b.disabled, title: b.title }; };
          const mark = bar.querySelector('[data-testid="commit-elsewhere"]');
          return { mark: mark ? mark.textContent : null, revert: state("Revert"), fixup: state("Fixup"), pick: state("Cherry-pick") };`);
    await waitUntil("Revert on", async () => (await actions()).revert.disabled === false, 10_000);
    assert.equal((await actions()).mark, null);
    // Switched in the terminal to x, which forked before the merge.
    repo.git("checkout", "-q", "x");
    await waitUntil("the log of x", async () => (await drawnSubjects())[0] === "work on x", 15_000);
    const shown = await waitUntil("the mark", async () => {
      const a = await actions();
      // The branch's name comes with the branch list, read after the log.
      return a.mark === "This commit is not on the current branch, x." ? a : null;
    }, 10_000);
    assert.deepEqual(shown.revert, { disabled: true, title: "This commit is not on the current branch, x. Revert undoes a commit of the current branch." });
    assert.equal(shown.fixup.disabled, true);
    assert.match(shown.fixup.title, /^This commit is not on the current branch, x\. A fixup commit targets a commit of the current branch\.$/);
    assert.equal(shown.pick.disabled, false);
  });
});

const BRANCHES = 40;
const BRANCH_COMMITS = 2;

// Forty branches, each forked from its own commit of a straight main line and
// merged back one by one, newest first: further down the log all forty run side by
// side. Written in one `git fast-import` run.
function makeManyLanesRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-lanes-"));
  const env = {
    ...process.env,
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_CONFIG_GLOBAL: "/dev/null",
  };
  const git = (args, input) => execFileSync("git", args, { cwd: dir, env, encoding: "utf8", input });
  const stream = [];
  let time = Date.UTC(2024, 0, 1) / 1000;
  let mark = 0;
  const data = (text) => `data ${Buffer.byteLength(text)}\n${text}\n`;
  const commit = (branch, message, parents, file) => {
    time += 60;
    mark += 1;
    const who = `Ada <ada@example.invalid> ${time} +0000`;
    stream.push(`commit refs/heads/${branch}\nmark :${mark}\nauthor ${who}\ncommitter ${who}\n${data(message)}`);
    if (parents.length > 0) stream.push(`from :${parents[0]}\n`);
    for (const p of parents.slice(1)) stream.push(`merge :${p}\n`);
    stream.push(`M 644 inline ${file}\n${data(`${message}\n`)}\n`);
    return mark;
  };
  let main = commit("main", "base", [], "base.txt");
  const forks = [];
  for (let b = 1; b <= BRANCHES; b++) forks.push((main = commit("main", `main ${b}`, [main], "main.txt")));
  const tips = forks.map((fork, i) => {
    let tip = fork;
    for (let c = 1; c <= BRANCH_COMMITS; c++) tip = commit(`lane-${i + 1}`, `lane ${i + 1} step ${c}`, [tip], `lane-${i + 1}.txt`);
    return tip;
  });
  tips.forEach((tip, i) => (main = commit("main", `merge lane ${i + 1}`, [main, tip], `lane-${i + 1}.txt`)));
  git(["init", "-q", "-b", "main"]);
  git(["fast-import", "--quiet"], stream.join(""));
  git(["reset", "-q", "--hard"]);
  return { dir, count: 1 + BRANCHES * (2 + BRANCH_COMMITS) };
}

// Looks at every commit row on screen in the list column: its SHA, subject and
// "author · date" line must each be shown whole inside the column (not cut by the
// column, the row or an ellipsis), and the graph drawing must stay inside its cell.
// Answers the rows' figures, or the first fault found.
const CHECK_ROWS = `
  const list = document.querySelector('[data-testid="commit-list"]');
  const box = list.getBoundingClientRect();
  const left = box.left, right = box.left + list.clientWidth, top = box.top, bottom = box.top + list.clientHeight;
  const rows = [...list.querySelectorAll('[aria-label="Commits"] [data-sha]')].filter((r) => {
    const b = r.getBoundingClientRect();
    return b.bottom > top + 1 && b.top < bottom - 1;
  });
  if (rows.length < Math.floor(list.clientHeight / 56) - 1) return { fault: "only " + rows.length + " rows on screen" };
  const shown = (el) => {
    const b = el.getBoundingClientRect();
    return b.width > 0 && b.left >= left - 0.5 && b.right <= right + 0.5 && el.scrollWidth <= el.clientWidth;
  };
  let cut = 0, cell = null;
  for (const row of rows) {
    const spans = [...row.querySelectorAll("span")];
    const sha = spans.find((s) => s.textContent === row.dataset.sha.slice(0, 7));
    const subject = row.querySelector("[title]");
    const author = spans.find((s) => s.textContent.startsWith("Ada · "));
    const rowBox = row.getBoundingClientRect();
    for (const [what, el] of [["SHA", sha], ["subject", subject], ["author", author]]) {
      if (!el || !shown(el) || el.getBoundingClientRect().right > rowBox.right + 0.5)
        return { fault: what + " of '" + (subject && subject.title) + "' is not shown whole" };
    }
    const svg = row.querySelector('[data-testid="graph-cell"]');
    const drawing = svg.getBBox();
    cell = svg.getBoundingClientRect().width;
    if (drawing.x + drawing.width > cell + 0.5)
      return { fault: "the graph of '" + subject.title + "' spills out of its cell" };
    if (svg.querySelector('[data-testid="graph-cut"]')) cut++;
  }
  return { rows: rows.length, cut, cell, column: list.clientWidth, first: rows[0].querySelector("[title]").title };
`;

describe("History view on forty parallel branches", () => {
  let app;
  let repo;
  const js = (script, ...args) => app.driver.executeScript(script, ...args);
  const list = "document.querySelector('[data-testid=\"commit-list\"]')";
  // Waits until the rows on screen are drawn for the list's scroll position and all
  // of them read whole.
  const readableRows = async (where) => {
    let last = null;
    try {
      return await waitUntil(
        `readable rows ${where}`,
        async () => {
          last = await js(CHECK_ROWS);
          return last.fault ? null : last;
        },
        10_000,
      );
    } catch (e) {
      throw new Error(`${e.message}: ${last?.fault}`);
    }
  };
  const drawnSubjects = () => js(`return [...${list}.querySelectorAll("[data-sha] [title]")].map((t) => t.title)`);
  const scrollTo = (top) => js(`${list}.scrollTop = arguments[0]; return ${list}.scrollTop;`, top);
  let topRows;

  before(async () => {
    repo = makeManyLanesRepo();
    const home = makeHome();
    writeSettings(home, { theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo.dir]);
    app = await App.start({ home });
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
    await app.openRepo(repo.dir, 15_000);
    await waitUntil(
      "the History tab",
      () =>
        js(`const b = [...document.querySelectorAll("header button")].find((x) => x.textContent.trim() === "History");
            if (b) b.click(); return !!b;`),
      5_000,
    );
  });
  after(async () => {
    await app?.quit();
    rmSync(repo.dir, { recursive: true, force: true });
  });

  test("every row on screen shows its SHA, subject and author, down to the oldest page", async () => {
    await waitUntil("the newest commit", async () => (await drawnSubjects())[0] === `merge lane ${BRANCHES}`, 15_000);
    topRows = await readableRows("at the top");

    // Page back to the first commit, looking at the rows at the end of each page.
    for (let page = 0; ; page++) {
      assert.ok(page < 10, "the log never ended");
      const height = await js(`return ${list}.scrollHeight`);
      await scrollTo(height);
      await readableRows(`at the end of page ${page + 1}`);
      const more = await js(
        `const b = [...${list}.querySelectorAll("button")].find((x) => x.textContent.trim() === "Load older");
         if (b && !b.disabled) b.click(); return !!b;`,
      );
      if (!more) break;
      await waitUntil("the older page", () => js(`return ${list}.scrollHeight > arguments[0]`, height), 15_000);
    }
    const oldest = await waitUntil(
      "the oldest commit",
      async () => {
        const s = await drawnSubjects();
        return s.at(-1) === "base" ? s : null;
      },
      10_000,
    );
    assert.ok(oldest.length < repo.count, "only the rows near the view are drawn");

    // Now every row of the log, a half screen at a time, with all pages loaded.
    const total = await js(`return ${list}.scrollHeight`);
    const step = Math.max(56, Math.floor((await js(`return ${list}.clientHeight`)) / 2));
    let cut = 0;
    let widest = 0;
    for (let top = 0; top < total; top += step) {
      await scrollTo(top);
      const r = await readableRows(`at ${top} px of ${total}`);
      cut = Math.max(cut, r.cut);
      widest = Math.max(widest, r.cell);
    }
    assert.ok(cut > 0, "the lanes past the bound are marked where forty branches run side by side");
    assert.ok(topRows.cell < widest, `the few lanes at the top take less room (${topRows.cell} px) than forty (${widest} px)`);
  });

  test("paging back leaves the rows at the top as narrow as before", async () => {
    assert.ok(topRows, "the first test found the newest rows");
    await scrollTo(0);
    await waitUntil("the newest rows again", async () => (await drawnSubjects())[0] === `merge lane ${BRANCHES}`, 10_000);
    const r = await readableRows("at the top after paging back");
    assert.equal(r.cell, topRows.cell);
    assert.equal(r.cut, 0);
  });
});
