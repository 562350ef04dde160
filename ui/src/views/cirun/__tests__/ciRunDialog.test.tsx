import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { dispatcher } from "../../../dispatcher";
import { flushRunLog, GH_NOT_FOUND_LINE, GH_SIGNED_OUT_TEXT } from "../../../dispatcher/ciRuns";
import { getState, defaultRepoMetrics } from "../../../store/store";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { Overlays } from "../../Overlays";

const RUN = {
  id: "101",
  displayTitle: "Fix the <b>parser</b>",
  workflow: "CI",
  status: "completed",
  conclusion: "success",
  jobs: [
    {
      name: "build",
      status: "completed",
      conclusion: "success",
      startedAt: "2024-01-01T00:00:00Z",
      completedAt: "2024-01-01T00:01:15Z",
      steps: [
        {
          number: 1,
          name: "checkout",
          status: "completed",
          conclusion: "success",
          startedAt: "2024-01-01T00:00:00Z",
          completedAt: "2024-01-01T00:00:05Z",
        },
        { number: 2, name: "test", status: "in_progress", conclusion: null, startedAt: "2024-01-01T00:00:05Z", completedAt: null },
      ],
    },
    { name: "lint", status: "in_progress", conclusion: null, startedAt: "2024-01-01T00:00:00Z", completedAt: null, steps: [] },
  ],
};

function ghHost(): FakeHost {
  return installFakeHost()
    .on("dev_gh_version", { installed: true, version: "gh version 2.46.0" })
    .on("dev_gh_run_watch", null)
    .on("dev_gh_run_watch_stop", null)
    .on("dev_gh_run_view", RUN);
}

async function openWatch(path = "/repos/app", runId?: string) {
  render(<Overlays />);
  await act(async () => {
    void dispatcher.watchCiRun(path, runId);
    await flush(20);
  });
}

const dialog = () => screen.getByRole("dialog", { name: "CI run" });
const tab = (name: string) => act(() => fireEvent.click(within(dialog()).getByRole("tab", { name })));

