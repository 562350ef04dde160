import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { getState } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { DeveloperTab, normalizeSigningFormat, parseGitBool } from "../DeveloperTab";

async function show(host: FakeHost) {
  const view = render(<DeveloperTab />);
  await act(() => flush(20));
  return { host, ...view };
}

const click = async (name: string, scope: HTMLElement = document.body) => {
  await act(async () => {
    fireEvent.click(within(scope).getByRole("button", { name }));
    await flush(20);
  });
};
const section = (name: string) => screen.getByRole("region", { name });

function ghHost() {
  return installFakeHost()
    .on("dev_gh_version", { installed: true, version: "gh version 2.46.0 (2024-03-01)" })
    .on("dev_gh_auth_status", { loggedIn: true, summary: "github.com\n  ✓ Logged in to github.com account ada" })
    .on("dev_gh_config_list", {
      entries: Array.from({ length: 25 }, (_, i) => ({ key: `key${i}`, value: `value${i}` })),
    })
    .on("dev_gh_alias_list", { aliases: [{ name: "co", expansion: "pr checkout" }] })
    .on("dev_gh_run_list", {
      runs: [
        { id: "11", workflow: "CI", status: "completed", conclusion: "failure", url: "https://github.com/o/r/actions/runs/11" },
        { id: "12", workflow: "Deploy", status: "queued", conclusion: null, url: "https://github.com/o/r/actions/runs/12" },
      ],
    });
}

describe("developer helpers", () => {
  it.each([
    ["true", true],
    [" TRUE ", true],
    ["1", true],
    ["yes", true],
    ["On", true],
    ["false", false],
    ["0", false],
    ["", false],
    [null, false],
    [undefined, false],
    ["truthy", false],
  ])("parseGitBool(%j) is %s", (text, value) => {
    expect(parseGitBool(text)).toBe(value);
  });

  it.each([
    ["ssh", "ssh"],
    [" SSH ", "ssh"],
    ["openpgp", "openpgp"],
    ["gpg", "openpgp"],
    ["x509", ""],
    ["", ""],
    [null, ""],
  ])("normalizeSigningFormat(%j) is %j", (text, value) => {
    expect(normalizeSigningFormat(text)).toBe(value);
  });
});

