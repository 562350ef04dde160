// A fake GitHub on loopback for the end-to-end suites: the device-flow sign-in of
// the web host, the REST endpoints the program uses for pull requests, reviews,
// labels, Actions runs and notifications, and the GraphQL mutations that change a
// pull request's draft flag. It keeps pull requests in memory and records every
// request, so a suite can check what the window sent. Like GitHub, a REST update
// of a pull request ignores "draft".
import { createServer } from "node:http";

const json = (res, status, value) => {
  const body = JSON.stringify(value);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) });
  res.end(body);
};

function readBody(req) {
  return new Promise((resolve) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      const type = req.headers["content-type"] ?? "";
      if (!text) return resolve(null);
      if (type.includes("application/x-www-form-urlencoded")) return resolve(Object.fromEntries(new URLSearchParams(text)));
      try {
        resolve(JSON.parse(text));
      } catch {
        resolve(text);
      }
    });
  });
}

const user = (login) => ({ login, avatar_url: "" });

/** GitHub's id of the fake repository, which its Link headers name instead of owner and name. */
const REPOSITORY_ID = 4242;
/** GitHub lists at most this many files of a pull request. */
const FILE_LIST_LIMIT = 3000;

/**
 * One page of a list as GitHub answers it: `per_page` (default 30, at most 100) items
 * of page `page` (default 1), with a Link header naming the next and last pages (and
 * the previous and first after the first) at the repository-id address GitHub uses.
 */
function paged(res, url, items, pagePath) {
  const perPage = Math.min(100, Math.max(1, Number(url.searchParams.get("per_page") ?? 30) || 30));
  const pageNo = Math.max(1, Number(url.searchParams.get("page") ?? 1) || 1);
  const last = Math.max(1, Math.ceil(items.length / perPage));
  const at = (n) => `<${pagePath}?per_page=${perPage}&page=${n}>`;
  const links = [];
  if (pageNo > 1) links.push(`${at(pageNo - 1)}; rel="prev"`);
  if (pageNo < last) links.push(`${at(pageNo + 1)}; rel="next"`, `${at(last)}; rel="last"`);
  if (pageNo > 1) links.push(`${at(1)}; rel="first"`);
  const body = JSON.stringify(items.slice((pageNo - 1) * perPage, pageNo * perPage));
  const headers = { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body) };
  if (links.length) headers.Link = links.join(", ");
  res.writeHead(200, headers);
  res.end(body);
}

/** One changed file of a pull request as the files endpoint answers it. */
export function prFile(filename, patch, { status = "modified", previousFilename } = {}) {
  const lines = (patch ?? "").split("\n");
  return {
    filename,
    status,
    additions: lines.filter((l) => l.startsWith("+")).length,
    deletions: lines.filter((l) => l.startsWith("-")).length,
    changes: lines.filter((l) => /^[+-]/.test(l)).length,
    ...(patch === undefined ? {} : { patch }),
    ...(previousFilename ? { previous_filename: previousFilename } : {}),
  };
}

export class FakeGitHub {
  constructor({ owner = "octo", repo = "app", login = "octocat", token = "gho_fake_token" } = {}) {
    this.owner = owner;
    this.repo = repo;
    this.login = login;
    this.token = token;
    this.requests = [];
    this.pulls = new Map();
    this.files = new Map();
    this.comments = new Map();
    this.reviews = new Map();
    this.runs = [];
    this.labels = [
      { name: "bug", color: "d73a4a", description: "Something isn't working" },
      { name: "enhancement", color: "a2eeef", description: "New feature or request" },
    ];
    /** When set, {type, message}: the draft mutations answer with this GraphQL error. */
    this.graphqlError = null;
    this.nextNumber = 1;
    this.nextId = 1000;
    /** What the access-token endpoint answers, in order; the last repeats. */
    this.devicePolls = [{ error: "authorization_pending" }, { access_token: this.token, token_type: "bearer" }];
    this.pollCount = 0;
    /** When set, {status, body}: the device-code endpoint answers with this error. */
    this.deviceStartError = null;
    /** When set, a promise: the signed-in user (/user) is answered only once it settles. */
    this.userGate = null;
  }

