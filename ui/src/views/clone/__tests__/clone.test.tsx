import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { CloneDialog, resetCloneForm } from "../CloneDialog";
import {
  browseDefaultPath,
  cloneOptions,
  cloneProtocolOf,
  ghCloneCommand,
  HTTPS_PLACEHOLDER,
  SSH_PLACEHOLDER,
  suggestClonePath,
  toHttpsCloneUrl,
  toSshCloneUrl,
} from "../cloneModel";

describe("clone address rules", () => {
  it.each([
    ["/home/me/src", "https://github.com/octo/hello.git", "/home/me/src/hello"],
    ["/home/me/src/", "git@github.com:octo/hello.git", "/home/me/src/hello"],
    ["/home/me/src//", "octo/hello", "/home/me/src/hello"],
    ["/", "https://github.com/octo/hello", "/hello"],
    ["D:/src", "https://github.com/octo/hello.git", "D:/src/hello"],
    ["D:\\src\\", "https://github.com/octo/hello.git", "D:\\src\\hello"],
    ["D:\\mixed/dir", "octo/hello", "D:\\mixed/dir\\hello"],
    ["", "https://github.com/octo/hello.git", ""],
    ["/home/me/src", "https://gitlab.com/octo/hello.git", ""],
    ["/home/me/src", "https://evil.example/github.com/octo/hello", ""],
    ["/home/me/src", "  https://github.com/octo/hello.git  ", "/home/me/src/hello"],
  ])("default folder %j and address %j suggest %j", (dir, url, path) => {
    expect(suggestClonePath(dir, url)).toBe(path);
  });

  it.each([
    ["https://github.com/octo/hello.git", "https://github.com/octo/hello.git", "git@github.com:octo/hello.git", "https"],
    ["git@github.com:octo/hello.git", "https://github.com/octo/hello.git", "git@github.com:octo/hello.git", "ssh"],
    ["  git@github.com:octo/hello", "https://github.com/octo/hello.git", "git@github.com:octo/hello.git", "ssh"],
    ["octo/hello", "https://github.com/octo/hello.git", "git@github.com:octo/hello.git", "https"],
    ["file:///srv/git/hello.git", "", "", "https"],
    ["--upload-pack=x", "", "", "https"],
  ])("%j → %j / %j, opened as %s", (text, https, ssh, protocol) => {
    expect([toHttpsCloneUrl(text), toSshCloneUrl(text), cloneProtocolOf(text)]).toEqual([https, ssh, protocol]);
  });

  it.each([
    ["https://github.com/octo/hello.git", false, "gh repo clone octo/hello"],
    ["https://github.com/octo/hello", true, "gh repo clone octo/hello -- --recurse-submodules"],
    ["git@github.com:octo/hello.git", false, "gh repo clone git@github.com:octo/hello"],
  ])("GitHub CLI command for %j (recurse %s)", (url, recurse, command) => {
    expect(ghCloneCommand(url, recurse)).toBe(command);
  });

  it.each([
    ["https://github.com/octo/hello.git", "hello"],
    ["git@github.com:octo/hello.git", "hello"],
    ["https://github.com/octo/a.github.io.git", "a.github.io"],
    ["plain", "plain"],
  ])("Browse starts at %j → %j", (url, folder) => {
    expect(browseDefaultPath(url)).toBe(folder);
  });

  it.each([
    [false, "5", undefined],
    [true, "1", 1],
    [true, "25", 25],
    [true, "0", undefined],
    [true, "-3", undefined],
    [true, "abc", undefined],
    [true, "", undefined],
  ])("shallow %s with depth text %j gives depth %s", (shallow, text, depth) => {
    expect(cloneOptions(true, shallow, text)).toEqual({ recurseSubmodules: true, depth });
  });
});

function cloneHost(): FakeHost {
  return installFakeHost()
    .on("git_clone", (args) => ({ path: args.dir }))
    .on("app_save_repos", null)
    .on("app_set_settings", null)
    .on("git_status", { branch: "main", staged: [], unstaged: [], untracked: [] })
    .on("git_branch_list", { branches: ["main"], current: "main" })
    .on("git_get_remote_origin", { url: null })
    .on("dev_gh_repo_fork", null)
    .on("git_remote_add", null);
}

const urlField = () => screen.getByRole("textbox", { name: "Repository URL" }) as HTMLInputElement;
const pathField = () => screen.getByRole("textbox", { name: "Local path" }) as HTMLInputElement;
const cloneButton = () => screen.getByRole("button", { name: /^(Clone|Fork & Clone|Cloning…|Forking & cloning…)$/ }) as HTMLButtonElement;

function openDialog(url?: string) {
  act(() => getState().setShowCloneDialog(true, url));
}

