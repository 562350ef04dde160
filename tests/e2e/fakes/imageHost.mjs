// A web host on loopback that counts every connection made to it: an HTTPS server
// with a self-signed certificate made for the run. The window's web view may refuse
// the certificate, so a connection counts as soon as it is accepted, before any
// handshake, and `connections` tells whether the page reached out at all.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createPlainServer } from "node:http";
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

/**
 * Markdown images of the host at 127.0.0.1:`port`, one a paragraph, written in
 * the shapes that name a web host to the web view without reading like
 * "https://…": no slashes, one slash, upper case, inside angle brackets, by
 * reference, inside a link, through an entity, with a percent-encoded host, plain
 * http. The one with backslashes comes out of the Markdown parser percent-encoded,
 * an address of no host at all: it shows its alternative text. `tag` keeps each
 * document's file names apart.
 */
export function imageAddressShapes(port, tag = "doc") {
  const at = `127.0.0.1:${port}`;
  return [
    `![upper](HTTPS://${at}/${tag}-upper.png)`,
    `![no slashes](https:${at}/${tag}-no-slashes.png)`,
    `![one slash](https:/${at}/${tag}-one-slash.png)`,
    `![protocol-relative](//${at}/${tag}-protocol-relative.png)`,
    `![angle](<https:${at}/${tag}-angle.png>)`,
    `![reference][${tag}-ref]`,
    `[![in a link](https:${at}/${tag}-in-link.png)](https://example.invalid/)`,
    `![entity](https&#58;//${at}/${tag}-entity.png)`,
    `![backslashes](https:\\\\${at}\\\\${tag}-backslashes.png)`,
    `![percent](https://%31%32%37.0.0.1:${port}/${tag}-percent.png)`,
    `![plain http](http:${at}/${tag}-http.png)`,
    "",
    `[${tag}-ref]: https:/${at}/${tag}-reference.png`,
  ].join("\n\n");
}

/** How many images imageAddressShapes writes that name the host. */
export const IMAGE_ADDRESS_SHAPES = 10;

/**
 * A plain-http web host on loopback that answers every path with the image
 * `png` and counts every connection made to it.
 */
export async function startPlainImageHost(png) {
  const host = { connections: 0, requests: [], port: 0 };
  const server = createPlainServer((req, res) => {
    host.requests.push({ url: req.url, headers: req.headers });
    res.writeHead(200, { "Content-Type": "image/png", "Content-Length": png.length }).end(png);
  });
  server.on("connection", () => host.connections++);
  await new Promise((res) => server.listen(0, "127.0.0.1", res));
  host.port = server.address().port;
  host.stop = () =>
    new Promise((res) => {
      server.closeAllConnections();
      server.close(() => res());
    });
  return host;
}
