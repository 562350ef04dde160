// Serves the built terminal benchmark page on 127.0.0.1 together with a folder
// listing of a generated 3,000-file repository (the palette index reads it through
// the page's bridge), opens the page in headless Chromium and prints the results
// beside their baselines: bare xterm.js for the terminal, a direct walk of the same
// folders in Node for the index.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, tmpdir, totalmem } from "node:os";
import { extname, join, normalize, sep } from "node:path";

const dist = process.argv[2];
const browser = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((b) => existsSync(b)) ?? "chromium";
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

// 3,000 files in 600 folders, three levels deep, with skipped folders that hold more.
const repo = mkdtempSync(join(tmpdir(), "dravelo-bench-palette-"));
let made = 0;
for (let a = 0; a < 10; a++) {
  for (let b = 0; b < 10; b++) {
    for (let c = 0; c < 6; c++) {
      const dir = join(repo, `pkg${a}`, `mod${b}`, `part${c}`);
      mkdirSync(dir, { recursive: true });
      for (let f = 0; f < 5; f++) writeFileSync(join(dir, `file${f}.ts`), "");
      made += 5;
    }
  }
}
mkdirSync(join(repo, "node_modules", "dep"), { recursive: true });
for (let f = 0; f < 500; f++) writeFileSync(join(repo, "node_modules", "dep", `x${f}.js`), "");

function listDir(rel) {
  const dir = rel ? join(repo, rel) : repo;
  const entries = readdirSync(dir, { withFileTypes: true })
    .filter((e) => e.name !== ".git")
    .map((e) => ({ name: e.name, path: rel ? `${rel}/${e.name}` : e.name, kind: e.isDirectory() ? "dir" : "file" }));
  entries.sort((x, y) => (x.kind === y.kind ? x.name.toLowerCase().localeCompare(y.name.toLowerCase()) : x.kind === "dir" ? -1 : 1));
  return entries;
}

function directWalk() {
  const files = [];
  const queue = [""];
  while (queue.length && files.length < 2000) {
    for (const e of listDir(queue.shift())) {
      if (e.kind === "file") files.push(e.path);
      else if (e.name !== "node_modules") queue.push(e.path);
    }
  }
  return files.length;
}

const result = new Promise((resolve) => {
  const server = createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (req.method === "POST" && url.pathname === "/result") {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        res.end("ok");
        resolve({ server, data: JSON.parse(body) });
      });
      return;
    }
    if (url.pathname === "/list-dir") {
      const rel = url.searchParams.get("path") ?? "";
      if (rel.split("/").includes("..")) {
        res.statusCode = 400;
        res.end("Path must not contain .. segments");
        return;
      }
      res.setHeader("content-type", "application/json");
      res.end(JSON.stringify({ entries: listDir(rel) }));
      return;
    }
    const path = normalize(decodeURIComponent(url.pathname)).replace(/^(\.\.[/\\])+/, "");
    const file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist + sep) || !existsSync(file)) {
      res.statusCode = 404;
      res.end();
      return;
    }
    res.setHeader("content-type", types[extname(file)] ?? "application/octet-stream");
    res.end(readFileSync(file));
  });
  server.listen(0, "127.0.0.1", () => {
    const { port } = server.address();
    const profile = mkdtempSync(join(tmpdir(), "dravelo-bench-chromium-"));
    const child = spawn(browser, [
      "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", "--window-size=1280,800", `--user-data-dir=${profile}`,
      `http://127.0.0.1:${port}/`,
    ], { stdio: "ignore" });
    result.then(() => { child.kill(); setTimeout(() => rmSync(profile, { recursive: true, force: true }), 500); });
    setTimeout(() => { console.error("benchmark page did not report within 300 s"); child.kill(); process.exit(1); }, 300_000).unref();
  });
});

const { server, data } = await result;
server.close();
if (data.error) {
  console.error(data.error);
  rmSync(repo, { recursive: true, force: true });
  process.exit(1);
}
console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${data.userAgent}`);
for (const r of data.results) {
  if (r.pane) {
    // The page sees only tasks of 50 ms and more.
    const task = (ms) => (ms > 0 ? `${ms.toFixed(0)} ms` : "under 50 ms");
    console.log(
      `${r.label}: ${r.pane.ms.toFixed(0)} ms, longest task ${task(r.pane.longest)}` +
        ` | bare xterm.js ${r.bare.ms.toFixed(0)} ms, longest task ${task(r.bare.longest)}` +
        ` | ratio ${(r.pane.ms / r.bare.ms).toFixed(2)}×`,
    );
  } else {
    const t0 = performance.now();
    const direct = directWalk();
    const directMs = performance.now() - t0;
    console.log(
      `${r.label} (${made} files): ${r.files} files indexed in ${r.ms.toFixed(0)} ms over ${r.calls} folder listings` +
        ` | direct walk in Node ${directMs.toFixed(0)} ms (${direct} files) | ratio ${(r.ms / directMs).toFixed(1)}×`,
    );
  }
}
rmSync(repo, { recursive: true, force: true });
process.exit(0);
