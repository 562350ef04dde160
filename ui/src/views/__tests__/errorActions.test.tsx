import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { flush, installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import { ErrorBanner } from "../App";
import { dispatcher } from "../../dispatcher";

const REPO = "/work/repo";

function host() {
  return installFakeHost()
    .on("git_log", { entries: [] })
    .on("git_status", { branch: "main", staged: ["a.txt"], unstaged: [], untracked: [] });
}

const PUSH_REFUSED =
  "The remote has commits you do not have: pull first.\n\nTo /srv/remote.git\n ! [rejected]        main -> main (fetch first)\nerror: failed to push some refs";

describe("error banner actions", () => {
  it("a push refused for the remote's newer commits offers Pull, which pulls", async () => {
    const h = host().fail("git_push", PUSH_REFUSED).on("git_pull", { summary: "Merge made" });
    getState().addRepo(REPO);
    render(<ErrorBanner />);
    await act(() => dispatcher.push());
    const banner = screen.getByRole("alert");
    expect(screen.getByTestId("error-banner-text").textContent).toBe(PUSH_REFUSED);
    fireEvent.click(within(banner).getByRole("button", { name: "Pull" }));
    await act(flush);
    expect(h.callsOf("git_pull")).toEqual([{ path: REPO }]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("other failures offer nothing but Dismiss", async () => {
    host().fail("git_push", " ! [remote rejected] main -> main (pre-receive hook declined)");
    getState().addRepo(REPO);
    render(<ErrorBanner />);
    await act(() => dispatcher.push());
    expect(
      within(screen.getByRole("alert"))
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["Dismiss"]);
  });

  it("a commit refused for want of a Git identity sets name and email globally, then commits again", async () => {
    const h = host().fail("git_commit", "Git needs your name and email before committing.").on("dev_git_config_set", null);
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: ["a.txt"], unstaged: [], untracked: [] });
    getState().setCommitMessage("First commit");
    render(<ErrorBanner />);
    await act(() => dispatcher.commit());
    const form = screen.getByRole("form", { name: "Git identity" });
    const save = within(form).getByRole("button", { name: "Save and commit" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.change(within(form).getByLabelText("Your name (user.name)"), { target: { value: " Ada Lovelace " } });
    fireEvent.change(within(form).getByLabelText("Your email (user.email)"), { target: { value: "ada@example.com" } });
    h.on("git_commit", { hash: "1" });
    fireEvent.click(save);
    await act(flush);
    expect(h.callsOf("dev_git_config_set")).toEqual([
      { key: "user.name", value: "Ada Lovelace", scope: "global" },
      { key: "user.email", value: "ada@example.com", scope: "global" },
    ]);
    expect(h.callsOf("git_commit")).toHaveLength(2);
    expect(h.callsOf("git_commit")[1]).toEqual(h.callsOf("git_commit")[0]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(getState().toast).toBe("Commit created");
  });

  /** Fills the identity form of the banner and saves it. */
  async function saveIdentity() {
    const form = screen.getByRole("form", { name: "Git identity" });
    fireEvent.change(within(form).getByLabelText("Your name (user.name)"), { target: { value: "Ada" } });
    fireEvent.change(within(form).getByLabelText("Your email (user.email)"), { target: { value: "ada@example.com" } });
    fireEvent.click(within(form).getByRole("button", { name: "Save and commit" }));
    await act(flush);
  }

  it.each([
    {
      name: "an amend keeping its message",
      command: "git_commit_amend",
      refused: () => dispatcher.amendCommit(undefined, { sha: "abc1234", subject: "Last", branch: "main" }),
      toast: "Last commit amended",
    },
    { name: "a fixup", command: "git_commit_fixup", refused: () => dispatcher.fixupCommit("def5678"), toast: "Fixup created for def5678" },
    { name: "a commit of every change shown", command: "git_commit", refused: () => dispatcher.commit(), toast: "Commit created" },
  ])("after $name refused for want of an identity, Save and commit runs exactly that again", async ({ command, refused, toast }) => {
    const h = host()
      .on("git_status", { branch: "main", staged: [], unstaged: ["b.txt"], untracked: ["new.txt"] })
      .fail(command, "Git needs your name and email before the first commit.")
      .on("dev_git_config_set", null);
    getState().addRepo(REPO);
    getState().setStatus({ branch: "main", staged: [], unstaged: ["b.txt"], untracked: ["new.txt"] });
    getState().setCommitMessage(command === "git_commit" ? "Everything" : "");
    render(<ErrorBanner />);
    await act(refused);
    // A build writes a file meanwhile: the commit runs again on the rows it was shown.
    getState().setStatus({ branch: "main", staged: [], unstaged: ["b.txt"], untracked: ["new.txt", "later.txt"] });
    // The form is offered whichever sentence the host chose.
    h.on(command, { hash: "1" });
    await saveIdentity();
    const runs = ["git_commit", "git_commit_amend", "git_commit_fixup"]
      .map((c) => [c, h.callsOf(c)] as const)
      .filter(([, calls]) => calls.length > 0);
    expect(runs.map(([c, calls]) => [c, calls.length])).toEqual([[command, 2]]);
    expect(h.callsOf(command)[1]).toEqual(h.callsOf(command)[0]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(getState().toast).toBe(toast);
  });

  it("with no refused action kept and an empty summary, Save and commit says what is missing", async () => {
    const h = host().on("dev_git_config_set", null);
    getState().addRepo(REPO);
    getState().setError("Git needs your name and email before committing.");
    render(<ErrorBanner />);
    await saveIdentity();
    expect(h.callsOf("git_commit")).toEqual([]);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(getState().toast).toBe("Your name and email are saved. Write a summary to commit.");
  });

  it("draws Git's words with the hidden characters of the names they hold marked", async () => {
    const refused = "error: Your local changes would be overwritten by checkout of 'main\u3164'.";
    host().fail("git_branch_checkout", refused);
    getState().addRepo(REPO);
    render(<ErrorBanner />);
    await act(() => dispatcher.checkoutBranch("main\u3164", { listed: true }).catch((e: unknown) => getState().setError(String(e))));
    const text = screen.getByTestId("error-banner-text");
    expect(text.textContent).toContain("main\u3164");
    expect([...text.querySelectorAll(".hidden-char")].map((m) => m.getAttribute("data-hidden-char"))).toEqual(["U+3164"]);
  });
});
