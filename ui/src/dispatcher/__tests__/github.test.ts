import { describe, expect, it, vi } from "vitest";
import { flush, installFakeHost, type FakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import type { PullRequestView, WorkflowRunEntry } from "../../lib/github";
import * as gh from "../github";

const REPO = "/work/repo";
const HEAD_SHA = "abcdef1234567890abcdef1234567890abcdef12";

function detail(head: Partial<PullRequestView["head"]> = {}): PullRequestView {
  return {
    number: 7,
    title: "Add feature",
    body: "",
    url: "https://github.com/octo/app/pull/7",
    state: "open",
    merged: false,
    draft: false,
    user: "alice",
    base: { ref: "main", sha: "1".repeat(40), label: "octo:main" },
    head: {
      ref: "feature",
      sha: HEAD_SHA,
      label: "octo:feature",
      owner: "octo",
      repo: "app",
      cloneUrl: "https://github.com/octo/app.git",
      isFork: false,
      ...head,
    },
    createdAt: "",
    updatedAt: "",
    mergeable: true,
    labels: [],
    requestedReviewers: [],
  };
}

function run(id: string, headSha: string, status = "completed"): WorkflowRunEntry {
  return { id, status, conclusion: "success", workflow: "CI", title: "", createdAt: "", url: "", headSha, headBranch: "" };
}

function githubHost(): FakeHost {
  const host = installFakeHost()
    .on("git_get_remote_origin", { url: "git@github.com:octo/app.git" })
    .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] })
    .on("git_branch_list", { branches: ["main"], current: "main" })
    .on("github_list_prs", { pulls: [] })
    .on("github_get_pr", detail())
    .on("github_pr_files", { files: [{ filename: "a.txt", status: "modified", additions: 1, deletions: 0, changes: 1 }] })
    .on("github_list_reviews", { reviews: [] })
    .on("github_list_review_comments", { comments: [] })
    .on("github_list_runs", { runs: [] });
  getState().addRepo(REPO);
  return host;
}

async function openPull(host: FakeHost, pr = detail()) {
  host.on("github_get_pr", pr);
  await gh.openPullRequest(7, "octo", "app");
}

describe("loading a pull request's files and comments", () => {
  it("keeps a file no longer in the pull request selected while comments stay on it, and says when a list was cut", async () => {
    const host = githubHost();
    const gone = {
      id: 1,
      user: "bob",
      body: "b",
      path: "gone.ts",
      line: null,
      originalLine: 3,
      side: "RIGHT",
      createdAt: "",
      htmlUrl: "",
      inReplyToId: null,
    };
    host.on("github_list_review_comments", { comments: [gone], complete: false });
    host.on("github_pr_files", { files: [{ filename: "a.txt", status: "modified", additions: 1, deletions: 0, changes: 1 }], complete: true });
    await openPull(host);
    expect(getState().pullSelectedFile).toBe("a.txt");
    expect([getState().pullFilesComplete, getState().pullCommentsComplete]).toEqual([true, false]);
    getState().setPullSelectedFile("gone.ts");
    await gh.refreshPullRequestDetail();
    expect(getState().pullSelectedFile).toBe("gone.ts");
    host.on("github_list_review_comments", { comments: [], complete: true });
    await gh.refreshPullRequestDetail();
    expect(getState().pullSelectedFile).toBe("a.txt");
    expect(getState().pullCommentsComplete).toBe(true);
  });
});