  get webBase() {
    return `http://127.0.0.1:${this.port}`;
  }

  get apiBase() {
    return `http://127.0.0.1:${this.port}/api`;
  }

  /** The environment that points the program at this fake. */
  env() {
    return {
      DRAVELO_TEST_GITHUB_API_BASE: this.apiBase,
      DRAVELO_TEST_GITHUB_WEB_BASE: this.webBase,
      GITHUB_CLIENT_ID: "Iv1.e2e0000000000000",
    };
  }

  start() {
    this.server = createServer((req, res) => {
      readBody(req)
        .then((body) => this.handle(req, res, body))
        .catch((e) => json(res, 500, { message: String(e) }));
    });
    return new Promise((resolve) => {
      this.server.listen(0, "127.0.0.1", () => {
        this.port = this.server.address().port;
        resolve(this);
      });
    });
  }

  stop() {
    return new Promise((resolve) => this.server.close(() => resolve()));
  }

  /** Requests whose method and path (without the query) match. */
  requestsTo(method, path) {
    return this.requests.filter((r) => r.method === method && r.path === path);
  }

  /**
   * Adds an open pull request; `user: null` stands for an account that was deleted.
   * `comments` may be on files the pull request no longer has (a later push took them out).
   */
  addPull({ title, body = "", head = "feature", base = "main", headSha = "a".repeat(40), draft = false, files = [], comments = [], user: author = this.login }) {
    const number = this.nextNumber++;
    this.pulls.set(number, {
      number,
      title,
      body,
      state: "open",
      draft,
      merged: false,
      mergedAt: null,
      head,
      base,
      headSha,
      labels: [],
      requested_reviewers: [],
      user: author,
    });
    this.files.set(number, files);
    this.comments.set(
      number,
      comments.map((c) => this.comment(number, c)),
    );
    this.reviews.set(number, []);
    return number;
  }

  /** A review comment; `outdated` stands for one GitHub no longer places on the diff (line null). */
  comment(number, { path, line, side = "RIGHT", body, user: login = "reviewer", outdated = false }) {
    const id = this.nextId++;
    return {
      id,
      user: user(login),
      body,
      path,
      line: outdated ? null : (line ?? null),
      original_line: line ?? null,
      side,
      created_at: "2026-12-01T10:00:00Z",
      html_url: `${this.webBase}/${this.owner}/${this.repo}/pull/${number}#discussion_r${id}`,
    };
  }

  pullRecord(p) {
    const repo = { name: this.repo, owner: user(this.owner), fork: false, clone_url: `${this.webBase}/${this.owner}/${this.repo}.git` };
    return {
      number: p.number,
      node_id: this.nodeId(p.number),
      title: p.title,
      body: p.body,
      state: p.state,
      locked: false,
      draft: p.draft,
      merged: p.merged,
      merged_at: p.mergedAt,
      closed_at: p.state === "closed" ? (p.mergedAt ?? "2026-12-02T09:00:00Z") : null,
      merge_commit_sha: p.merged ? "c0ffee0123456789c0ffee0123456789c0ffee01" : null,
      mergeable_state: p.state === "open" && !p.merged ? "clean" : "unknown",
      html_url: `${this.webBase}/${this.owner}/${this.repo}/pull/${p.number}`,
      user: p.user === null ? null : user(p.user),
      base: { ref: p.base, sha: "b".repeat(40), label: `${this.owner}:${p.base}`, repo },
      head: { ref: p.head, sha: p.headSha, label: `${this.owner}:${p.head}`, user: user(this.owner), repo },
      created_at: "2026-12-01T09:00:00Z",
      updated_at: "2026-12-01T09:30:00Z",
      mergeable: p.state === "open" && !p.merged ? true : null,
      changed_files: (this.files.get(p.number) ?? []).length,
      labels: p.labels.map((name) => this.labels.find((l) => l.name === name) ?? { name, color: "ededed" }),
      requested_reviewers: p.requested_reviewers.map(user),
    };
  }

