// Start to the first History screen, and the memory at that screen, for the app
// and for native Git clients on the same repository. Every start runs under its
// own X server and D-Bus session (xvfb-run, dbus-run-session) with a scratch
// home, the programs alternating. The screen of that private server is grabbed
// back to back, through shared memory, from the moment the program is started
// until it has held still for a while; the first screen is the first frame whose
// commit list already shows what the settled screen shows. The app is started on
// the repository (--open-local) and its "History" tab is clicked (through the X
// server's XTEST extension) as soon as a grab shows it, as a user would; the peers
// open the repository's history by themselves. Grabs and clicks go through one
// helper (screen-grabber.c, built into build/ on first use) that stays connected
// to the X server. Memory is the total PSS of the program and every process under it
// (the app's web processes), read once the screen has settled.
//   node history-first-screen.mjs <repository> [runs]
//   node history-first-screen.mjs --one <program> <repository>   one start (internal)
// FIRST_SCREEN_KEEP=<folder> keeps every grabbed frame there (XWD files).
// FIRST_SCREEN_FLOOR=1 adds the floor: a bare WebKitGTK window (floor-window.c,
// built into build/ on first use) showing a static page of text rows, timed
// the same way; it is no peer, but the app's time is also judged against it
// (goal ≤ FLOOR_GOAL times the floor's). It also adds the stack floor, printed
// beside it: the same bare window showing a page that React draws
// (react-floor.jsx, bundled into build/ by the front end's esbuild), whose History
// tab is clicked as the app's is: what the front end's own stack costs before
// anything of the app runs.
// FIRST_SCREEN_BASELINE=<binary> adds another build of the app ("baseline"),
// started and timed exactly as the app, to compare two builds in one run.
// FIRST_SCREEN_TRACE=1 also prints the app's start-up time line (its
// DRAVELO_TRACE_START output) for the start whose time is the median.
import { execFileSync, spawn } from "node:child_process";
import { closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, readSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const root = resolve(here, "../..");
const APP = process.env.DRAVELO_DESKTOP ?? join(root, "build", "dravelo-desktop");
// The screen counts as settled once it has held still this long. The first
// screen is the first frame whose commit list (the rows' text, where each
// program draws them in its window of the 1280×800 screen) already shows what
// the settled screen shows; toasts, scroll bars fading and panels filled later
// around the list do not count, for the app as for the peers.
const SETTLED_MS = 3000;
const GIVE_UP_MS = 60_000;
// A point of the "History" tab of the app's header in its 1280×800 window, and
// the box of its label; once the label is on screen the tab is clicked, and
// clicked again every CLICK_AGAIN_MS until it is drawn as the active one. Clicks
// sent before it is drawn can be lost: the button goes down on the empty page,
// and the release, held back while the page draws its first frame, lands on the
// tab, which then gets no click. A grab takes a few milliseconds, so clicking on
// every grab would send the page dozens of clicks to handle while it draws.
const HISTORY_TAB = { x: 662, y: 12 };
const HISTORY_LABEL = { x: 655, y: 6, w: 55, h: 14 };
const CLICK_AGAIN_MS = 500;
// Grabs start at most this often: a frame is timed at most this late, and the X
// server copies the screen no more than 250 times a second beside the program.
const GRAB_EVERY_MS = 4;
const LIST = {
  app: { x: 265, y: 140, w: 300, h: 580 },
  qgit: { x: 95, y: 115, w: 495, h: 130 },
  gitg: { x: 215, y: 60, w: 385, h: 440 },
  floor: { x: 265, y: 140, w: 300, h: 580 },
};
LIST.stack = LIST.floor;
LIST.baseline = LIST.app;
export const PROGRAMS = ["qgit", "gitg", "app"];
const FLOOR = join(root, "build", "bench-floor-window");
const STACK_PAGE = join(root, "build", "bench-stack-floor", "index.html");

/** Bundles the stack floor's page (React in its production build) into build/. */
function buildStackPage() {
  const dir = dirname(STACK_PAGE);
  mkdirSync(dir, { recursive: true });
  const esbuild = join(root, "ui", "node_modules", ".bin", "esbuild");
  const args = [join(here, "react-floor.jsx"), "--bundle", "--minify", "--format=iife", "--jsx=automatic"];
  args.push('--define:process.env.NODE_ENV="production"', `--outfile=${join(dir, "page.js")}`, "--log-level=warning");
  execFileSync(esbuild, args, { env: { ...process.env, NODE_PATH: join(root, "ui", "node_modules") }, stdio: ["ignore", "inherit", "inherit"] });
  // A classic script: a page of file: URLs may not load module scripts.
  writeFileSync(STACK_PAGE, '<!doctype html><html><head><meta charset="UTF-8"><script defer src="page.js"></script></head><body style="margin:0;background:#0d1117"><div id="root"></div></body></html>');
}

// How long the processes of one start may take to end before the next start
// goes ahead anyway.
const START_END_WAIT_MS = 10_000;

/** Waits until no process carries FIRST_SCREEN_START=`mark` in its environment. */
function waitForStartToEnd(mark) {
  const entry = Buffer.from(`FIRST_SCREEN_START=${mark}\0`);
  const until = performance.now() + START_END_WAIT_MS;
  for (;;) {
    const left = readdirSync("/proc").some((name) => {
      if (!/^\d+$/.test(name)) return false;
      try {
        return readFileSync(`/proc/${name}/environ`).includes(entry);
      } catch {
        return false; // gone meanwhile, or not ours to read
      }
    });
    if (!left || performance.now() > until) return;
    execFileSync("sleep", ["0.05"]);
  }
}

/** A process and every process under it, read from /proc. */
function treePids(pid) {
  const children = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(name));
    } catch {
      // gone meanwhile
    }
  }
  const tree = [];
  const todo = [pid];
  while (todo.length) {
    const p = todo.pop();
    tree.push(p);
    todo.push(...(children.get(p) ?? []));
  }
  return tree;
}