describe("checking out a pull request's branch", () => {
  interface Row {
    head: Partial<PullRequestView["head"]>;
    localBranches: string[];
    extraCommits: boolean;
    expected: string[];
    remote: string;
    outcome: gh.PullCheckoutOutcome["kind"];
  }
  const rows: Record<string, Row> = {
    "same repository, no local branch": {
      head: {},
      localBranches: ["main"],
      extraCommits: false,
      remote: "origin",
      expected: ["git_fetch", "git_branch_list", "git_branch_checkout"],
      outcome: "checked-out",
    },
    "fork, remote named after its owner": {
      head: { isFork: true, owner: "Some.User_X!!y", cloneUrl: "https://github.com/Some.User_X!!y/app.git" },
      localBranches: ["main"],
      extraCommits: false,
      remote: "some.user_x-y",
      expected: ["git_remote_add", "git_fetch", "git_branch_list", "git_branch_checkout"],
      outcome: "checked-out",
    },
    "existing local branch already contained in the pull request": {
      head: {},
      localBranches: ["main", "feature"],
      extraCommits: false,
      remote: "origin",
      expected: ["git_fetch", "git_branch_list", "git_log", "git_branch_checkout"],
      outcome: "checked-out",
    },
    "existing local branch with commits the pull request lacks": {
      head: {},
      localBranches: ["main", "feature"],
      extraCommits: true,
      remote: "origin",
      expected: ["git_fetch", "git_branch_list", "git_log"],
      outcome: "diverged",
    },
  };

  it.each(Object.entries(rows))("%s", async (_name, row) => {
    const host = githubHost();
    await openPull(host, detail(row.head));
    host
      .on("git_remote_add", null)
      .on("git_fetch", null)
      .on("git_branch_checkout", null)
      .on("git_log", { entries: row.extraCommits ? [{ sha: "x" }] : [] });
    host.on("git_branch_list", { branches: row.localBranches, current: "main" });
    host.calls.length = 0;

    const outcome = await gh.checkoutPullRequestBranch();

    expect(outcome.kind).toBe(row.outcome);
    const steps = host.names().filter((n) => n !== "git_get_remote_origin");
    expect(steps.slice(0, row.expected.length)).toEqual(row.expected);
    const fetch = host.callsOf("git_fetch")[0];
    // The explicit refspec fills the remote-tracking branch even in a single-branch clone.
    expect(fetch).toEqual({ path: REPO, remote: row.remote, refspec: `+refs/heads/feature:refs/remotes/${row.remote}/feature` });
    if (row.localBranches.includes("feature")) {
      expect(host.callsOf("git_log")[0]).toEqual({
        path: REPO,
        range: `refs/remotes/${row.remote}/feature..refs/heads/feature`,
        limit: 1,
      });
    }
    if (row.outcome === "checked-out") {
      expect(host.callsOf("git_branch_checkout")[0]).toEqual({ path: REPO, name: "feature", startPoint: `${row.remote}/feature` });
      expect(getState().toast).toBe("Checked out feature");
    } else {
      expect(outcome).toEqual({ kind: "diverged", branch: "feature", suggested: "pr-7" });
      expect(host.callsOf("git_branch_checkout")).toEqual([]);
    }
    expect(getState().error).toBeNull();
    expect(getState().loading).toBe(false);
  });

  it("checks out under the name the user chose when the local branch has its own commits", async () => {
    const host = githubHost();
    await openPull(host);
    host.on("git_fetch", null).on("git_branch_checkout", null);
    host.calls.length = 0;
    const outcome = await gh.checkoutPullRequestBranch({ localName: "pr-7" });
    expect(outcome).toEqual({ kind: "checked-out", branch: "pr-7" });
    expect(host.callsOf("git_log")).toEqual([]);
    expect(host.callsOf("git_branch_checkout")[0]).toEqual({ path: REPO, name: "pr-7", startPoint: "origin/feature" });
  });

  it("passes over an existing fork remote but stops on any other remote failure", async () => {
    const fork = detail({ isFork: true, owner: "bob", cloneUrl: "https://github.com/bob/app.git" });
    const host = githubHost();
    await openPull(host, fork);
    host.fail("git_remote_add", "error: remote bob already exists.").on("git_fetch", null).on("git_branch_checkout", null);
    expect((await gh.checkoutPullRequestBranch()).kind).toBe("checked-out");

    host.fail("git_remote_add", "fatal: not a git repository");
    host.calls.length = 0;
    expect((await gh.checkoutPullRequestBranch()).kind).toBe("failed");
    expect(getState().error).toBe("fatal: not a git repository");
    expect(host.callsOf("git_fetch")).toEqual([]);
  });

  it.each([
    ["a branch name read as an option", { ref: "-f" }],
    ["a fork URL that is not https", { isFork: true, owner: "bob", cloneUrl: "ext::sh -c touch% /tmp/pwned" }],
  ])("refuses %s before running anything", async (_what, head) => {
    const host = githubHost();
    await openPull(host, detail(head));
    host.on("git_remote_add", null).on("git_fetch", null);
    host.calls.length = 0;
    expect((await gh.checkoutPullRequestBranch()).kind).toBe("failed");
    expect(host.names().filter((n) => n !== "git_get_remote_origin")).toEqual([]);
    expect(getState().error).toBeTruthy();
  });

  it("refuses when the active folder is another repository", async () => {
    const host = githubHost();
    await openPull(host);
    host.on("git_get_remote_origin", { url: "https://github.com/other/thing.git" });
    expect((await gh.checkoutPullRequestBranch()).kind).toBe("failed");
    expect(getState().error).toBe("Active folder is not octo/app. Open that repository first.");
  });

  it("needs an open pull request", async () => {
    githubHost();
    expect((await gh.checkoutPullRequestBranch()).kind).toBe("failed");
    expect(getState().error).toBe("Open a pull request first");
  });
});

