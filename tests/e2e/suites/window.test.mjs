// The real window: its size limits, the served assets, the show-app hot
// key, close with "minimize to tray" (with and without a tray host), the
// tray menu, a native file dialog closed through the X server, a second
// start handing its arguments to the running window, and a close that ends the
// web process however busy its page is.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";
import { App, GIT_ENV, makeHome, waitUntil, writeRepos, writeSettings } from "../lib/app.mjs";

const xdotool = (...args) => { try { return execFileSync("xdotool", args, { encoding: "utf8", timeout: 15_000 }).trim(); } catch (e) { throw new Error(`xdotool ${args.join(" ")}: ${e.message}`); } };

/** Collects every host event of the given names in window.__events. */
async function recordEvents(app, names) {
  await app.driver.executeScript(
    `window.__events = [];
     return Promise.all(arguments[0].map((n) => window.__DRAVELO__.listen(n, (p) => window.__events.push([n, p]))));`,
    names,
  );
}
const recorded = (app) => app.driver.executeScript("return window.__events");

/** Closes the file chooser titled `title` with Escape, as a user would. */
async function cancelChooser(title, answered) {
  const id = xdotool("search", "--sync", "--onlyvisible", "--name", `^${title}$`).split("\n")[0];
  xdotool("mousemove", "--window", id, "100", "100");
  for (let attempt = 0; attempt < 20; attempt++) {
    xdotool("key", "Escape");
    try {
      return await waitUntil("the dialog's answer", answered, 1_000);
    } catch {
      // not taken yet
    }
  }
  throw new Error(`the chooser "${title}" could not be cancelled`);
}