describe("CI run dialog", () => {
  it("streams the watch's output into the live log as text and ends with the exit line", async () => {
    const host = ghHost();
    await openWatch("/repos/app", "101");
    expect(host.callsOf("dev_gh_run_watch")).toEqual([{ path: "/repos/app", runId: "101" }]);
    expect(host.callsOf("dev_gh_run_view")).toEqual([{ path: "/repos/app", runId: "101" }]);
    tab("Live log");
    expect(screen.getByTestId("ci-run-log").textContent).toBe("Starting gh run watch…");
    expect(within(dialog()).getByText("Streaming from gh…")).toBeTruthy();

    act(() => {
      host.emit("dev:gh-run-output", { data: "Refreshing run status every 3 seconds.\n" });
      host.emit("dev:gh-run-output", { data: "<img src=x onerror=alert(1)> \u001b[32m✓\u001b[0m build\n" });
      flushRunLog();
    });
    const log = screen.getByTestId("ci-run-log");
    expect(log.textContent).toBe("Refreshing run status every 3 seconds.\n<img src=x onerror=alert(1)> ✓ build\n");
    expect(log.querySelector("img")).toBeNull();

    await act(async () => {
      host.emit("dev:gh-run-done", { exitCode: 1 });
      await flush(20);
    });
    expect(log.textContent!.endsWith("build\n\n[done] exit code 1\n")).toBe(true);
    expect(getState().ghRunWatchRunning).toBe(false);
    expect(within(dialog()).getByText("Watch finished")).toBeTruthy();
    expect(within(dialog()).queryByRole("button", { name: "Stop" })).toBeNull();
    // The reload after the end asks for the same run.
    expect(host.callsOf("dev_gh_run_view").at(-1)).toEqual({ path: "/repos/app", runId: "101" });
  });

  it("shows jobs and steps with their states and durations, and the title as text", async () => {
    ghHost();
    await openWatch();
    const d = dialog();
    expect(within(d).getByText("Fix the <b>parser</b>")).toBeTruthy();
    const build = within(d).getByText("build").closest("details")!;
    expect(build.querySelector("summary")!.textContent).toBe("✓build1m 15s");
    const steps = [...build.querySelectorAll("li")].map((li) => li.textContent);
    expect(steps).toEqual(["✓checkout5s", "●test"]);
    const lint = within(d).getByText("lint").closest("summary")!;
    expect(lint.textContent).toBe("●lintin_progress");
    expect(within(d).queryByRole("button", { name: "Re-run failed" })).toBeNull();
  });

  it("offers a re-run when the run or one of its jobs failed, and keeps the run on refresh", async () => {
    const host = ghHost().on("dev_gh_run_rerun", null);
    host.on("dev_gh_run_view", { ...RUN, jobs: [RUN.jobs[0], { ...RUN.jobs[1], conclusion: "failure" }] });
    await openWatch("/repos/app");
    // Opened for the latest run: the first answer's run is the one followed.
    expect(host.callsOf("dev_gh_run_view")).toEqual([{ path: "/repos/app" }]);
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole("button", { name: "Re-run failed" }));
      await flush(20);
    });
    expect(host.callsOf("dev_gh_run_rerun")).toEqual([{ runId: "101", path: "/repos/app" }]);
    expect(getState().toast).toBe("Re-running failed jobs");
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole("button", { name: "Refresh" }));
      await flush(20);
    });
    expect(host.callsOf("dev_gh_run_view").slice(1)).toEqual([
      { path: "/repos/app", runId: "101" },
      { path: "/repos/app", runId: "101" },
    ]);
  });

  it("writes the missing-gh line and a failed view into the log", async () => {
    installFakeHost().on("dev_gh_version", { installed: false, version: null }).fail("dev_gh_run_view", "no runs found");
    await openWatch();
    tab("Live log");
    expect(screen.getByTestId("ci-run-log").textContent).toBe(`\n[jobs] no runs found\n${GH_NOT_FOUND_LINE}`);
    expect(getState().ghRunWatchRunning).toBe(false);
    tab("Jobs");
    expect(within(dialog()).getByText("No run details available.")).toBeTruthy();
  });

  it("says plainly that gh is not signed in and how to sign it in, without starting the watch", async () => {
    const host = ghHost()
      .on("dev_gh_auth_status", { loggedIn: false, summary: "You are not logged into any GitHub hosts. To log in, run: gh auth login" })
      .fail("dev_gh_run_view", "To get started with GitHub CLI, please run:  gh auth login");
    await openWatch("/repos/app", "101");
    const alert = within(dialog()).getByTestId("gh-signed-out");
    expect(alert.textContent).toBe(GH_SIGNED_OUT_TEXT);
    expect(alert.textContent).toContain("gh auth login");
    expect(host.callsOf("dev_gh_run_watch")).toEqual([]);
    expect(getState().ghRunWatchRunning).toBe(false);

    // Signed in (or no answer in time): the watch starts and no such claim is made.
    for (const auth of [
      { loggedIn: true, summary: "github.com\n  ✓ Logged in to github.com account ada" },
      { loggedIn: false, summary: "Timed out waiting for gh auth status (5s)" },
    ]) {
      host.on("dev_gh_auth_status", auth).on("dev_gh_run_view", RUN);
      await act(async () => {
        void dispatcher.watchCiRun("/repos/app", "101");
        await flush(20);
      });
      expect(within(dialog()).queryByTestId("gh-signed-out")).toBeNull();
    }
    expect(host.callsOf("dev_gh_run_watch")).toHaveLength(2);
  });

  it("picks a cached run, which restarts the watch for it, and listens only while shown", async () => {
    const host = ghHost();
    getState().setRepos([
      {
        path: "/repos/app",
        name: "app",
        pinned: false,
        lastOpenedAt: null,
        ...defaultRepoMetrics(),
        ciRuns: [
          { id: "101", status: "completed", conclusion: "success", workflow: "CI", title: "", createdAt: "", url: "" },
          { id: "102", status: "queued", conclusion: null, workflow: "Deploy", title: "", createdAt: "", url: "" },
        ],
      },
    ]);
    await openWatch("/repos/app", "101");
    const runs = within(dialog()).getByRole("combobox", { name: "Cached runs" }) as HTMLSelectElement;
    expect([...runs.options].map((o) => o.textContent)).toEqual(["Cached runs (2)", "CI · success", "Deploy · queued"]);
    fireEvent.change(within(dialog()).getByRole("combobox", { name: "Status filter" }), { target: { value: "in_progress" } });
    expect([...runs.options].map((o) => o.textContent)).toEqual(["Cached runs (1)", "Deploy · queued"]);
    await act(async () => {
      fireEvent.change(runs, { target: { value: "102" } });
      await flush(20);
    });
    expect(host.callsOf("dev_gh_run_watch").at(-1)).toEqual({ path: "/repos/app", runId: "102" });

    expect(host.listeners.get("dev:gh-run-output")?.size).toBe(1);
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole("button", { name: "Close" }));
      await flush(20);
    });
    expect(host.callsOf("dev_gh_run_watch_stop")).toHaveLength(1);
    expect(screen.queryByRole("dialog", { name: "CI run" })).toBeNull();
    expect(host.listeners.get("dev:gh-run-output")?.size ?? 0).toBe(0);
    expect(host.listeners.get("dev:gh-run-done")?.size ?? 0).toBe(0);
  });

  it("reads the workflow file of the watched repository, not of the active one", async () => {
    const host = ghHost()
      .on("fs_list_dir", {
        entries: [
          { name: "build.yaml", path: ".github/workflows/build.yaml", kind: "file" },
          { name: "ci.yml", path: ".github/workflows/ci.yml", kind: "file" },
        ],
      })
      .on("fs_read_file", (args) => ({
        content: args.relativePath === ".github/workflows/ci.yml" ? "name: CI\non: push\n" : "name: Build\n",
        truncated: args.relativePath === ".github/workflows/ci.yml",
        binary: false,
      }));
    getState().setActiveRepo("/repos/other");
    await openWatch("/repos/app", "101");
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole("tab", { name: "Workflow" }));
      await flush(20);
    });
    expect(new Set(host.callsOf("fs_list_dir").map((a) => a.repoPath))).toEqual(new Set(["/repos/app"]));
    expect(screen.getByTestId("ci-run-workflow").textContent).toBe("name: CI\non: push\n\n… truncated");
    expect(within(dialog()).getByText("Matched CI")).toBeTruthy();

    await act(async () => {
      fireEvent.change(within(dialog()).getByRole("combobox", { name: "Workflow file" }), {
        target: { value: ".github/workflows/build.yaml" },
      });
      await flush(20);
    });
    expect(screen.getByTestId("ci-run-workflow").textContent).toBe("name: Build\n");
    expect(within(dialog()).queryByText(/^Matched/)).toBeNull();
  });

  it("draws a workflow file's bidirectional controls as marks, under the notice", async () => {
    ghHost()
      .on("fs_list_dir", { entries: [{ name: "ci.yml", path: ".github/workflows/ci.yml", kind: "file" }] })
      .on("fs_read_file", { content: "run: echo ok # \u202E }\u2066if\u2069\n", truncated: false, binary: false });
    await openWatch("/repos/app", "101");
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole("tab", { name: "Workflow" }));
      await flush(20);
    });
    const file = screen.getByTestId("ci-run-workflow");
    expect([...file.querySelectorAll(".hidden-char")].map((m) => m.getAttribute("data-hidden-char"))).toEqual(["U+202E", "U+2066", "U+2069"]);
    expect(file.textContent).toBe("run: echo ok # \u202E }\u2066if\u2069\n");
    expect(within(dialog()).getByTestId("bidi-notice").textContent).toBe(
      "This file contains bidirectional Unicode text that may be shown differently from how it is read",
    );
  });

  it("says so when the repository has no workflows, without the error banner", async () => {
    ghHost().fail("fs_list_dir", "No such file or directory (os error 2)");
    await openWatch();
    await act(async () => {
      fireEvent.click(within(dialog()).getByRole("tab", { name: "Workflow" }));
      await flush(20);
    });
    expect(within(dialog()).getByText(/YAML found in this repository\./)).toBeTruthy();
    expect(getState().error).toBeNull();
  });
});