describe("signing in with the device flow", () => {
  const START = { deviceCode: "dev-1", userCode: "ABCD-1234", verificationUri: "https://github.com/login/device", expiresIn: 900, interval: 5 };

  function signInHost(polls: unknown[], start: object = START): FakeHost {
    let i = 0;
    return installFakeHost()
      .on("auth_github_device_start", start)
      .on("shell_open_external", null)
      .on("auth_github_device_poll", () => polls[Math.min(i++, polls.length - 1)])
      .on("auth_get_token", { username: "octocat" })
      .on("github_list_notifications", { notifications: [], unreadCount: 0 });
  }

  /** Advances the fake clock and lets the answered calls run. */
  async function advance(ms: number) {
    await vi.advanceTimersByTimeAsync(ms);
    await flush();
  }

  it("polls one interval apart, slows down by 5 s each time asked, and signs in", async () => {
    vi.useFakeTimers();
    const host = signInHost([{ pending: true }, { slowDown: true }, { slowDown: true }, { pending: true }, { success: true }]);
    const done = gh.signInGitHub();
    await flush();
    expect(getState().authDialog).toEqual({ userCode: "ABCD-1234", verificationUri: START.verificationUri, status: "Waiting for authorization…" });
    expect(host.callsOf("shell_open_external")).toEqual([{ url: START.verificationUri }]);
    expect(getState().isAuthenticating).toBe(true);

    const polls = () => host.callsOf("auth_github_device_poll").length;
    await advance(4999);
    expect(polls()).toBe(0);
    await advance(1);
    expect(polls()).toBe(1); // pending
    await advance(5000);
    expect(polls()).toBe(2); // slow down: the wait becomes 10 s
    expect(getState().authDialog?.status).toBe("GitHub asked to slow down — retrying…");
    await advance(9999);
    expect(polls()).toBe(2);
    await advance(1);
    expect(polls()).toBe(3); // slow down again: 15 s
    await advance(15000);
    expect(polls()).toBe(4); // pending
    expect(getState().authDialog?.status).toBe("Waiting for authorization…");
    await advance(15000);
    await done;
    expect(polls()).toBe(5);
    expect(getState().username).toBe("octocat");
    expect(getState().authDialog).toBeNull();
    expect(getState().toast).toBe("Signed in as octocat");
    expect(getState().isAuthenticating).toBe(false);
    expect(getState().error).toBeNull();
  });

  it("treats an interval below one second as five seconds", async () => {
    vi.useFakeTimers();
    const host = signInHost([{ success: true }], { ...START, interval: 0 });
    const done = gh.signInGitHub();
    await advance(4999);
    expect(host.callsOf("auth_github_device_poll")).toHaveLength(0);
    await advance(1);
    await done;
    expect(host.callsOf("auth_github_device_poll")).toHaveLength(1);
  });

  it("ends on GitHub's error with the dialog closed and the error shown", async () => {
    vi.useFakeTimers();
    signInHost([{ pending: true }, { error: "access_denied: The user has denied your application access." }]);
    const done = gh.signInGitHub();
    await advance(10000);
    await done;
    expect(getState().authDialog).toBeNull();
    expect(getState().error).toBe("access_denied: The user has denied your application access.");
    expect(getState().username).toBeNull();
    expect(getState().isAuthenticating).toBe(false);
  });

  it("times out when the code expires", async () => {
    vi.useFakeTimers();
    const host = signInHost([{ pending: true }], { ...START, expiresIn: 30, interval: 5 });
    const done = gh.signInGitHub();
    await advance(31000);
    await done;
    expect(host.callsOf("auth_github_device_poll").length).toBe(6);
    expect(getState().error).toBe("Device authorization timed out");
  });

  it("stops without a message or a further poll when cancelled during the wait", async () => {
    vi.useFakeTimers();
    const host = signInHost([{ pending: true }]);
    const done = gh.signInGitHub();
    await advance(5000);
    gh.cancelGitHubSignIn();
    expect(getState().authDialog).toBeNull();
    expect(getState().isAuthenticating).toBe(false);
    await advance(20000);
    await done;
    expect(host.callsOf("auth_github_device_poll")).toHaveLength(1);
    expect(getState().error).toBeNull();
  });

  it("reports a start failure and an opener failure", async () => {
    installFakeHost().fail("auth_github_device_start", "GITHUB_CLIENT_ID is not set. Add it to the repo-root .env and restart Dravelo.");
    await gh.signInGitHub();
    expect(getState().error).toBe("GITHUB_CLIENT_ID is not set. Add it to the repo-root .env and restart Dravelo.");

    installFakeHost().on("auth_github_device_start", START).fail("shell_open_external", "Only http(s) URLs are allowed");
    await gh.signInGitHub();
    expect(getState().authDialog).toBeNull();
    expect(getState().error).toBe("Only http(s) URLs are allowed");
  });
});