  nodeId(number) {
    return `PR_kwDOfake${number}`;
  }

  /** GitHub's GraphQL endpoint, for the two mutations of the draft flag. */
  graphql(res, body) {
    const query = typeof body?.query === "string" ? body.query : "";
    const field = ["markPullRequestReadyForReview", "convertPullRequestToDraft"].find((f) => query.includes(f));
    if (!field) return json(res, 200, { errors: [{ message: "Unknown query" }] });
    const error = (type, message) => json(res, 200, { data: { [field]: null }, errors: [{ type, path: [field], message }] });
    const id = body.variables?.id;
    const p = [...this.pulls.values()].find((x) => this.nodeId(x.number) === id);
    if (!p) return error("NOT_FOUND", `Could not resolve to a node with the global id of '${id}'`);
    if (this.graphqlError) return error(this.graphqlError.type, this.graphqlError.message);
    p.draft = field === "convertPullRequestToDraft";
    const state = p.merged ? "MERGED" : p.state === "open" ? "OPEN" : "CLOSED";
    const url = `${this.webBase}/${this.owner}/${this.repo}/pull/${p.number}`;
    return json(res, 200, { data: { [field]: { pullRequest: { number: p.number, title: p.title, url, state, isDraft: p.draft } } } });
  }

  rawDiff(number) {
    return (this.files.get(number) ?? [])
      .map((f) => `diff --git a/${f.filename} b/${f.filename}\n--- a/${f.filename}\n+++ b/${f.filename}\n${f.patch ?? ""}\n`)
      .join("");
  }

  /** A page of a pull request's files (at most 3,000 of them, as GitHub lists) or review comments. */
  pageOf(res, url, number, list) {
    const items = list === "files" ? (this.files.get(number) ?? []).slice(0, FILE_LIST_LIMIT) : (this.comments.get(number) ?? []);
    return paged(res, url, items, `${this.apiBase}/repositories/${REPOSITORY_ID}/pulls/${number}/${list}`);
  }

