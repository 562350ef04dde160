import { act, fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { CreatePullRequestDialog, defaultHeadAndBase, splitReviewers } from "../CreatePullRequestDialog";

const REPO = "/work/repo";
const LABELS = [
  { name: "bug", color: "d73a4a", description: "Something is broken" },
  { name: "evil", color: "red;background:url(x)", description: "" },
];

function dialogHost(branches: string[], current: string): FakeHost {
  const host = installFakeHost()
    .on("git_branch_list", { branches, current })
    .on("git_get_remote_origin", { url: "https://github.com/octo/app.git" })
    .on("github_list_labels", { labels: LABELS });
  getState().addRepo(REPO);
  getState().setAuth("octocat");
  return host;
}

async function openDialog() {
  render(<CreatePullRequestDialog />);
  await act(async () => {
    getState().setShowCreatePrDialog(true);
    await flush(30);
  });
}

const selectValue = (label: string) => (screen.getByLabelText(label) as HTMLSelectElement).value;
const createButton = () => screen.getByRole("button", { name: "Create PR" }) as HTMLButtonElement;

describe("head and base defaults", () => {
  it.each<[string[], string, { head: string; base: string }]>([
    [["develop", "feature"], "feature", { head: "feature", base: "develop" }],
    [["master", "main", "x"], "x", { head: "x", base: "master" }],
    [["main", "master", "x"], "x", { head: "x", base: "main" }],
    [["only"], "only", { head: "only", base: "main" }],
    [[], "", { head: "", base: "main" }],
    [["a", "b"], "", { head: "a", base: "b" }],
  ])("branches %j with %s checked out", (branches, current, expected) => {
    expect(defaultHeadAndBase(branches, current)).toEqual(expected);
  });
});

describe("reviewers text", () => {
  it("splits at every run of commas and white space", () => {
    expect(splitReviewers("alice, bob  carol")).toEqual(["alice", "bob", "carol"]);
    expect(splitReviewers(" ,, ")).toEqual([]);
  });
});

describe("Create pull request dialog", () => {
  it("opens on the current branch against develop and loads the repository's labels", async () => {
    const host = dialogHost(["develop", "feature"], "feature");
    await openDialog();
    expect(selectValue("Head (compare)")).toBe("feature");
    expect(selectValue("Base")).toBe("develop");
    expect(host.callsOf("github_list_labels")).toEqual([{ owner: "octo", repo: "app" }]);
    const bug = screen.getByRole("button", { name: "bug" });
    expect(bug.title).toBe("Something is broken");
    // Not chosen: a dot of the label's colour; chosen: filled with it.
    expect((bug.querySelector("[aria-hidden]") as HTMLElement).style.backgroundColor).toBe("rgb(215, 58, 74)");
    fireEvent.click(bug);
    expect(bug.style.backgroundColor).toBe("rgb(215, 58, 74)");
    expect(bug.style.color).toBe("rgb(0, 0, 0)");
    fireEvent.click(bug);
    // A colour that is not six hex digits never reaches the style.
    const evil = screen.getByRole("button", { name: "evil" });
    fireEvent.click(evil);
    expect(evil.getAttribute("style")).toBeNull();
    expect(evil.querySelector("[aria-hidden]")).toBeNull();
    fireEvent.click(evil);
  });

  it("creates with the trimmed fields, no body for a blank description, split reviewers and picked labels", async () => {
    const host = dialogHost(["main", "feature"], "feature")
      .on("github_create_pr", { number: 12, title: "T", url: "u" })
      .on("github_request_reviewers", null)
      .on("github_set_pr_labels", null)
      .on("github_list_prs", { pulls: [] })
      .fail("github_get_pr", "not needed");
    await openDialog();
    fireEvent.change(screen.getByPlaceholderText("Summary of your changes"), { target: { value: "  Add it  " } });
    fireEvent.change(screen.getByPlaceholderText("Optional details"), { target: { value: "   " } });
    fireEvent.change(screen.getByPlaceholderText("Comma-separated GitHub usernames"), { target: { value: "alice, bob  carol" } });
    fireEvent.click(screen.getByRole("button", { name: "bug" }));
    fireEvent.click(screen.getByLabelText("Create as draft"));
    await act(async () => {
      fireEvent.click(createButton());
      await flush(30);
    });
    expect(host.callsOf("github_create_pr")[0]).toEqual({
      owner: "octo",
      repo: "app",
      title: "Add it",
      head: "feature",
      base: "main",
      draft: true,
    });
    expect(host.callsOf("github_request_reviewers")[0].reviewers).toEqual(["alice", "bob", "carol"]);
    expect(host.callsOf("github_set_pr_labels")[0].labels).toEqual(["bug"]);
    expect(getState().showCreatePrDialog).toBe(false);
  });

  it("keeps Create PR disabled for head equal to base and while signed out", async () => {
    dialogHost(["main", "feature"], "feature");
    await openDialog();
    fireEvent.change(screen.getByPlaceholderText("Summary of your changes"), { target: { value: "T" } });
    expect(createButton().disabled).toBe(false);
    fireEvent.change(screen.getByLabelText("Head (compare)"), { target: { value: "main" } });
    expect(createButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Head (compare)"), { target: { value: "feature" } });
    act(() => getState().setAuth(null));
    expect(createButton().disabled).toBe(true);
    expect(screen.getByText("Sign in to GitHub before creating a pull request.")).toBeTruthy();
  });

  it.each([
    ["without a GitHub origin", (h: FakeHost) => h.on("git_get_remote_origin", { url: "https://gitlab.com/o/r.git" })],
    ["when the label request fails", (h: FakeHost) => h.fail("github_list_labels", "GitHub list labels error: 404")],
  ])("shows no Labels section %s", async (_what, setup) => {
    setup(dialogHost(["main", "feature"], "feature"));
    await openDialog();
    expect(screen.queryByRole("group", { name: "Labels" })).toBeNull();
  });

  it("drops a label answer that arrives after the dialog closed", async () => {
    const host = dialogHost(["main", "feature"], "feature");
    let answer: (v: unknown) => void = () => undefined;
    host.on("github_list_labels", () => new Promise((r) => (answer = r)));
    await openDialog();
    await act(async () => {
      getState().setShowCreatePrDialog(false);
      await flush();
    });
    host.on("github_list_labels", () => new Promise(() => undefined));
    await act(async () => {
      getState().setShowCreatePrDialog(true);
      await flush(30);
      answer({ labels: LABELS });
      await flush(30);
    });
    expect(screen.queryByRole("group", { name: "Labels" })).toBeNull();
  });
});
