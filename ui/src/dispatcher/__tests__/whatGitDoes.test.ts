// What the store says Git is doing while it does it: status reads held by the
// window's own branch switch, rows moved as soon as Git staged them, and banners that
// belong to their repository and action.
import { describe, expect, it } from "vitest";
import { flush, installFakeHost, type FakeHost } from "../../test/fakeHost";
import { getState, workTreeHold } from "../../store/store";
import * as refresh from "../refresh";
import * as actions from "../repoActions";
import type { GitStatusSummary } from "../../store/types";

const REPO = "/work/repo";
const OTHER = "/work/other";
const DIRTY: GitStatusSummary = { branch: "main", staged: [], unstaged: ["a.txt", "b.txt"], untracked: ["new.txt"] };

/** A promise the test settles itself, standing for a Git run that takes its time. */
function held<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

function host(): FakeHost {
  const h = installFakeHost()
    .on("git_status", DIRTY)
    .on("git_branch_list", { branches: ["main", "topic"], current: "main" })
    .on("git_stash_list", { entries: [] })
    .on("git_tag_list", { entries: [] })
    .on("git_remote_ahead", { ahead: null, behind: null })
    .on("git_log", { entries: [] });
  getState().addRepo(REPO);
  return h;
}

describe("the window's own branch switch", () => {
  it("holds status reads and the actions on the work tree until Git has finished", async () => {
    const h = host();
    await refresh.refreshStatus();
    const checkout = held<null>();
    h.on("git_branch_checkout", () => checkout.promise);
    const switching = actions.checkoutBranch("topic");
    await flush();
    expect(getState().switchingTo).toEqual({ repoPath: REPO, branch: "topic" });
    expect(workTreeHold(getState())).toBe("Switching to topic…: this waits until Git has finished");

    const reads = h.callsOf("git_status").length;
    const asked = refresh.refreshStatus();
    await actions.stageAll();
    await flush();
    expect(h.callsOf("git_status").length).toBe(reads);
    expect(h.callsOf("git_add")).toEqual([]);
    expect(getState().statusReadSince).not.toBeNull();

    checkout.resolve(null);
    await switching;
    await asked;
    expect(getState().switchingTo).toBeNull();
    expect(h.callsOf("git_status").length).toBeGreaterThan(reads);
    expect(getState().toast).toBe("Switched to topic");
  });

  it("reads the status at once after a switch that failed", async () => {
    const h = host().fail("git_branch_checkout", "fatal: a.dat: smudge filter x failed\nThe switch stopped halfway.");
    await expect(actions.checkoutBranch("topic")).rejects.toBeDefined();
    await flush(30);
    expect(getState().switchingTo).toBeNull();
    expect(h.names().slice(h.names().indexOf("git_branch_checkout"))).toContain("git_status");
  });
});

describe("a slow status read", () => {
  it("is said in the store, and a staged row moves before it ends", async () => {
    const h = host();
    await refresh.refreshStatus();
    const listedAt = getState().statusListedAt;
    expect(listedAt).not.toBeNull();
    expect(getState().statusReadSince).toBeNull();

    const read = held<GitStatusSummary>();
    h.on("git_status", () => read.promise).on("git_add", null);
    const reading = refresh.refreshStatus();
    await flush();
    expect(getState().statusReadSince).not.toBeNull();

    const staging = actions.stageFiles(["b.txt", "new.txt"]);
    await flush(30);
    expect(getState().status).toMatchObject({ staged: ["b.txt", "new.txt"], unstaged: ["a.txt"], untracked: [] });
    expect(getState().toast).toBe("Staged");
    expect(getState().loading).toBe(false);
    // The lists are still those of the last read that ended.
    expect(getState().statusListedAt).toBe(listedAt);

    read.resolve({ ...DIRTY, staged: ["b.txt", "new.txt"], unstaged: ["a.txt"], untracked: [] });
    h.on("git_status", { ...DIRTY, staged: ["b.txt", "new.txt"], unstaged: ["a.txt"], untracked: [] });
    await reading;
    await staging;
    expect(getState().statusReadSince).toBeNull();
  });

  it("that fails still reads the branch Git knows", async () => {
    const h = host().fail("git_status", "fatal: b.txt: clean filter 'bad' failed");
    await refresh.refreshStatus();
    expect(getState().error).toBe("fatal: b.txt: clean filter 'bad' failed");
    expect(h.names()).toContain("git_branch_list");
    expect(getState().currentBranch).toBe("main");

    // The next read that succeeds ends its banner.
    h.on("git_status", DIRTY);
    await refresh.refreshStatus();
    expect(getState().error).toBeNull();
  });
});

describe("a banner", () => {
  it("belongs to its repository and ends when its own action succeeds", async () => {
    const h = host().fail("git_add", "Nothing was staged: c.txt changed since the list was shown. Look at the changes again.");
    await refresh.refreshStatus();
    await actions.stageAll();
    expect(getState()).toMatchObject({ errorRepo: REPO, errorKey: "Stage all failed" });

    // Another action's success leaves it; a retry that succeeds ends it.
    h.on("git_push", null);
    await actions.push();
    expect(getState().error).not.toBeNull();
    h.on("git_add", null);
    await actions.stageAll();
    expect(getState().error).toBeNull();

    // A failure that comes back after the switch to another repository stays with its own.
    const push = held<never>();
    h.on("git_push", () => push.promise);
    const pushing = actions.push();
    await flush();
    getState().addRepo(OTHER);
    push.resolve(Promise.reject("rejected") as never);
    await pushing;
    expect(getState()).toMatchObject({ activeRepoPath: OTHER, error: "rejected", errorRepo: REPO });
  });
});
