import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { cleanupCandidates, cleanupDeleteOrder } from "../../../dispatcher/branchCleanup";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { BranchesPanel } from "../BranchesPanel";
import { PullRequestsPanel } from "../PullRequestsPanel";
import { StashPanel } from "../StashPanel";

const REPO = "/work/repo";

function railHost(): FakeHost {
  const host = installFakeHost()
    .on("git_branch_list", { branches: ["main", "done", "gone-ahead", "gone-clean"], current: "main" })
    .on("git_stash_list", {
      entries: [
        { index: 0, message: "" },
        { index: 1, message: "WIP on main" },
      ],
    })
    .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] });
  getState().addRepo(REPO);
  getState().setBranches(["main", "done", "gone-ahead", "gone-clean"], "main");
  return host;
}

const dialog = () => screen.getByRole("dialog");
const click = async (el: HTMLElement) => {
  await act(async () => {
    fireEvent.click(el);
    await flush(20);
  });
};

describe("clean-up candidates", () => {
  it("lists merged names first, then stale names not listed yet, each once", () => {
    expect(cleanupCandidates(["a", "b"], ["b", "c", "c"])).toEqual([
      { name: "a", reason: "merged" },
      { name: "b", reason: "merged" },
      { name: "c", reason: "stale" },
    ]);
  });

  it("deletes the names that are not stale first, keeping the selection order", () => {
    expect(cleanupDeleteOrder(["s1", "m1", "both", "m2"], ["s1", "both"])).toEqual(["m1", "m2", "s1", "both"]);
  });
});

