// Serves the built benchmark page on 127.0.0.1, opens it in headless Chromium and
// prints the timings the page posts back.
import { spawn } from "node:child_process";
import { readFileSync, existsSync, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:http";
import { cpus, tmpdir, totalmem } from "node:os";
import { extname, join, normalize } from "node:path";

const dist = process.argv[2];
const browser = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((b) => existsSync(b)) ?? "chromium";
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };

let browserProcess = null;
let profileDir = null;
async function stopBrowser() {
  const child = browserProcess;
  browserProcess = null;
  if (child && child.exitCode === null) {
    const exited = new Promise((r) => child.once("exit", r));
    // Chromium runs helper processes; the whole group goes.
    try {
      process.kill(-child.pid, "SIGTERM");
    } catch {
      child.kill();
    }
    await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
  }
  if (profileDir) {
    try {
      rmSync(profileDir, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
    } catch (e) {
      console.error(`could not remove ${profileDir}: ${e.message}`);
    }
  }
  profileDir = null;
}

const result = new Promise((resolve) => {
  const server = createServer((req, res) => {
    if (req.method === "POST" && req.url === "/progress") {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        res.end("ok");
        if (process.env.BENCH_DEBUG) console.error(body);
      });
      return;
    }
    if (req.method === "POST" && req.url === "/result") {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        res.end("ok");
        resolve({ server, data: JSON.parse(body) });
      });
      return;
    }
    const path = normalize(decodeURIComponent((req.url ?? "/").split("?")[0])).replace(/^(\.\.[/\\])+/, "");
    const file = join(dist, path === "/" ? "index.html" : path);
    if (!file.startsWith(dist) || !existsSync(file)) {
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
    profileDir = profile;
    browserProcess = spawn(browser, [
      "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
      "--disable-component-update", "--disable-sync", ...(process.env.BENCH_DEBUG ? ["--enable-logging=stderr"] : []), "--window-size=1280,800", `--user-data-dir=${profile}`,
      `http://127.0.0.1:${port}/?runs=${process.env.BENCH_RUNS ?? 5}`,
    ], { stdio: process.env.BENCH_DEBUG ? "inherit" : "ignore", detached: true });
    setTimeout(async () => { console.error("benchmark page did not report within 180 s"); await stopBrowser(); process.exit(1); }, 180_000).unref();
  });
});

const { server, data } = await result;
server.close();
await stopBrowser();
if (data.error) {
  console.error(data.error);
  process.exit(1);
}
console.log(`hardware: ${cpus()[0]?.model} × ${cpus().length}, ${(totalmem() / 2 ** 30).toFixed(1)} GiB; ${data.userAgent}`);
for (const r of data.results) {
  const sorted = [...r.ms].sort((a, b) => a - b);
  console.log(`${r.label}: median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms (runs: ${r.ms.map((m) => m.toFixed(0)).join(", ")})`);
}
process.exit(0);