  handle(req, res, body) {
    const url = new URL(req.url, "http://127.0.0.1");
    const path = url.pathname;
    this.requests.push({ method: req.method, path, query: url.search, body, authorization: req.headers.authorization ?? null });

    // The web host: device-flow sign-in.
    if (req.method === "POST" && path === "/login/device/code") {
      if (this.deviceStartError) return json(res, this.deviceStartError.status, this.deviceStartError.body);
      return json(res, 200, {
        device_code: "device-e2e",
        user_code: "WDJB-MJHT",
        verification_uri: `${this.webBase}/login/device`,
        expires_in: 900,
        interval: 1,
      });
    }
    if (req.method === "POST" && path === "/login/oauth/access_token") {
      const answer = this.devicePolls[Math.min(this.pollCount++, this.devicePolls.length - 1)];
      return json(res, 200, answer);
    }
    if (!path.startsWith("/api/")) return json(res, 404, { message: "Not Found" });
    const api = path.slice(4);
    const authed = req.headers.authorization === `Bearer ${this.token}`;

    if (api === "/graphql" && req.method === "POST") {
      return authed ? this.graphql(res, body) : json(res, 401, { message: "Bad credentials" });
    }

    if (api === "/user") {
      const answer = () => (authed ? json(res, 200, user(this.login)) : json(res, 401, { message: "Bad credentials" }));
      return this.userGate ? this.userGate.then(answer) : answer();
    }
    if (api === "/notifications") return json(res, 200, []);
    if (api.startsWith("/users/") && api.endsWith("/received_events")) return json(res, 200, []);

    // Later pages of a list, at the address GitHub's Link header gives.
    const byId = new RegExp(`^/repositories/${REPOSITORY_ID}/pulls/(\\d+)/(files|comments)$`).exec(api);
    if (byId && req.method === "GET") {
      if (!authed) return json(res, 401, { message: "Requires authentication" });
      return this.pageOf(res, url, Number(byId[1]), byId[2]);
    }

    const prefix = `/repos/${this.owner}/${this.repo}`;
    if (!api.startsWith(prefix)) return json(res, 404, { message: "Not Found" });
    const rest = api.slice(prefix.length);
    const writes = req.method !== "GET";
    if (writes && !authed) return json(res, 401, { message: "Requires authentication" });

    if (rest === "/pulls" && req.method === "GET") {
      const open = [...this.pulls.values()].filter((p) => p.state === "open");
      return json(res, 200, open.map((p) => this.pullRecord(p)));
    }
    if (rest === "/pulls" && req.method === "POST") {
      const number = this.addPull({ title: body.title, body: body.body, head: body.head, base: body.base, draft: body.draft });
      const p = this.pullRecord(this.pulls.get(number));
      return json(res, 201, p);
    }
    if (rest === "/labels") return json(res, 200, this.labels);
    if (rest === "/actions/runs") return json(res, 200, { total_count: this.runs.length, workflow_runs: this.runs });

    let m = /^\/(pulls|issues)\/(\d+)(\/.*)?$/.exec(rest);
    if (!m) return json(res, 404, { message: "Not Found" });
    const number = Number(m[2]);
    const p = this.pulls.get(number);
    if (!p) return json(res, 404, { message: "Not Found" });
    const tail = m[3] ?? "";

    if (m[1] === "issues" && tail === "/labels" && req.method === "POST") {
      for (const name of body.labels) if (!p.labels.includes(name)) p.labels.push(name);
      return json(res, 200, p.labels.map((name) => this.labels.find((l) => l.name === name)));
    }
    if (m[1] !== "pulls") return json(res, 404, { message: "Not Found" });

    if (tail === "" && req.method === "GET") {
      if ((req.headers.accept ?? "").includes("diff")) {
        res.writeHead(200, { "Content-Type": "text/plain; charset=utf-8" });
        return res.end(this.rawDiff(number));
      }
      return json(res, 200, this.pullRecord(p));
    }
    if (tail === "" && req.method === "PATCH") {
      // GitHub takes "draft" here without error and changes nothing.
      if (body.state) p.state = body.state;
      return json(res, 200, this.pullRecord(p));
    }
    if (tail === "/files" || tail === "/comments") return this.pageOf(res, url, number, tail.slice(1));
    if (tail === "/requested_reviewers" && req.method === "POST") {
      p.requested_reviewers.push(...body.reviewers);
      return json(res, 201, this.pullRecord(p));
    }
    if (tail === "/reviews" && req.method === "GET") return json(res, 200, this.reviews.get(number) ?? []);
    if (tail === "/reviews" && req.method === "POST") {
      const state = { APPROVE: "APPROVED", REQUEST_CHANGES: "CHANGES_REQUESTED", COMMENT: "COMMENTED" }[body.event];
      const review = { id: this.nextId++, user: user(this.login), state, body: body.body ?? "", submitted_at: "2026-12-17T10:00:00Z" };
      this.reviews.get(number).push(review);
      for (const c of body.comments ?? []) {
        this.comments.get(number).push(this.comment(number, { path: c.path, line: c.line, side: c.side, body: c.body, user: this.login }));
      }
      return json(res, 200, review);
    }
    if (tail === "/merge" && req.method === "PUT") {
      if (body.sha && body.sha !== p.headSha) return json(res, 409, { message: "Head branch was modified. Review and try the merge again." });
      p.merged = true;
      p.mergedAt = "2026-12-17T11:00:00Z";
      p.state = "closed";
      return json(res, 200, { sha: "c0ffee0123456789c0ffee0123456789c0ffee01", merged: true, message: "Pull Request successfully merged" });
    }
    return json(res, 404, { message: "Not Found" });
  }
}