describe("the pull request detail", () => {
  it("loads the five parts together and keeps only the runs of the head commit as checks", async () => {
    const host = githubHost().on("github_list_runs", {
      runs: [run("1", "ffff"), run("2", HEAD_SHA.toUpperCase(), "in_progress"), run("3", HEAD_SHA.slice(0, 7) + "0000")],
    });
    await gh.openPullRequest(7, "octo", "app");
    expect(host.callsOf("github_list_runs")[0]).toEqual({ owner: "octo", repo: "app", limit: 30 });
    const s = getState();
    expect(s.workspaceTab).toBe("pull-request");
    expect((s.pullChecks as WorkflowRunEntry[]).map((r) => r.id)).toEqual(["2", "3"]);
    expect(s.pullChecksForHead).toBe(true);
    expect(s.pullSelectedFile).toBe("a.txt");
    expect(s.pullDetailLoading).toBe(false);
  });

  it("flags the repository's recent runs when none is on the head commit", async () => {
    githubHost().on("github_list_runs", { runs: ["1", "2", "3", "4", "5", "6"].map((id) => run(id, "ffff")) });
    await gh.openPullRequest(7, "octo", "app");
    expect((getState().pullChecks as WorkflowRunEntry[]).map((r) => r.id)).toEqual(["1", "2", "3", "4", "5"]);
    expect(getState().pullChecksForHead).toBe(false);
  });

  it("drops an answer that arrives after another pull request was opened", async () => {
    const host = githubHost();
    let release: (v: unknown) => void = () => undefined;
    host.on("github_get_pr", () => new Promise((r) => (release = r)));
    const first = gh.openPullRequest(7, "octo", "app");
    await flush();
    host.on("github_get_pr", { ...detail(), number: 8, title: "Other" });
    await gh.openPullRequest(8, "octo", "app");
    release(detail());
    await first;
    expect((getState().pullDetail as PullRequestView).number).toBe(8);
    expect(getState().pullDetailLoading).toBe(false);
  });

  it("takes owner and repository from origin and reports a repository without one", async () => {
    const host = githubHost();
    await gh.openPullRequest(7);
    expect(host.callsOf("github_get_pr")[0]).toEqual({ owner: "octo", repo: "app", number: 7 });
    host.on("git_get_remote_origin", { url: null });
    gh.closePullRequestDetail();
    await gh.openPullRequest(9);
    expect(getState().error).toBe("No GitHub remote configured for this repository");
  });
});