describe("Branches panel clean-up", () => {
  it("tries the safe delete on every selected branch and force-deletes only what Git refused, after naming them", async () => {
    const host = railHost()
      .on("git_branch_cleanup_candidates", { current: "main", merged: ["done"], stale: ["gone-ahead", "gone-clean"] })
      .on("git_branch_delete", (args) =>
        args.name === "gone-ahead" && !args.force ? Promise.reject("error: the branch 'gone-ahead' is not fully merged.") : null,
      );
    render(<BranchesPanel />);
    await click(screen.getByRole("button", { name: "Clean up branches…" }));
    const box = screen.getByLabelText("Branch cleanup");
    expect(
      within(box)
        .getAllByRole("checkbox")
        .map((c) => (c as HTMLInputElement).checked),
    ).toEqual([true, true, true]);

    await click(within(box).getByRole("button", { name: "Delete selected (3)" }));
    expect(dialog().getAttribute("aria-label")).toBe("Delete selected branches?");
    expect(dialog().textContent).toContain("Delete 3 local branch(es): done, gone-ahead, gone-clean?");
    expect(dialog().textContent).toContain("safe delete (-d)");
    await click(within(dialog()).getByRole("button", { name: "Delete" }));

    expect(host.callsOf("git_branch_delete")).toEqual([
      { path: REPO, name: "done", force: false },
      { path: REPO, name: "gone-ahead", force: false },
      { path: REPO, name: "gone-clean", force: false },
    ]);
    expect(getState().toast).toBe("Deleted 2 branches");
    // The second question names exactly the branch Git kept.
    expect(dialog().getAttribute("aria-label")).toBe("Force delete unmerged branches?");
    expect(dialog().textContent).toContain("with the safe delete: gone-ahead.");
    await click(within(dialog()).getByRole("button", { name: "Force delete" }));
    expect(host.callsOf("git_branch_delete").slice(3)).toEqual([{ path: REPO, name: "gone-ahead", force: true }]);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("forces nothing when the user declines the second question", async () => {
    const host = railHost()
      .on("git_branch_cleanup_candidates", { current: "main", merged: [], stale: ["gone-ahead"] })
      .fail("git_branch_delete", "error: the branch 'gone-ahead' is not fully merged.");
    render(<BranchesPanel />);
    await click(screen.getByRole("button", { name: "Clean up branches…" }));
    await click(screen.getByRole("button", { name: "Delete selected (1)" }));
    await click(within(dialog()).getByRole("button", { name: "Delete" }));
    await click(within(dialog()).getByRole("button", { name: "Cancel" }));
    expect(host.callsOf("git_branch_delete")).toEqual([{ path: REPO, name: "gone-ahead", force: false }]);
  });

  it("shows an empty scan and a failed one", async () => {
    const host = railHost().on("git_branch_cleanup_candidates", { current: "main", merged: [], stale: [] });
    render(<BranchesPanel />);
    await click(screen.getByRole("button", { name: "Clean up branches…" }));
    expect(screen.getByText("No cleanup candidates.")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Delete selected (0)" }) as HTMLButtonElement).disabled).toBe(true);

    host.fail("git_branch_cleanup_candidates", "fatal: bad");
    await click(screen.getByRole("button", { name: "Clean up branches…" }));
    expect(getState().error).toBe("fatal: bad");
    expect(screen.queryByLabelText("Branch cleanup")).toBeNull();
  });
});

describe("switching repositories", () => {
  it("closes the clean-up box and drops a scan that answers for the previous repository", async () => {
    const host = railHost().on("git_branch_cleanup_candidates", { current: "main", merged: ["done"], stale: [] });
    render(<BranchesPanel />);
    await click(screen.getByRole("button", { name: "Clean up branches…" }));
    expect(screen.getByRole("button", { name: "Delete selected (1)" })).toBeTruthy();
    act(() => getState().addRepo("/work/other"));
    expect(screen.queryByText("Cleanup candidates")).toBeNull();

    let answer!: () => void;
    host.on("git_branch_cleanup_candidates", () => new Promise((r) => (answer = () => r({ current: "x", merged: ["old"], stale: [] }))));
    await click(screen.getByRole("button", { name: "Clean up branches…" }));
    act(() => getState().addRepo(REPO));
    await act(async () => {
      answer();
      await flush(20);
    });
    expect(screen.queryByText("old")).toBeNull();
  });
});

describe("Stash panel", () => {
  it("lists a stash without message by its reference and asks before dropping", async () => {
    const host = railHost().on("git_stash_drop", null);
    render(<StashPanel />);
    await act(async () => flush(20));
    expect(screen.getByText("stash@{0}")).toBeTruthy();
    expect(screen.getByText("WIP on main")).toBeTruthy();

    await click(screen.getAllByRole("button", { name: "Drop" })[1]);
    expect(dialog().getAttribute("aria-label")).toBe("Drop stash?");
    expect(dialog().textContent).toContain("Permanently drop WIP on main?");
    await click(within(dialog()).getByRole("button", { name: "Cancel" }));
    expect(host.callsOf("git_stash_drop")).toEqual([]);

    await click(screen.getAllByRole("button", { name: "Drop" })[1]);
    await click(within(dialog()).getByRole("button", { name: "Drop" }));
    expect(host.callsOf("git_stash_drop")).toEqual([{ path: REPO, index: 1 }]);
  });

  it("stashes with the trimmed message, or none when blank", async () => {
    const host = railHost().on("git_stash_push", null);
    render(<StashPanel />);
    const field = screen.getByPlaceholderText("Stash message (optional)");
    fireEvent.change(field, { target: { value: "   " } });
    await click(screen.getByRole("button", { name: "Stash" }));
    fireEvent.change(field, { target: { value: "  wip  " } });
    await click(screen.getByRole("button", { name: "Stash" }));
    expect(host.callsOf("git_stash_push")).toEqual([{ path: REPO }, { path: REPO, message: "wip" }]);
  });

  it("empties the message once stashed and keeps it when the stash fails", async () => {
    const host = railHost().fail("git_stash_push", "No local changes to save");
    render(<StashPanel />);
    const field = screen.getByPlaceholderText<HTMLInputElement>("Stash message (optional)");
    fireEvent.change(field, { target: { value: "first try" } });
    await click(screen.getByRole("button", { name: "Stash" }));
    expect(field.value).toBe("first try");
    host.on("git_stash_push", null);
    await click(screen.getByRole("button", { name: "Stash" }));
    expect(field.value).toBe("");
  });

  it("sends the id of the entry shown with Apply, Pop and Drop", async () => {
    const sha = "c".repeat(40);
    const host = railHost()
      .on("git_stash_list", { entries: [{ index: 0, message: "WIP on main", sha }] })
      .on("git_stash_apply", null)
      .on("git_stash_pop", null)
      .on("git_stash_drop", null);
    render(<StashPanel />);
    await act(async () => flush(20));
    await click(screen.getByRole("button", { name: "Apply" }));
    await click(screen.getByRole("button", { name: "Pop" }));
    await click(screen.getByRole("button", { name: "Drop" }));
    await click(within(dialog()).getByRole("button", { name: "Drop" }));
    for (const command of ["git_stash_apply", "git_stash_pop", "git_stash_drop"])
      expect(host.callsOf(command)).toEqual([{ path: REPO, index: 0, sha }]);
  });
});

describe("Branches panel names", () => {
  it("keeps a name Git refuses so it can be corrected, and empties the field once the branch exists", async () => {
    const host = railHost().fail("git_branch_create", "fatal: 'bad.lock' is not a valid branch name");
    render(<BranchesPanel />);
    const field = screen.getByPlaceholderText<HTMLInputElement>("new-branch");
    fireEvent.change(field, { target: { value: "bad.lock" } });
    await click(screen.getByRole("button", { name: "Add" }));
    expect(getState().error).toBe("fatal: 'bad.lock' is not a valid branch name");
    expect(field.value).toBe("bad.lock");
    host.on("git_branch_create", null);
    fireEvent.change(field, { target: { value: "good" } });
    await click(screen.getByRole("button", { name: "Add" }));
    expect(host.callsOf("git_branch_create").at(-1)).toEqual({ path: REPO, name: "good" });
    expect(field.value).toBe("");
  });
});

describe("text typed in the rail", () => {
  const fields = () => ({
    branch: screen.getByPlaceholderText<HTMLInputElement>("new-branch"),
    tag: screen.getByPlaceholderText<HTMLInputElement>("tag-name"),
    tagMessage: screen.getByPlaceholderText<HTMLInputElement>("message (optional)"),
    stash: screen.getByPlaceholderText<HTMLInputElement>("Stash message (optional)"),
  });
  const rail = () => (
    <>
      <BranchesPanel />
      <StashPanel />
    </>
  );

  it("outlives the panels (a Dashboard visit) and belongs to its repository", async () => {
    railHost();
    const first = render(rail());
    fireEvent.change(fields().branch, { target: { value: "feature/login" } });
    fireEvent.change(fields().tag, { target: { value: "v2.0" } });
    fireEvent.change(fields().tagMessage, { target: { value: "second release" } });
    fireEvent.change(fields().stash, { target: { value: "half-done login" } });
    first.unmount();

    render(rail());
    const f = fields();
    expect([f.branch.value, f.tag.value, f.tagMessage.value, f.stash.value]).toEqual(["feature/login", "v2.0", "second release", "half-done login"]);

    // Another repository has its own (empty) fields; coming back brings the text back.
    act(() => getState().addRepo("/work/other"));
    expect([fields().branch.value, fields().stash.value]).toEqual(["", ""]);
    fireEvent.change(fields().branch, { target: { value: "other-work" } });
    act(() => getState().setActiveRepo(REPO));
    expect([fields().branch.value, fields().stash.value]).toEqual(["feature/login", "half-done login"]);
    act(() => getState().setActiveRepo("/work/other"));
    expect(fields().branch.value).toBe("other-work");

    // A repository taken off the list takes its text with it.
    act(() => getState().removeRepo(REPO));
    expect(getState().fieldDrafts[REPO]).toBeUndefined();
  });

  it("empties the field of the repository a late answer belongs to, not the one shown", async () => {
    const host = railHost();
    let answer!: () => void;
    host.on("git_branch_create", () => new Promise((r) => (answer = () => r(null))));
    render(rail());
    fireEvent.change(fields().branch, { target: { value: "topic" } });
    await click(screen.getByRole("button", { name: "Add" }));
    act(() => getState().addRepo("/work/other"));
    fireEvent.change(fields().branch, { target: { value: "topic" } });
    await act(async () => {
      answer();
      await flush(20);
    });
    expect(fields().branch.value).toBe("topic");
    act(() => getState().setActiveRepo(REPO));
    expect(fields().branch.value).toBe("");
  });
});

describe("Pull Requests panel", () => {
  it("lists the pull requests, highlights the open one, and opens one on click", async () => {
    const host = railHost().on("git_get_remote_origin", { url: "https://github.com/octo/app" }).fail("github_get_pr", "GitHub get PR error: 404");
    getState().setPulls([
      { number: 3, title: "Fix", user: "bob", url: "", state: "open" },
      { number: 4, title: "Add", user: "eve", url: "", state: "open" },
    ]);
    getState().setActivePull(4, "octo", "app");
    render(<PullRequestsPanel />);
    expect(screen.getByText("by eve").closest("button")?.getAttribute("aria-current")).toBe("true");
    await click(screen.getByText("by bob").closest("button")!);
    expect(host.callsOf("github_get_pr")[0]).toEqual({ owner: "octo", repo: "app", number: 3 });
    expect(getState().workspaceTab).toBe("pull-request");

    await click(screen.getByRole("button", { name: "New PR" }));
    expect(getState().showCreatePrDialog).toBe(true);
  });

  it("says so when there are none and draws nothing without a repository", () => {
    railHost();
    const { unmount } = render(<PullRequestsPanel />);
    expect(screen.getByText("No open pull requests")).toBeTruthy();
    unmount();
    getState().setActiveRepo(null);
    const { container } = render(<PullRequestsPanel />);
    expect(container.innerHTML).toBe("");
  });
});
