// A web host on loopback that counts every connection made to it: an HTTPS server
// with a self-signed certificate made for the run. The window's web view may refuse
// the certificate, so a connection counts as soon as it is accepted, before any
// handshake, and `connections` tells whether the page reached out at all.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";

export async function startImageHost() {
  const dir = mkdtempSync(join(tmpdir(), "dravelo-e2e-tls-"));
  const key = join(dir, "key.pem");
  const cert = join(dir, "cert.pem");
  execFileSync(
    "openssl",
    ["req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"],
    { stdio: "ignore" },
  );
  const host = { connections: 0, requests: [], port: 0 };
  const server = createServer({ key: readFileSync(key), cert: readFileSync(cert) }, (req, res) => {
    host.requests.push(req.url);
    res.writeHead(404).end();
  });
  server.on("connection", () => host.connections++);
  server.on("tlsClientError", () => {});
  await new Promise((res) => server.listen(0, "127.0.0.1", res));
  host.port = server.address().port;
  host.origin = `https://127.0.0.1:${host.port}`;
  host.stop = () =>
    new Promise((res) => {
      server.closeAllConnections();
      server.close(() => {
        rmSync(dir, { recursive: true, force: true });
        res();
      });
    });
  return host;
}