describe("Clone dialog", () => {
  beforeEach(() => resetCloneForm());

  it("opened with an SSH address selects SSH; opened without one shows the HTTPS placeholder and the default folder", () => {
    cloneHost();
    render(<CloneDialog />);
    openDialog("  git@github.com:octo/hello.git ");
    expect(screen.getByRole("tab", { name: "SSH" }).getAttribute("aria-selected")).toBe("true");
    expect(urlField().value).toBe("git@github.com:octo/hello.git");
    expect(pathField().value).toBe("");
    act(() => getState().setShowCloneDialog(false));
    act(() => getState().setDefaultCloneDir("/home/me/src"));
    openDialog();
    expect(screen.getByRole("tab", { name: "HTTPS" }).getAttribute("aria-selected")).toBe("true");
    // The sample address is a placeholder: nothing to clone until one is typed.
    expect(urlField().value).toBe("");
    expect(urlField().placeholder).toBe(HTTPS_PLACEHOLDER);
    expect(pathField().value).toBe("");
    expect(cloneButton().disabled).toBe(true);
    fireEvent.click(screen.getByRole("tab", { name: "SSH" }));
    expect(urlField().placeholder).toBe(SSH_PLACEHOLDER);
  });

  it("the path follows the address until the user types one; a non-GitHub address empties it", () => {
    cloneHost();
    getState().setDefaultCloneDir("/home/me/src");
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    expect(pathField().value).toBe("/home/me/src/hello");
    fireEvent.change(urlField(), { target: { value: "https://example.com/x/y.git" } });
    expect(pathField().value).toBe("");
    fireEvent.click(screen.getByRole("tab", { name: "SSH" }));
    expect(urlField().value).toBe("");
    fireEvent.click(screen.getByRole("tab", { name: "HTTPS" }));
    expect(urlField().value).toBe("");
    fireEvent.change(pathField(), { target: { value: "/tmp/mine" } });
    fireEvent.change(urlField(), { target: { value: "octo/other" } });
    expect(pathField().value).toBe("/tmp/mine");
  });

  it("keeps tab, options and path between openings; only the address is reset", () => {
    cloneHost();
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    fireEvent.click(screen.getByRole("checkbox", { name: /Shallow clone/ }));
    fireEvent.change(screen.getByRole("spinbutton", { name: "Depth" }), { target: { value: "3" } });
    fireEvent.change(pathField(), { target: { value: "/tmp/keep" } });
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(getState().showCloneDialog).toBe(false);
    openDialog("https://github.com/octo/next.git");
    expect(urlField().value).toBe("https://github.com/octo/next.git");
    expect((screen.getByRole("checkbox", { name: /Shallow clone/ }) as HTMLInputElement).checked).toBe(true);
    expect((screen.getByRole("spinbutton", { name: "Depth" }) as HTMLInputElement).value).toBe("3");
    expect(pathField().value).toBe("/tmp/keep");
  });

  it("clones shallow with submodules into the typed folder and closes", async () => {
    const host = cloneHost();
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    fireEvent.change(pathField(), { target: { value: "  /home/me/work/hello " } });
    fireEvent.click(screen.getByRole("checkbox", { name: /Recurse submodules/ }));
    fireEvent.click(screen.getByRole("checkbox", { name: /Shallow clone/ }));
    fireEvent.click(cloneButton());
    await act(() => flush(30));
    expect(host.callsOf("git_clone")).toEqual([
      { url: "https://github.com/octo/hello.git", dir: "/home/me/work/hello", recurseSubmodules: true, depth: 1 },
    ]);
    expect(getState().showCloneDialog).toBe(false);
    expect(getState().repos.map((r) => r.path)).toEqual(["/home/me/work/hello"]);
  });

  it.each([["Cancel"], ["Close"]])("%s while cloning stops the clone, which is neither added nor opened", async (button) => {
    const stopped = "The clone was stopped; nothing of it was left behind.";
    let stop: (reason: string) => void = () => undefined;
    const host = cloneHost()
      .on("git_clone", () => new Promise((_, reject) => (stop = reject)))
      .on("git_clone_cancel", () => {
        stop(stopped);
        return { running: true };
      });
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    fireEvent.change(pathField(), { target: { value: "/home/me/work/hello" } });
    fireEvent.click(cloneButton());
    await act(flush);
    expect(cloneButton().textContent).toBe("Cloning…");
    fireEvent.click(screen.getByRole("button", { name: button }));
    await act(() => flush(30));
    expect(host.callsOf("git_clone_cancel")).toEqual([{ dir: "/home/me/work/hello" }]);
    expect(getState().showCloneDialog).toBe(false);
    expect(getState().repos).toEqual([]);
    expect(getState().error).toBe(stopped);
    expect(getState().loading).toBe(false);
  });

  it("Cancel while forking clones nothing once the fork is made", async () => {
    let forked: (value: null) => void = () => undefined;
    const host = cloneHost()
      .on("dev_gh_repo_fork", () => new Promise((resolve) => (forked = resolve)))
      .on("git_clone_cancel", { running: false });
    getState().setAuth("mona");
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    fireEvent.click(screen.getByRole("checkbox", { name: /Fork repository/ }));
    fireEvent.change(pathField(), { target: { value: "/tmp/hello" } });
    fireEvent.click(cloneButton());
    await act(flush);
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    await act(async () => {
      forked(null);
      await flush(30);
    });
    expect(host.callsOf("git_clone_cancel")).toEqual([{ dir: "/tmp/hello" }]);
    expect(host.callsOf("git_clone")).toEqual([]);
    expect(getState().repos).toEqual([]);
    expect(getState().cloneRun).toBe(null);
  });

  it("Cancel with no clone under way only closes the dialog", () => {
    const host = cloneHost();
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
    expect(getState().showCloneDialog).toBe(false);
    expect(host.callsOf("git_clone_cancel")).toEqual([]);
  });

  it("an address that reads as an option never reaches Git, and the dialog stays open with its values", async () => {
    const host = cloneHost();
    render(<CloneDialog />);
    openDialog("--upload-pack=touch /tmp/pwned");
    fireEvent.change(pathField(), { target: { value: "/tmp/x" } });
    fireEvent.click(cloneButton());
    await act(flush);
    expect(host.callsOf("git_clone")).toEqual([]);
    expect(getState().error).toBe("Invalid repository URL");
    expect(urlField().value).toBe("--upload-pack=touch /tmp/pwned");
  });

  it("the clone button needs an address and a path, and says what runs", () => {
    cloneHost();
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    expect(cloneButton().disabled).toBe(true);
    fireEvent.change(pathField(), { target: { value: "/tmp/h" } });
    expect(cloneButton().disabled).toBe(false);
    act(() => getState().setGitOpLoading(true));
    expect(cloneButton().textContent).toBe("Cloning…");
    expect(cloneButton().disabled).toBe(true);
  });

  it("forking needs a user; a fork flag kept after signing out still runs the fork flow, which refuses", async () => {
    const host = cloneHost();
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    const fork = () => screen.getByRole("checkbox", { name: /Fork repository under my account/ }) as HTMLInputElement;
    expect(fork().disabled).toBe(true);
    expect(screen.getByText("Sign in to GitHub to enable forking.")).toBeTruthy();
    act(() => getState().setAuth("mona"));
    fireEvent.click(fork());
    expect(cloneButton().textContent).toBe("Fork & Clone");
    act(() => getState().setAuth(null));
    expect(fork().checked).toBe(false);
    expect(cloneButton().textContent).toBe("Clone");
    fireEvent.change(pathField(), { target: { value: "/tmp/h" } });
    fireEvent.click(cloneButton());
    await act(flush);
    expect(getState().error).toBe("Sign in to GitHub before forking");
    expect(host.callsOf("git_clone")).toEqual([]);
  });

  it("forks under the signed-in user, clones the fork and adds the original as upstream", async () => {
    const host = cloneHost();
    getState().setAuth("mona");
    render(<CloneDialog />);
    openDialog("git@github.com:octo/hello.git");
    fireEvent.click(screen.getByRole("checkbox", { name: /Fork repository/ }));
    fireEvent.change(pathField(), { target: { value: "/tmp/hello" } });
    fireEvent.click(cloneButton());
    await act(() => flush(30));
    expect(host.callsOf("dev_gh_repo_fork")).toEqual([{ repo: "octo/hello", clone: false }]);
    expect(host.callsOf("git_clone")[0].url).toBe("git@github.com:mona/hello.git");
    expect(host.callsOf("git_remote_add")).toEqual([{ path: "/tmp/hello", name: "upstream", url: "git@github.com:octo/hello.git" }]);
  });

  it("the GitHub CLI tab shows the command and no clone button", () => {
    cloneHost();
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    fireEvent.click(screen.getByRole("checkbox", { name: /Recurse submodules/ }));
    fireEvent.click(screen.getByRole("tab", { name: "GitHub CLI" }));
    expect(screen.getByTestId("gh-clone-command").textContent).toBe("gh repo clone octo/hello -- --recurse-submodules");
    expect(screen.queryByRole("button", { name: "Clone" })).toBeNull();
    expect(screen.queryByRole("textbox", { name: "Repository URL" })).toBeNull();
  });

  it("Browse asks for a folder named after the address and remembers its parent", async () => {
    const host = cloneHost().on("dialog_save_directory", "/home/me/code/hello");
    render(<CloneDialog />);
    openDialog("https://github.com/octo/hello.git");
    fireEvent.click(screen.getByRole("button", { name: "Browse" }));
    await act(flush);
    expect(host.callsOf("dialog_save_directory")).toEqual([{ title: "Clone into folder", defaultPath: "hello" }]);
    expect(pathField().value).toBe("/home/me/code/hello");
    expect(getState().defaultCloneDir).toBe("/home/me/code");
    // A chosen folder is the user's own: a new address does not replace it.
    fireEvent.change(urlField(), { target: { value: "octo/other" } });
    expect(pathField().value).toBe("/home/me/code/hello");
  });
});