describe("creating a pull request", () => {
  it("creates it, asks for reviewers, sets labels, then opens it", async () => {
    const host = githubHost()
      .on("github_create_pr", { number: 7, title: "Add feature", url: "u" })
      .on("github_request_reviewers", null)
      .on("github_set_pr_labels", null);
    getState().setShowCreatePrDialog(true);
    const created = await gh.createPullRequest({
      title: "Add feature",
      head: "feature",
      base: "main",
      draft: false,
      reviewers: [" bob ", ""],
      labels: ["bug"],
    });
    expect(created?.number).toBe(7);
    expect(host.callsOf("github_create_pr")[0]).toEqual({
      owner: "octo",
      repo: "app",
      title: "Add feature",
      head: "feature",
      base: "main",
      draft: false,
    });
    expect(host.callsOf("github_request_reviewers")[0]).toEqual({ owner: "octo", repo: "app", number: 7, reviewers: ["bob"] });
    expect(host.callsOf("github_set_pr_labels")[0]).toEqual({ owner: "octo", repo: "app", number: 7, labels: ["bug"] });
    expect(getState().showCreatePrDialog).toBe(false);
    expect(getState().activePullNumber).toBe(7);
    expect(getState().workspaceTab).toBe("pull-request");
  });

  it("keeps the dialog open and says the pull request exists when a later step fails", async () => {
    githubHost()
      .on("github_create_pr", { number: 7, title: "t", url: "u" })
      .fail("github_request_reviewers", "Request reviewers failed: 422 Unprocessable Entity {}");
    getState().setShowCreatePrDialog(true);
    expect(await gh.createPullRequest({ title: "t", head: "f", base: "main", draft: false, reviewers: ["ghost"] })).toBeNull();
    expect(getState().showCreatePrDialog).toBe(true);
    expect(getState().error).toBe("Created PR #7, but: Request reviewers failed: 422 Unprocessable Entity {}");
    expect(getState().loading).toBe(false);
  });

  it.each([
    [null, "No GitHub remote configured"],
    ["https://gitlab.com/o/r.git", "Remote is not a GitHub repository"],
  ])("refuses origin %s", async (url, message) => {
    const host = githubHost().on("git_get_remote_origin", { url });
    expect(await gh.createPullRequest({ title: "t", head: "f", base: "main", draft: false })).toBeNull();
    expect(getState().error).toBe(message);
    expect(host.callsOf("github_create_pr")).toEqual([]);
  });
});

describe("review, merge and update", () => {
  it.each<[string, gh.ReviewInput, string]>([
    ["approve", { event: "APPROVE" }, "Approved on PR #7"],
    ["request changes", { event: "REQUEST_CHANGES", body: "no" }, "Requested changes on PR #7"],
    [
      "line comment",
      { event: "COMMENT", body: "x", comments: [{ path: "a.txt", body: "x", line: 3, side: "RIGHT", subjectType: "line" }] },
      "Posted line comment on PR #7",
    ],
    ["comment", { event: "COMMENT", body: "ok" }, "Commented on PR #7"],
  ])("%s: sends the head commit and toasts", async (_name, review, toast) => {
    const host = githubHost().on("github_submit_review", { id: 1, state: "COMMENTED", body: "" });
    await openPull(host);
    expect(await gh.submitPullRequestReview(review)).toBe(true);
    expect(host.callsOf("github_submit_review")[0]).toEqual({
      owner: "octo",
      repo: "app",
      number: 7,
      event: review.event,
      commitId: HEAD_SHA,
      ...(review.body !== undefined ? { body: review.body } : {}),
      ...(review.comments ? { comments: review.comments } : {}),
    });
    expect(getState().toast).toBe(toast);
  });

  it("merges at the loaded head commit and toasts the short sha when GitHub gives no message", async () => {
    const host = githubHost().on("github_merge_pr", { merged: true, message: "", sha: "0123456789abcdef" });
    await openPull(host);
    await gh.mergePullRequest({ mergeMethod: "squash" });
    expect(host.callsOf("github_merge_pr")[0]).toEqual({ owner: "octo", repo: "app", number: 7, mergeMethod: "squash", sha: HEAD_SHA });
    expect(getState().toast).toBe("Merged PR #7 (0123456)");
    expect(getState().error).toBeNull();
  });

  it("adds the sign-in hint to a refused merge, and a failing refresh after a merge is no merge failure", async () => {
    const host = githubHost().fail("github_merge_pr", "Merge pull request failed: 403 Forbidden");
    await openPull(host);
    await gh.mergePullRequest({ mergeMethod: "merge" });
    expect(getState().error).toBe(
      "Merge pull request failed: 403 Forbidden. If this persists, sign out and sign in again to refresh GitHub permissions.",
    );
    host.on("github_merge_pr", { merged: true, message: "Pull Request successfully merged", sha: "1" }).fail("git_branch_list", "boom");
    await gh.mergePullRequest({ mergeMethod: "merge" });
    expect(getState().toast).toBe("Pull Request successfully merged");
    expect(getState().error).toBeNull();
    expect(getState().loading).toBe(false);
  });

  it.each<[gh.UpdateInput, string]>([
    [{ state: "closed" }, "Closed PR #7"],
    [{ state: "open" }, "Reopened PR #7"],
    [{ draft: false }, "Marked PR #7 ready for review"],
    [{ draft: true }, "Updated PR #7"],
  ])("update %o toasts %s", async (input, toast) => {
    const host = githubHost().on("github_update_pr", { number: 7, title: "", state: "open", draft: false, url: "" });
    await openPull(host);
    await gh.updatePullRequest(input);
    expect(host.callsOf("github_update_pr")[0]).toEqual({ owner: "octo", repo: "app", number: 7, ...input });
    expect(getState().toast).toBe(toast);
  });

  it("refuses an update with nothing to change", async () => {
    const host = githubHost();
    await openPull(host);
    await gh.updatePullRequest({});
    expect(getState().error).toBe("Nothing to update on the pull request");
    expect(host.callsOf("github_update_pr")).toEqual([]);
  });
});