/**
 * Processor time in ms that a process and every process under it have used,
 * children that have ended and were waited for included: the work done, which a
 * busy machine stretches in time but does not change.
 */
function cpuTree(pid) {
  let ticks = 0;
  for (const p of treePids(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const f = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // utime, stime, cutime, cstime (fields 14 to 17 of the line)
      ticks += Number(f[11]) + Number(f[12]) + Number(f[13]) + Number(f[14]);
    } catch {
      // gone meanwhile
    }
  }
  return ticks * 10;
}

/** Total PSS in kB of a process and every process under it. */
export function pssTree(pid) {
  let total = 0;
  for (const p of treePids(pid)) {
    try {
      const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p}/smaps_rollup`, "utf8"));
      if (m) total += Number(m[1]);
    } catch {
      // gone meanwhile
    }
  }
  return total;
}

/**
 * Whether a process outside the tree under `pid` maps WebKit's library (another
 * WebKit program running on the machine). Those processes take shares of the
 * library's pages, so the tree's PSS then reads lower than it would on its own
 * and the memory goal is judged on the whole-page count instead.
 */
export function webkitSharedOutside(pid) {
  const tree = new Set(treePids(pid));
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name) || tree.has(Number(name))) continue;
    try {
      if (readFileSync(`/proc/${name}/maps`, "utf8").includes("libwebkit2gtk")) return true;
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return false;
}

/**
 * Resident memory in kB of a process and every process under it, each physical
 * page counted once and whole, however many other processes share it. It needs
 * the page frame numbers of /proc/<pid>/pagemap, which only root reads; without
 * them it is null.
 */
export function aloneTree(pid) {
  const pages = new Set();
  for (const p of treePids(pid)) {
    let smaps;
    let fd;
    try {
      smaps = readFileSync(`/proc/${p}/smaps`, "utf8");
      fd = openSync(`/proc/${p}/pagemap`, "r");
    } catch {
      continue; // gone meanwhile
    }
    try {
      let range = null;
      for (const line of smaps.split("\n")) {
        const m = /^([0-9a-f]+)-([0-9a-f]+) /.exec(line);
        if (m) range = [parseInt(m[1], 16), parseInt(m[2], 16)];
        else if (range && line.startsWith("Rss:")) {
          // Only mappings with resident pages: most of the address space is reserved, not used.
          if (Number(line.split(/\s+/)[1]) > 0) {
            const entries = Buffer.alloc(((range[1] - range[0]) / 4096) * 8);
            readSync(fd, entries, 0, entries.length, (range[0] / 4096) * 8);
            for (let i = 0; i < entries.length; i += 8) {
              const e = entries.readBigUInt64LE(i);
              if (e >> 63n === 0n) continue; // not resident
              const frame = e & ((1n << 55n) - 1n);
              if (frame === 0n) return null; // frame numbers withheld
              pages.add(frame);
            }
          }
          range = null;
        }
      }
    } catch {
      // gone meanwhile
    } finally {
      closeSync(fd);
    }
  }
  return pages.size * 4;
}

const GRABBER = join(root, "build", "bench-screen-grabber");

/** Builds the grabber (screen-grabber.c) when it is missing or older than its source. */
function buildGrabber() {
  const source = join(here, "screen-grabber.c");
  if (existsSync(GRABBER) && statSync(GRABBER).mtimeMs >= statSync(source).mtimeMs) return;
  mkdirSync(dirname(GRABBER), { recursive: true });
  execFileSync("cc", ["-O2", "-o", GRABBER, source, "-lX11", "-lXext", "-lXtst"]);
}

/**
 * The screen of this process's display, grabbed and clicked through one
 * grabber process that stays connected to it (screen-grabber.c): each request
 * is a line, each answer a 4-byte big-endian length and that many bytes.
 */
function openScreen() {
  buildGrabber();
  const child = spawn(GRABBER, [], { stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  // The answer being read: its length once the four bytes of it are in, and its bytes.
  let head = Buffer.alloc(0);
  let answer = null;
  let filled = 0;
  child.stdout.on("data", (chunk) => {
    while (chunk.length) {
      if (!answer) {
        const need = 4 - head.length;
        head = Buffer.concat([head, chunk.subarray(0, need)]);
        chunk = chunk.subarray(need);
        if (head.length < 4) return;
        answer = Buffer.allocUnsafe(head.readUInt32BE(0));
        filled = 0;
        head = Buffer.alloc(0);
      }
      const n = chunk.copy(answer, filled);
      filled += n;
      chunk = chunk.subarray(n);
      if (filled === answer.length) {
        waiting.shift().resolve(answer);
        answer = null;
      }
    }
  });
  child.on("exit", (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error(`the screen grabber ended (${code})`));
  });
  const ask = (line) =>
    new Promise((resolve, reject) => {
      waiting.push({ resolve, reject });
      child.stdin.write(`${line}\n`);
    });
  return {
    // The screen, or an empty buffer when it is the same as at the grab before.
    grab: () => ask("g"),
    // Press and release together, as a quick click of a user.
    click: (x, y) => ask(`c ${Math.round(x)} ${Math.round(y)}`),
    close: () => child.stdin.end(),
  };
}

/** Where the pixels of an XWD grab start, the bytes of one row and of one pixel. */
function layout(image) {
  const field = (i) => image.readUInt32BE(4 * i);
  const stride = field(12);
  return { start: field(0) + 12 * field(19), stride, pixel: Math.floor(stride / field(4)) };
}

/** Pixels in which two grabs differ inside the region. */
function differingPixels(a, b, { x, y, w, h }) {
  const la = layout(a);
  const lb = layout(b);
  let count = 0;
  for (let row = y; row < y + h; row++) {
    const ra = la.start + row * la.stride + x * la.pixel;
    const rb = lb.start + row * lb.stride + x * lb.pixel;
    for (let col = 0; col < w; col++) {
      const pa = ra + col * la.pixel;
      const pb = rb + col * lb.pixel;
      if (a[pa] !== b[pb] || a[pa + 1] !== b[pb + 1] || a[pa + 2] !== b[pb + 2]) count++;
    }
  }
  return count;
}

/** Whether the app's "History" tab is drawn as the active one (its highlight). */
function historyTabActive(image) {
  const l = layout(image);
  const at = l.start + HISTORY_TAB.y * l.stride + HISTORY_TAB.x * l.pixel;
  const [blue, red] = [image[at], image[at + 2]];
  return blue - red >= 30;
}

/** Whether the "History" label is drawn: some of its box is in another colour than its corner. */
function historyTabShown(image) {
  const l = layout(image);
  const px = (x, y) => l.start + y * l.stride + x * l.pixel;
  const bg = px(HISTORY_LABEL.x, HISTORY_LABEL.y);
  let ink = 0;
  for (let y = HISTORY_LABEL.y; y < HISTORY_LABEL.y + HISTORY_LABEL.h; y++) {
    for (let x = HISTORY_LABEL.x; x < HISTORY_LABEL.x + HISTORY_LABEL.w; x++) {
      const at = px(x, y);
      const d = Math.abs(image[at] - image[bg]) + Math.abs(image[at + 1] - image[bg + 1]) + Math.abs(image[at + 2] - image[bg + 2]);
      if (d > 90) ink++;
    }
  }
  return ink >= 20;
}

function scratchHome() {
  const base = mkdtempSync(join(tmpdir(), "dravelo-first-screen-"));
  const dirs = { base, home: join(base, "home"), data: join(base, "data"), config: join(base, "config"), cache: join(base, "cache"), runtime: join(base, "runtime") };
  for (const d of Object.values(dirs)) mkdirSync(d, { recursive: true, mode: 0o700 });
  return dirs;
}

// One start of one program on the screen of this process's display.
async function one(program, repo) {
  const dirs = scratchHome();
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.data,
    XDG_CONFIG_HOME: dirs.config,
    XDG_CACHE_HOME: dirs.cache,
    XDG_RUNTIME_DIR: dirs.runtime,
    NO_AT_BRIDGE: "1",
  };
  let cmd;
  let args;
  const isApp = program === "app" || program === "baseline";
  // The programs whose History is a tab the user clicks.
  const clicked = isApp || program === "stack";
  if (isApp) {
    const appData = join(dirs.data, "com.dravelo.desktop");
    mkdirSync(appData, { recursive: true });
    writeFileSync(join(appData, "settings.json"), JSON.stringify({ theme: "dark", onboarding_completed: true, last_seen_whats_new_version: "[Unreleased]" }));
    writeFileSync(join(appData, "repos.json"), JSON.stringify({ repos: [{ path: repo }] }));
    [cmd, args] = [program === "app" ? APP : process.env.FIRST_SCREEN_BASELINE, [`--open-local=${repo}`]];
    if (process.env.FIRST_SCREEN_TRACE === "1") env.DRAVELO_TRACE_START = "1";
  } else if (program === "qgit") {
    // A revision on the command line opens the history at once, without the
    // dialog that asks for a range first.
    [cmd, args] = ["qgit", ["HEAD"]];
  } else if (program === "gitg") {
    [cmd, args] = ["gitg", [repo]];
  } else if (program === "floor") {
    [cmd, args] = [FLOOR, []];
  } else if (program === "stack") {
    [cmd, args] = [FLOOR, [pathToFileURL(STACK_PAGE).href]];
  } else throw new Error(`unknown program ${program}`);

  const screen = openScreen();
  const blank = await screen.grab();
  const frames = [];
  const t0 = performance.now();
  const tracing = env.DRAVELO_TRACE_START === "1";
  const child = spawn(cmd, args, { cwd: repo, env, stdio: ["ignore", "ignore", tracing ? "pipe" : "ignore"] });
  const trace = [];
  if (tracing) {
    let rest = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk) => {
      const lines = (rest + chunk).split("\n");
      rest = lines.pop();
      trace.push(...lines.filter((l) => l.startsWith("start-trace ")).map((l) => l.slice(12)));
    });
  }
  let exited = false;
  let clickedAt = -Infinity;
  child.on("exit", () => (exited = true));
  try {
    let image = blank;
    for (;;) {
      const grabStarted = performance.now();
      const changed = await screen.grab();
      const t = performance.now() - t0;
      if (changed.length) {
        image = changed;
        frames.push({ t, image });
      }
      if (frames.length && t - frames.at(-1).t >= SETTLED_MS) break;
      if (exited) throw new Error(`${program} exited before its first screen`);
      if (t > GIVE_UP_MS) throw new Error(`${program} showed no still screen in ${GIVE_UP_MS} ms`);
      if (clicked && t - clickedAt >= CLICK_AGAIN_MS && historyTabShown(image) && !historyTabActive(image)) {
        clickedAt = t;
        await screen.click(HISTORY_TAB.x, HISTORY_TAB.y);
      }
      const rest = GRAB_EVERY_MS - (performance.now() - grabStarted);
      if (rest > 0) await new Promise((r) => setTimeout(r, rest));
    }
    const pss = pssTree(child.pid);
    const alone = aloneTree(child.pid);
    const crowded = webkitSharedOutside(child.pid);
    const cpuMs = cpuTree(child.pid);
    const settled = frames.at(-1).image;
    const list = LIST[program];
    if (differingPixels(settled, blank, list) < 0.05 * list.w * list.h) throw new Error(`${program} settled without a commit list`);
    // The first screen: the first frame whose list already is the settled one.
    const first = frames.find((f) => differingPixels(f.image, settled, list) === 0);
    if (process.env.FIRST_SCREEN_KEEP) {
      for (const [i, f] of frames.entries()) {
        writeFileSync(join(process.env.FIRST_SCREEN_KEEP, `${program}-${i}-${Math.round(f.t)}${f === first ? "-first" : ""}.xwd`), f.image);
      }
    }
    return { program, ms: first.t, settledMs: frames.at(-1).t, pssKb: pss, aloneKb: alone, crowded, cpuMs, frames: frames.length, trace };
  } finally {
    screen.close();
    child.kill("SIGTERM");
    if (!exited) await new Promise((r) => child.once("exit", r));
    rmSync(dirs.base, { recursive: true, force: true });
  }
}

async function main() {
  const repo = resolve(process.argv[2] ?? "");
  const RUNS = Number(process.argv[3] ?? 5);
  const GOAL_RATIO = 1.2;
  const FLOOR_GOAL = 1.3;
  const GOAL_PSS_MB = 250;
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const verdict = (met) => (met ? "goal met" : "goal missed");
  const mb = (kb) => kb / 1024;

  /**
   * One start of `program` under its own X server and D-Bus session. It returns
   * once no process of the start is running any more: xvfb-run stops its X
   * server without waiting for it, and the next start would otherwise share the
   * machine with that server shutting down.
   */
  function startOnce(program, index) {
    const mark = `${process.pid}-${index}`;
    let out;
    try {
      out = execFileSync(
        "xvfb-run",
        ["-a", "-s", "-screen 0 1280x800x24", "dbus-run-session", "--", process.execPath, fileURLToPath(import.meta.url), "--one", program, repo],
        {
          encoding: "utf8",
          env: { ...process.env, FIRST_SCREEN_START: mark },
          stdio: ["ignore", "pipe", "pipe"],
          timeout: GIVE_UP_MS * 2,
          maxBuffer: 64 << 20,
        },
      );
    } catch (e) {
      // The start's own error, not the noise of the X server and D-Bus around it.
      const why = String(e.stderr ?? "").split("\n").filter((l) => /^(\w*Error|X Error)|^\s+at /.test(l)).slice(0, 4).join("\n");
      throw new Error(`a start of ${program} failed:\n${why || e.message}`);
    } finally {
      waitForStartToEnd(mark);
    }
    return JSON.parse(out.trim().split("\n").at(-1));
  }

  if (!existsSync(join(repo, ".git"))) throw new Error(`usage: history-first-screen.mjs <repository> [runs]; ${repo} is no repository`);
  const peers = PROGRAMS.filter((p) => p !== "app");
  const withFloor = process.env.FIRST_SCREEN_FLOOR === "1";
  const programs = [...PROGRAMS, ...(withFloor ? ["floor", "stack"] : []), ...(process.env.FIRST_SCREEN_BASELINE ? ["baseline"] : [])];
  if (withFloor) {
    const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
    execFileSync("cc", ["-O2", "-o", FLOOR, join(here, "floor-window.c"), ...flags]);
    buildStackPage();
  }
  const results = Object.fromEntries(programs.map((p) => [p, []]));
  for (let run = 0; run < RUNS; run++) {
    // Alternate who goes first, so no program always starts on a cooler machine.
    const order = run % 2 ? [...programs].reverse() : programs;
    for (const program of order) results[program].push(startOnce(program, `${run}-${program}`));
  }
  const figure = Object.fromEntries(
    programs.map((p) => {
      const alone = results[p].every((r) => r.aloneKb !== null) ? mb(median(results[p].map((r) => r.aloneKb))) : null;
      const crowded = results[p].some((r) => r.crowded);
      return [p, { ms: median(results[p].map((r) => r.ms)), pssMb: mb(median(results[p].map((r) => r.pssKb))), aloneMb: alone, crowded }];
    }),
  );
  const fastest = peers.reduce((a, b) => (figure[a].ms <= figure[b].ms ? a : b));
  const ratio = figure.app.ms / figure[fastest].ms;
  const commits = execFileSync("git", ["rev-list", "--count", "HEAD"], { cwd: repo, encoding: "utf8" }).trim();
  const peerTimes = peers.map((p) => `${p} ${figure[p].ms.toFixed(0)} ms`).join(", ");
  console.log(
    `start to the first History screen on a history of ${commits} commits (median of ${RUNS} alternated starts, each under ` +
      `its own X server): app ${figure.app.ms.toFixed(0)} ms; ${peerTimes}; ratio to the fastest GUI peer (${fastest}) ` +
      `${ratio.toFixed(2)} (goal ≤ ${GOAL_RATIO}) — ${verdict(ratio <= GOAL_RATIO)}`,
  );
  const memory = (p) => `${figure[p].pssMb.toFixed(0)} MB` + (figure[p].aloneMb === null ? "" : ` (${figure[p].aloneMb.toFixed(0)} MB whole pages)`);
  const peerMemory = peers.map((p) => `${p} ${memory(p)}`).join(", ");
  // PSS is the measure; while another WebKit program shares the library's pages
  // it reads low, and the whole-page count is judged instead.
  const judgedOnWhole = figure.app.crowded && figure.app.aloneMb !== null;
  const judged = judgedOnWhole ? figure.app.aloneMb : figure.app.pssMb;
  console.log(
    `memory at the first History screen (total PSS of the program and its processes, median; whole pages: each page ` +
      `counted once and whole): app ${memory("app")}; ${peerMemory} (goal ≤ ${GOAL_PSS_MB} MB` +
      `${judgedOnWhole ? ", judged on whole pages: another WebKit program was running" : ""}) — ${verdict(judged <= GOAL_PSS_MB)}`,
  );
  if (withFloor) {
    const toFloor = figure.app.ms / figure.floor.ms;
    console.log(
      `start to the first History screen against the floor (a bare WebKitGTK window showing a static page, same measure) ` +
        `on the same history: app ${figure.app.ms.toFixed(0)} ms, floor ${figure.floor.ms.toFixed(0)} ms ` +
        `(${(figure.floor.ms / figure[fastest].ms).toFixed(2)}x ${fastest}; floor starts ${results.floor.map((r) => r.ms.toFixed(0)).join(", ")} ms); ` +
        `ratio ${toFloor.toFixed(2)} (goal ≤ ${FLOOR_GOAL}) — ${verdict(toFloor <= FLOOR_GOAL)}`,
    );
    console.log(
      `  (the stack floor, the same bare window with a page that React draws and whose History tab is clicked as the ` +
        `app's: ${figure.stack.ms.toFixed(0)} ms, ${(figure.stack.ms / figure.floor.ms).toFixed(2)}x the floor; ` +
        `app ${(figure.app.ms / figure.stack.ms).toFixed(2)}x the stack floor)`,
    );
  }
  if (process.env.FIRST_SCREEN_BASELINE) {
    console.log(
      `  (baseline build ${process.env.FIRST_SCREEN_BASELINE}, same measure: ${figure.baseline.ms.toFixed(0)} ms, ` +
        `${(figure.baseline.ms / figure[fastest].ms).toFixed(2)}x ${fastest}; app/baseline ${(figure.app.ms / figure.baseline.ms).toFixed(2)})`,
    );
  }
  console.log(`  (app starts: ${results.app.map((r) => `${r.ms.toFixed(0)} ms, settled ${r.settledMs.toFixed(0)} ms`).join("; ")})`);
  const cpu = programs.map((p) => `${p} ${median(results[p].map((r) => r.cpuMs)).toFixed(0)} ms`).join(", ");
  console.log(`  (processor time used until the screen settled, all processes of each program, median: ${cpu})`);
  if (process.env.FIRST_SCREEN_TRACE === "1") {
    const byTime = [...results.app].sort((a, b) => a.ms - b.ms);
    const mid = byTime[Math.floor(byTime.length / 2)];
    console.log(`  app start-up time line of the median start (first screen grabbed at ${mid.ms.toFixed(0)} ms after it was started):`);
    const steps = mid.trace.map((l) => {
      const [at, ...what] = l.split(" ");
      return [Number(at), what.join(" ")];
    });
    for (const [at, what] of steps.sort((a, b) => a[0] - b[0])) console.log(`    ${at.toFixed(1).padStart(8)} ms  ${what}`);
  }
  if (process.env.FIRST_SCREEN_SUMMARY) writeFileSync(process.env.FIRST_SCREEN_SUMMARY, JSON.stringify({ peers: peerMemory }));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  if (process.argv[2] === "--one") {
    console.log(JSON.stringify(await one(process.argv[3], resolve(process.argv[4]))));
    process.exit(0);
  }
  await main();
}