describe("Developer tab", () => {
  it("asks only for the gh version on entry and shows the install link without gh", async () => {
    const { host } = await show(installFakeHost().on("dev_gh_version", { installed: false, version: null }).on("shell_open_external", null));
    expect(host.names()).toEqual(["dev_gh_version"]);
    expect(screen.getByText(/gh is not installed\./)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Watch latest run" })).toBeNull();
    expect(screen.queryByRole("region", { name: "Create release" })).toBeNull();
    await click("Install GitHub CLI");
    expect(host.callsOf("shell_open_external")).toEqual([{ url: "https://cli.github.com/" }]);
  });

  it("drops answers that arrive after the tab was left", async () => {
    let answer: (v: unknown) => void = () => undefined;
    const host = installFakeHost().on("dev_gh_version", () => new Promise((r) => (answer = r)));
    const { unmount } = render(<DeveloperTab />);
    unmount();
    await act(async () => {
      answer({ installed: true, version: "gh 2" });
      await flush();
    });
    expect(host.names()).toEqual(["dev_gh_version"]);
  });

  it("loads gh details with the active repository's runs and watches a run", async () => {
    getState().setActiveRepo("/repos/app");
    getState().setShowSettings(true);
    const host = ghHost().on("dev_gh_run_watch", null).on("dev_gh_run_view", { id: "12", jobs: [] });
    await show(host);
    expect(screen.getByText("Click “Load details” for auth, config, aliases, and runs.")).toBeTruthy();
    await click("Load details");
    expect(host.callsOf("dev_gh_run_list")).toEqual([{ path: "/repos/app", limit: 5 }]);
    expect(screen.getByText("Authenticated")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Refresh" })).toBeTruthy();
    expect(screen.getAllByTitle("Load key into the form for Get / Set")).toHaveLength(20);
    fireEvent.change(screen.getByRole("combobox", { name: "Run status" }), { target: { value: "in_progress" } });
    expect(screen.getAllByTitle("Watch this run").map((b) => b.textContent)).toEqual(["Deploy · queued"]);
    fireEvent.change(screen.getByRole("textbox", { name: "Filter workflow" }), { target: { value: "ci" } });
    expect(screen.getByText("No runs match filters")).toBeTruthy();
    fireEvent.change(screen.getByRole("combobox", { name: "Run status" }), { target: { value: "" } });
    await click("CI · completed");
    expect(getState().showSettings).toBe(false);
    expect(getState().showGhRunWatch).toBe(true);
    expect(host.callsOf("dev_gh_run_watch")).toEqual([{ path: "/repos/app", runId: "11" }]);
  });

  it("reads an unset gh key, and writes and reads back the key trimmed", async () => {
    const host = ghHost()
      .on("dev_gh_config_get", (a) => ({ value: a.key === "editor" ? "vim" : null }))
      .on("dev_gh_config_set", null);
    await show(host);
    await click("Load details");
    fireEvent.change(screen.getByRole("textbox", { name: "gh config key" }), { target: { value: "pager" } });
    fireEvent.change(screen.getByRole("textbox", { name: "gh config value" }), { target: { value: "less" } });
    await click("Get gh config");
    expect((screen.getByRole("textbox", { name: "gh config value" }) as HTMLInputElement).value).toBe("");
    expect(screen.getByRole("status").textContent).toBe("gh config: pager is unset");
    expect(getState().toast).toBe("pager is unset");

    fireEvent.change(screen.getByRole("textbox", { name: "gh config key" }), { target: { value: "  editor " } });
    fireEvent.change(screen.getByRole("textbox", { name: "gh config value" }), { target: { value: "nano" } });
    await click("Set gh config");
    expect(host.callsOf("dev_gh_config_set")).toEqual([{ key: "editor", value: "nano" }]);
    expect(host.callsOf("dev_gh_config_get").at(-1)).toEqual({ key: "editor" });
    expect((screen.getByRole("textbox", { name: "gh config value" }) as HTMLInputElement).value).toBe("vim");
    expect(getState().toast).toBe("gh config updated");
  });

  it("needs a repository for the local scope", async () => {
    const { host } = await show(installFakeHost().on("dev_gh_version", { installed: false, version: null }));
    fireEvent.change(screen.getByRole("combobox", { name: "Git config scope" }), { target: { value: "local" } });
    await click("Load", section("Git config"));
    expect(screen.getByRole("status").textContent).toBe("Select a repository for local config.");
    await click("Load", section("Commit signing"));
    expect(screen.getByRole("status").textContent).toBe("Select a repository for local signing config.");
    expect(host.names()).toEqual(["dev_gh_version"]);
  });

  it("lists, filters and sets git config in the chosen scope", async () => {
    getState().setActiveRepo("/repos/app");
    const host = installFakeHost()
      .on("dev_gh_version", { installed: false, version: null })
      .on("dev_git_config_list", {
        entries: [
          { origin: "file:.git/config", key: "core.bare", value: "false" },
          { origin: "file:.git/config", key: "user.name", value: "Ada" },
        ],
      })
      .on("dev_git_config_set", null);
    await show(host);
    fireEvent.change(screen.getByRole("combobox", { name: "Git config scope" }), { target: { value: "local" } });
    await click("Load", section("Git config"));
    expect(host.callsOf("dev_git_config_list")).toEqual([{ scope: "local", path: "/repos/app" }]);
    fireEvent.change(screen.getByRole("textbox", { name: "Filter keys or values" }), { target: { value: "ADA" } });
    expect(within(section("Git config")).getByText("user.name = Ada")).toBeTruthy();
    expect(within(section("Git config")).queryByText("core.bare = false")).toBeNull();
    fireEvent.change(screen.getByRole("textbox", { name: "git config key" }), { target: { value: "pull.rebase" } });
    fireEvent.change(screen.getByRole("textbox", { name: "git config value" }), { target: { value: "true" } });
    await click("Set git config");
    expect(host.callsOf("dev_git_config_set")).toEqual([{ key: "pull.rebase", value: "true", scope: "local", path: "/repos/app" }]);
    expect(host.callsOf("dev_git_config_list")).toHaveLength(2);
    expect((screen.getByRole("textbox", { name: "git config key" }) as HTMLInputElement).value).toBe("");
  });

  it("saves signing in order, leaving the format alone on default and never writing an empty key", async () => {
    const stored: Record<string, string | null> = { "commit.gpgSign": "false", "gpg.format": "ssh", "user.signingKey": null };
    const host = installFakeHost()
      .on("dev_gh_version", { installed: false, version: null })
      .on("dev_git_config_get", (a) => ({ value: stored[a.key as string] ?? null }))
      .on("dev_git_config_set", (a) => {
        stored[a.key as string] = a.value as string;
        return null;
      });
    await show(host);
    await click("Load", section("Commit signing"));
    const signingBox = section("Commit signing");
    expect((within(signingBox).getByRole("combobox") as HTMLSelectElement).value).toBe("ssh");
    fireEvent.click(within(signingBox).getByRole("checkbox", { name: "Sign commits (commit.gpgSign)" }));
    fireEvent.change(within(signingBox).getByRole("combobox"), { target: { value: "" } });
    await click("Save signing config");
    expect(host.callsOf("dev_git_config_set").map((a) => [a.key, a.value, a.scope])).toEqual([["commit.gpgSign", "true", "global"]]);
    expect(stored["user.signingKey"]).toBeNull();
    expect(getState().toast).toBe("Signing config saved");

    fireEvent.change(within(signingBox).getByPlaceholderText("GPG key id or SSH key path"), { target: { value: "  ~/.ssh/id_ed25519.pub " } });
    fireEvent.change(within(signingBox).getByRole("combobox"), { target: { value: "ssh" } });
    await click("Save signing config");
    expect(
      host
        .callsOf("dev_git_config_set")
        .slice(1)
        .map((a) => [a.key, a.value]),
    ).toEqual([
      ["commit.gpgSign", "true"],
      ["gpg.format", "ssh"],
      ["user.signingKey", "~/.ssh/id_ed25519.pub"],
    ]);

    fireEvent.change(within(signingBox).getByPlaceholderText("GPG key id or SSH key path"), { target: { value: "" } });
    await click("Save signing config");
    expect(stored["user.signingKey"]).toBe("~/.ssh/id_ed25519.pub");
    expect(screen.getByRole("status").textContent).toContain("the signing key was left as it was");
  });

  it("forks and creates a release only after confirming", async () => {
    getState().setActiveRepo("/repos/app");
    const host = ghHost().on("dev_gh_repo_fork", null).on("dev_gh_release_create", { url: "https://github.com/o/app/releases/tag/v1.0.0" });
    await show(host);
    await click("Fork repo");
    const fork = screen.getByRole("dialog", { name: "Fork repository" });
    expect(fork.textContent).toContain("Fork app to your GitHub account");
    await click("Cancel", fork);
    expect(host.callsOf("dev_gh_repo_fork")).toEqual([]);
    await click("Fork repo");
    await click("Fork", screen.getByRole("dialog", { name: "Fork repository" }));
    expect(host.callsOf("dev_gh_repo_fork")).toEqual([{ path: "/repos/app", clone: false }]);
    expect(getState().toast).toBe("Repository forked");

    const release = section("Create release");
    fireEvent.change(within(release).getByRole("textbox", { name: "Tag" }), { target: { value: "v1.0.0" } });
    await click("gh release create", release);
    const confirm = screen.getByRole("dialog", { name: "Create release" });
    expect(confirm.textContent).toContain("release v1.0.0 of app");
    expect(host.callsOf("dev_gh_release_create")).toEqual([]);
    await click("Create release", confirm);
    expect(host.callsOf("dev_gh_release_create")).toEqual([{ tag: "v1.0.0", path: "/repos/app" }]);
    expect(screen.getByRole("status").textContent).toBe("https://github.com/o/app/releases/tag/v1.0.0");
    expect(getState().toast).toBe("Release created");
  });
});