describe("notifications", () => {
  const note = (over: Partial<import("../../lib/github").NotificationEntry>) => ({
    id: "n1",
    title: "t",
    reason: "r",
    unread: true,
    updatedAt: "",
    repo: "octo/app",
    url: "https://github.com/octo/app/issues/3",
    subjectType: "Issue",
    avatarUrl: "",
    ...over,
  });

  it("opens an issue outside, marks it read and lowers the count", async () => {
    const host = githubHost().on("shell_open_external", null).on("github_mark_notification_read", null);
    getState().setUnreadNotifications(3);
    await gh.openNotification(note({}));
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://github.com/octo/app/issues/3" }]);
    expect(host.callsOf("github_mark_notification_read")).toEqual([{ id: "n1" }]);
    expect(getState().unreadNotifications).toBe(2);
    // One already read, or one GitHub did not mark, leaves the count.
    await gh.openNotification(note({ unread: false }));
    host.fail("github_mark_notification_read", "GitHub error: 502 Bad Gateway");
    await gh.openNotification(note({ id: "n2" }));
    expect(getState().unreadNotifications).toBe(2);
  });

  it("opens a pull request in its local clone and lowers the count", async () => {
    const host = githubHost().on("github_mark_notification_read", null);
    getState().setUnreadNotifications(1);
    await gh.openNotification(note({ subjectType: "PullRequest", url: "https://github.com/OCTO/App/pull/7" }));
    expect(getState().activePullNumber).toBe(7);
    expect(host.callsOf("shell_open_external")).toEqual([]);
    expect(getState().unreadNotifications).toBe(0);
  });

  it("opens a pull request without a local clone on GitHub", async () => {
    const host = githubHost().on("shell_open_external", null).on("github_mark_notification_read", null);
    await gh.openNotification(note({ subjectType: "PullRequest", repo: "x/y", url: "https://github.com/x/y/pull/2" }));
    expect(getState().toast).toBe("No local clone of x/y; opening on GitHub");
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://github.com/x/y/pull/2" }]);
  });

  it("marks every unread notification read, page after page", async () => {
    const pages = [[note({ id: "a" }), note({ id: "b", unread: false }), note({ id: "c" })], [note({ id: "d" })], []];
    let page = 0;
    const host = githubHost()
      .on("github_list_notifications", () => ({ notifications: pages[page++] ?? [], unreadCount: 0 }))
      .on("github_mark_notification_read", null);
    getState().setAuth("octocat");
    getState().setUnreadNotifications(51);
    await gh.markAllNotificationsRead();
    expect(host.callsOf("github_mark_notification_read")).toEqual([{ id: "a" }, { id: "c" }, { id: "d" }]);
    expect(getState().unreadNotifications).toBe(0);
    expect(getState().toast).toBe("All notifications marked as read");
  });
});