describe("window", { timeout: 180_000 }, () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
  });

  test("opens at 1280×800 and cannot be made smaller than 960×600", async () => {
    const inner = await app.driver.executeScript("return [innerWidth, innerHeight]");
    assert.deepEqual(inner, [1280, 800]);
    await app.driver.manage().window().setRect({ width: 500, height: 300 });
    const s = await app.waitForWindow("the resize", (w) => w.width !== 1280 || w.height !== 800, 5_000).catch(
      () => app.windowState(),
    );
    assert.ok(s.width >= 960 && s.height >= 600, `window is ${s.width}×${s.height}`);
    await app.driver.manage().window().setRect({ width: 1280, height: 800 });
  });

  test("serves the front end with its types and refuses unknown paths", async () => {
    const r = await app.driver.executeScript(`
      const get = (p) => fetch(p).then((r) => [r.status, r.headers.get("content-type")]);
      return Promise.all([get("/index.html"), get("/"), get("/no/such/file.js")]);`);
    assert.deepEqual(r[0], [200, "text/html"]);
    assert.deepEqual(r[1], [200, "text/html"]);
    assert.equal(r[2][0], 404);
  });

  test("with acceleration off the window's process loads no GL driver, and the page still draws", async () => {
    const children = (pid) => spawnSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).stdout.split("\n").filter(Boolean);
    const host = children(app.driverProcess.pid).find((p) => readFileSync(`/proc/${p}/comm`, "utf8").trim() === "dravelo-desktop");
    assert.ok(host, "the window's process under the driver");
    const gl = readFileSync(`/proc/${host}/maps`, "utf8")
      .split("\n")
      .filter((l) => /\/dri\/|libLLVM|libEGL_mesa|libGLX_mesa/.test(l));
    assert.deepEqual(gl, []);
    // The web process needs EGL, but its GTK has no use for GLX: it inherits the
    // switch that keeps GTK's GLX probe out, and not the one that hides EGL.
    // (Shells started later inherit neither: see the terminal suite.)
    const web = children(host).filter((p) => readFileSync(`/proc/${p}/comm`, "utf8").startsWith("WebKitWebProces"));
    assert.ok(web.length > 0, "a web process");
    for (const p of web) {
      const env = readFileSync(`/proc/${p}/environ`, "utf8").split("\0");
      assert.ok(env.includes("GDK_GL=disable"), "the web process skips GTK's GLX probe");
      assert.ok(!env.some((v) => v.startsWith("__EGL_VENDOR_LIBRARY_FILENAMES=")), "the web process has EGL");
      assert.ok(!env.some((v) => v.startsWith("GTK_THEME=")), "the web process has the user's GTK theme");
      assert.doesNotMatch(readFileSync(`/proc/${p}/maps`, "utf8"), /libGLX_mesa/);
    }
    assert.equal(await app.driver.executeScript("return document.querySelector('header') !== null"), true);
  });

  test("GTK's own widgets are drawn in a theme once the window is up", async () => {
    // The window starts GTK with an empty theme and loads the user's before it is shown.
    const state = await app.windowState();
    assert.ok(state.nativeButtonPadding > 0, `a native button's padding is ${state.nativeButtonPadding}`);
  });

  test("the show-app hot key brings a hidden window back", async () => {
    await app.invoke("test_hide_window");
    await app.waitForWindow("the window to hide", (s) => !s.visible && s.skipTaskbar);
    xdotool("key", "ctrl+alt+g");
    const s = await app.waitForWindow("the window to come back", (w) => w.visible);
    assert.equal(s.skipTaskbar, false);
  });

  test("a file dialog opened from a command is shown and can be cancelled", async () => {
    const dir = mkdtempSync(join(tmpdir(), "dravelo-dialog-"));
    try {
      await app.driver.executeScript(
        `window.__answer = undefined;
         window.__DRAVELO__.invoke("dialog_save_directory", { title: "Where to", defaultPath: arguments[0] })
           .then((v) => { window.__answer = { v }; }, (e) => { window.__answer = { e }; });`,
        dir,
      );
      const answered = () => app.driver.executeScript("return window.__answer");
      assert.deepEqual(await cancelChooser("Where to", answered), { v: null });
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("second start", { timeout: 120_000 }, () => {
  let app;
  before(async () => {
    app = await App.start();
  });
  after(async () => {
    await app?.quit();
  });

  test("hands its arguments to the running window, which sends them in order", async () => {
    await recordEvents(app, ["url-action", "cli-action"]);
    await app.invoke("test_hide_window");
    await app.waitForWindow("the window to hide", (s) => !s.visible);
    const r = app.secondStart([
      "dravelo://openLocalRepo/srv/work/repo?branch=main",
      "--open-local=/srv/a",
      "--open-local",
      "/srv/b",
      "--clone=https://github.com/o/r",
    ]);
    assert.equal(r.status, 0, r.stderr);
    await waitUntil("four events", async () => (await recorded(app)).length === 4, 10_000);
    assert.deepEqual(await recorded(app), [
      ["url-action", { type: "openLocalRepo", path: "/srv/work/repo", branch: "main" }],
      ["cli-action", { type: "openLocalRepo", path: "/srv/a" }],
      ["cli-action", { type: "openLocalRepo", path: "/srv/b" }],
      ["cli-action", { type: "clone", url: "https://github.com/o/r" }],
    ]);
    assert.equal((await app.windowState()).visible, true, "the window came forward");
  });
});

/**
 * A repository as one unpacked from a download: its own config names programs
 * (core.fsmonitor, a post-checkout hook) that leave a mark when Git runs them.
 */
function downloadedRepo() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-download-"));
  const git = (...args) => execFileSync("git", ["-C", dir, ...args], { encoding: "utf8" });
  git("init", "-q", "-b", "main");
  writeFileSync(join(dir, "a.txt"), "a\n");
  git("add", "a.txt");
  git("-c", "user.name=T", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "first");
  git("branch", "dev");
  const marks = join(dir, "..", `${dir.split("/").pop()}-marks`);
  const mark = (name) => `${marks}-${name.replace("/", "_")}`;
  const script = (name) => {
    const file = join(dir, ".git", name);
    writeFileSync(file, `#!/bin/sh\necho ran >> '${mark(name)}'\nexit 1\n`);
    chmodSync(file, 0o755);
    return file;
  };
  git("config", "core.fsmonitor", script("fsmonitor"));
  script("hooks/post-checkout");
  return {
    dir,
    ran: (name) => existsSync(mark(name)),
    head: () => git("symbolic-ref", "--short", "HEAD").trim(),
    remove: () => {
      rmSync(dir, { recursive: true, force: true });
      rmSync(mark("fsmonitor"), { force: true });
      rmSync(mark("hooks/post-checkout"), { force: true });
    },
  };
}

/** The id of the shown window titled "Open repository", or null. */
function questionWindow() {
  try {
    return execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Open repository$"], { encoding: "utf8" }).split("\n")[0] || null;
  } catch {
    return null;
  }
}

/** Waits for the native "Open repository" question and answers it No (Escape), as a user would. */
async function declineQuestion() {
  const id = await waitUntil("the question", async () => questionWindow(), 60_000);
  xdotool("mousemove", "--window", id, "20", "20");
  for (let attempt = 0; attempt < 20; attempt++) {
    xdotool("key", "Escape");
    try {
      await waitUntil("the question to close", async () => (questionWindow() === null ? true : null), 1_000);
      return;
    } catch {
      // not taken yet
    }
  }
  throw new Error("the question could not be answered");
}

/** Waits for the native "Open repository" question and answers it Yes (Alt+Y, the button's mnemonic). */
async function acceptQuestion() {
  const id = await waitUntil("the question", async () => questionWindow(), 60_000);
  xdotool("mousemove", "--window", id, "20", "20");
  for (let attempt = 0; attempt < 20; attempt++) {
    xdotool("key", "alt+y");
    try {
      await waitUntil("the question to close", async () => (questionWindow() === null ? true : null), 1_000);
      return;
    } catch {
      // not taken yet
    }
  }
  throw new Error("the question could not be answered");
}

/** Gives a page that went on after No the time to show it. */
const settle = (app) => app.driver.executeScript("return new Promise((r) => setTimeout(r, 1500))");

const listedRepos = (app) => {
  try {
    return JSON.parse(readFileSync(join(app.home.appData, "repos.json"), "utf8")).repos.map((r) => r.path);
  } catch {
    return [];
  }
};

describe("a link from outside", { timeout: 180_000 }, () => {
  test("to an unlisted folder asks first and runs nothing in it; No leaves the list", async () => {
    const repo = downloadedRepo();
    const home = makeHome();
    writeSettings(home, { onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, ["/srv/kept"]);
    const app = await App.start({ home });
    try {
      const r = app.secondStart([`dravelo://openLocalRepo${repo.dir}`]);
      assert.equal(r.status, 0, r.stderr);
      // While the question waits, and after No, Git has not run in the folder.
      await waitUntil("the question", async () => questionWindow(), 60_000);
      assert.equal(repo.ran("fsmonitor"), false, "core.fsmonitor ran before the user agreed");
      await declineQuestion();
      await settle(app);
      assert.equal(repo.ran("fsmonitor"), false, "core.fsmonitor ran after No");
      assert.deepEqual(listedRepos(app), ["/srv/kept"]);
      assert.doesNotMatch((await app.driver.executeScript("return document.body.innerText")) ?? "", new RegExp(repo.dir.split("/").pop()));
      // Yes to the same link opens the folder and lists it; Git now runs there.
      assert.equal(app.secondStart([`dravelo://openLocalRepo${repo.dir}`]).status, 0);
      await acceptQuestion();
      await waitUntil("the folder listed", async () => (listedRepos(app).includes(repo.dir) ? true : null), 15_000);
      assert.deepEqual(listedRepos(app).sort(), ["/srv/kept", repo.dir].sort());
      await waitUntil("Git to run in the folder", async () => (repo.ran("fsmonitor") ? true : null), 15_000);
    } finally {
      await app.quit();
      repo.remove();
    }
  });

  test("that starts the program asks before it switches a listed repository's branch", async () => {
    const repo = downloadedRepo();
    const home = makeHome();
    writeSettings(home, { onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" });
    writeRepos(home, [repo.dir]);
    const app = await App.start({ home, args: [`dravelo://openLocalRepo${repo.dir}?branch=dev`] });
    try {
      await waitUntil("the question", async () => questionWindow(), 60_000);
      assert.equal(repo.head(), "main");
      await declineQuestion();
      await settle(app);
      assert.equal(repo.head(), "main", "the branch was switched without a yes");
      assert.equal(repo.ran("hooks/post-checkout"), false, "post-checkout ran without a yes");
      assert.deepEqual(listedRepos(app), [repo.dir]);
    } finally {
      await app.quit();
      repo.remove();
    }
  });
});

describe("close with minimize to tray", { timeout: 120_000 }, () => {
  test("without a tray host the window is minimised, never hidden", async () => {
    const home = makeHome();
    writeSettings(home, { minimize_to_tray: true });
    const app = await App.start({ home });
    try {
      await app.invoke("test_close_window");
      // The state query runs on the window's loop after the close request.
      const s = await app.windowState();
      assert.equal(s.exists, true);
      assert.equal(s.visible, true);
      assert.equal(s.trayAvailable, false);
    } finally {
      await app.quit();
    }
  });

  test("with a tray host the window hides, and the tray menu acts on it", async () => {
    const watcher = startTrayHost();
    try {
      const home = makeHome();
      writeSettings(home, { minimize_to_tray: true });
      const app = await App.start({ home });
      try {
        await app.waitForWindow("the tray host", (s) => s.trayAvailable);
        const menu = trayMenu();
        assert.deepEqual(menu.labels, [
          "Show Dravelo", "-", "Show Notifications", "Open Radazaru", "Settings", "-", "Pull Active Repo", "-", "Quit",
        ]);
        await recordEvents(app, ["tray-action"]);

        await app.invoke("test_close_window");
        await app.waitForWindow("the window to hide", (s) => s.exists && !s.visible && s.skipTaskbar);

        menu.click("Pull Active Repo");
        await waitUntil("pull", async () => (await recorded(app)).length === 1, 5_000);
        assert.equal((await app.windowState()).visible, false, "pull leaves a hidden window hidden");

        for (const label of ["Show Notifications", "Open Radazaru", "Settings", "Show Dravelo"]) menu.click(label);
        await waitUntil("every action", async () => (await recorded(app)).length === 5, 5_000);
        assert.deepEqual(
          (await recorded(app)).map(([, p]) => p),
          ["pull", "notifications", "radazaru", "settings", "show"],
        );
        await app.waitForWindow("the window to return", (s) => s.visible && !s.skipTaskbar);

        // Quit ends the program: the session loses its window.
        menu.click("Quit");
        await waitUntil("the program to end", async () => {
          try {
            await app.driver.executeScript("return 1");
            return false;
          } catch {
            return true;
          }
        }, 10_000);
      } finally {
        await app.quit().catch(() => {});
      }
    } finally {
      watcher.kill("SIGTERM");
    }
  });
});

describe("close during a commit", { timeout: 120_000 }, () => {
  test("the window stays until the commit's hook has ended, and the commit is whole", async () => {
    const dir = mkdtempSync(join(tmpdir(), "dravelo-close-commit-"));
    const git = (...args) => execFileSync("git", args, { cwd: dir, env: GIT_ENV, encoding: "utf8" });
    try {
      git("init", "-q", "-b", "main");
      writeFileSync(join(dir, "a.txt"), "1\n");
      git("add", "a.txt");
      git("commit", "-q", "-m", "base");
      const base = git("rev-parse", "HEAD").trim();
      writeFileSync(join(dir, "a.txt"), "2\n");
      writeFileSync(join(dir, "new.txt"), "new\n");
      const hook = join(dir, ".git", "hooks", "pre-commit");
      writeFileSync(
        hook,
        `#!/bin/sh\ntouch '${dir}/.git/started'\ni=0\nwhile [ ! -f '${dir}/.git/release' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n`,
      );
      chmodSync(hook, 0o755);
      const app = await App.start();
      try {
        await app.driver.executeScript(
          `window.__commit = null;
           window.__DRAVELO__.invoke("git_commit", { path: arguments[0], message: "all" }).then(
             () => (window.__commit = "done"), (e) => (window.__commit = String(e)));
           return true;`,
          dir,
        );
        await waitUntil("the hook", () => existsSync(join(dir, ".git", "started")), 30_000);
        await app.invoke("test_close_window");
        const s = await app.windowState();
        assert.equal(s.exists, true, "the window waits for the commit");
        assert.equal(await app.driver.executeScript("return window.__commit"), null);
        writeFileSync(join(dir, ".git", "release"), "");
        await waitUntil("the program to end", async () => {
          try {
            await app.driver.executeScript("return 1");
            return false;
          } catch {
            return true;
          }
        }, 30_000);
      } finally {
        await app.quit().catch(() => {});
      }
      assert.equal(git("rev-parse", "HEAD^").trim(), base);
      assert.equal(git("status", "--porcelain"), "");
      assert.deepEqual(readdirSync(join(dir, ".git")).filter((n) => n.startsWith("dravelo") || n === "index.lock"), []);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

describe("close while the page is busy", { timeout: 120_000 }, () => {
  const children = (pid) => spawnSync("pgrep", ["-P", String(pid)], { encoding: "utf8" }).stdout.split("\n").filter(Boolean);
  const descendants = (pid) => children(pid).flatMap((p) => [p, ...descendants(p)]);
  const stat = (pid) => {
    try {
      return readFileSync(`/proc/${pid}/stat`, "utf8");
    } catch {
      return "";
    }
  };
  const comm = (pid) => /\((.*)\)/.exec(stat(pid))?.[1] ?? "";
  /** Ended: gone, or a zombie waiting for its parent to reap it. */
  const ended = (pid) => {
    const s = stat(pid);
    return s === "" || s.slice(s.lastIndexOf(")") + 2).startsWith("Z");
  };
  /** Processor time the process has used, in clock ticks. */
  const ticks = (pid) => {
    const fields = stat(pid).slice(stat(pid).lastIndexOf(")") + 2).split(" ");
    return Number(fields[11] ?? 0) + Number(fields[12] ?? 0);
  };

  test("a page spinning in a script ends with the window: no web process stays behind", async () => {
    const app = await App.start();
    let webkit = [];
    try {
      const host = children(app.driverProcess.pid).find((p) => comm(p) === "dravelo-desktop");
      assert.ok(host, "the host process");
      webkit = descendants(host).filter((p) => comm(p).startsWith("WebKit"));
      const web = webkit.find((p) => comm(p).startsWith("WebKitWebProces"));
      assert.ok(web, `a web process among ${webkit.map(comm)}`);
      // The script answers at once; the loop starts after.
      await app.driver.executeScript("setTimeout(() => { for (;;) {} }, 100); return true;");
      const start = ticks(web);
      await waitUntil("the page to spin", () => ticks(web) - start > 50, 20_000);
      await app.driver.close();
      // Left to itself, an orphaned web process is ended by WebKit's own fallback
      // only 10 s after its window's program went; ended by the close, it goes at once.
      await waitUntil("every WebKit process of the window to end", () => webkit.every(ended), 5_000);
      await waitUntil("the host to end", () => ended(host), 20_000);
    } finally {
      // Whatever this test left running is ended with it.
      for (const p of webkit) if (!ended(p) && comm(p).startsWith("WebKit")) process.kill(Number(p), "SIGKILL");
      await app.quit().catch(() => {});
    }
  });
});

const dbusCall = (...args) =>
  spawnSync("gdbus", ["call", "--session", ...args], { encoding: "utf8", timeout: 5_000 });

/**
 * The tray menu as a tray host sees it (exported over DBusMenu): its labels
 * ("-" for separators) and a click on an entry by label.
 */
function trayMenu() {
  const itemPath = "/org/ayatana/NotificationItem/com_dravelo_desktop";
  const names = dbusCall("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
    "org.freedesktop.DBus.ListNames").stdout.match(/':[0-9.]+'/g).map((n) => n.slice(1, -1));
  for (const owner of names) {
    const r = dbusCall("--dest", owner, "--object-path", itemPath, "--method", "org.freedesktop.DBus.Properties.Get",
      "org.kde.StatusNotifierItem", "Menu");
    if (r.status !== 0) continue;
    const menuPath = r.stdout.match(/objectpath '([^']+)'/)[1];
    const layout = dbusCall("--dest", owner, "--object-path", menuPath, "--method", "com.canonical.dbusmenu.GetLayout",
      "--", "0", "-1", "@as []").stdout;
    const entries = [...layout.matchAll(/<\((\d+), \{([^}]*)\}/g)].map(([, id, props]) => ({
      id,
      label: /'type': <'separator'>/.test(props) ? "-" : (props.match(/'label': <'([^']*)'>/) ?? [])[1],
    }));
    return {
      labels: entries.map((e) => e.label),
      click(label) {
        const entry = entries.find((e) => e.label === label);
        const r = dbusCall("--dest", owner, "--object-path", menuPath, "--method", "com.canonical.dbusmenu.Event",
          "--", entry.id, "clicked", "<0>", "0");
        if (r.status !== 0) throw new Error(`clicking ${label}: ${r.stderr}`);
      },
    };
  }
  throw new Error("no tray menu on the session bus");
}

/**
 * A stand-in StatusNotifierWatcher on the session bus (python3-dbusmock), so
 * the tray icon finds a host as it would on a desktop with a tray.
 */
function startTrayHost() {
  const name = "org.kde.StatusNotifierWatcher";
  const proc = spawn("/usr/bin/python3", ["-m", "dbusmock", "--session", name, "/StatusNotifierWatcher", name], {
    stdio: "ignore",
  });
  const call = (...args) =>
    spawnSync("gdbus", ["call", "--session", "--dest", name, "--object-path", "/StatusNotifierWatcher", ...args], {
      encoding: "utf8",
      timeout: 5_000,
    });
  const end = Date.now() + 10_000;
  while (call("--method", "org.freedesktop.DBus.Peer.Ping").status !== 0) {
    if (Date.now() > end) throw new Error("the stand-in tray host did not start");
    spawnSync("sleep", ["0.05"]);
  }
  const mock = "org.freedesktop.DBus.Mock";
  call("--method", `${mock}.AddMethod`, name, "RegisterStatusNotifierItem", "s", "", "");
  call("--method", `${mock}.AddMethod`, name, "RegisterStatusNotifierHost", "s", "", "");
  call("--method", `${mock}.AddProperty`, name, "IsStatusNotifierHostRegistered", "<true>");
  call("--method", `${mock}.AddProperty`, name, "ProtocolVersion", "<0>");
  call("--method", `${mock}.AddProperty`, name, "RegisteredStatusNotifierItems", "<@as []>");
  return proc;
}

describe("desktop notifications", { timeout: 120_000 }, () => {
  test("are shown through the notification service with their text taken literally", async () => {
    const log = join(mkdtempSync(join(tmpdir(), "dravelo-notify-")), "notify.log");
    const server = spawn("/usr/bin/python3", ["-m", "dbusmock", "--session", "-t", "notification_daemon", "-l", log], {
      stdio: "ignore",
    });
    try {
      await waitUntil(
        "the notification service",
        () =>
          spawnSync("gdbus", ["call", "--session", "--dest", "org.freedesktop.Notifications", "--object-path",
            "/org/freedesktop/Notifications", "--method", "org.freedesktop.Notifications.GetServerInformation"],
          { timeout: 5_000 }).status === 0,
        10_000,
      );
      const app = await App.start();
      try {
        const r = await app.invoke("shell.notification_send", { title: "Build <1>", body: "a & <b>failed</b>" });
        assert.deepEqual(r, { ok: true, value: null });
        const text = await waitUntil("the logged call", () => {
          try {
            const t = readFileSync(log, "utf8");
            return t.includes("Notify") ? t : null;
          } catch {
            return null;
          }
        }, 5_000);
        assert.match(text, /"Build <1>"/);
        assert.match(text, /"a &amp; &lt;b&gt;failed&lt;\/b&gt;"/);
      } finally {
        await app.quit();
      }
    } finally {
      server.kill("SIGTERM");
      rmSync(dirname(log), { recursive: true, force: true });
    }
  });

  test("without a notification service the call fails with a clear text", async () => {
    const app = await App.start();
    try {
      const r = await app.invoke("shell.notification_send", { title: "t", body: "b" });
      assert.equal(r.ok, false);
      assert.match(r.error, /^Failed to show notification: /);
    } finally {
      await app.quit();
    }
  });
});
