import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import {
  failureText,
  HOST_COMMANDS,
  HOST_EVENTS,
  invokeCommand,
  isDesktopShell,
  listenEvent,
  OUTSIDE_SHELL_MESSAGE,
  toHostCommandName,
} from "../bridge";

describe("toHostCommandName", () => {
  it.each([
    ["git:status", "git_status"],
    ["dev:gh-run-watch-stop", "dev_gh_run_watch_stop"],
    ["github:mark-notification-read", "github_mark_notification_read"],
    ["app:take-pending-action", "app_take_pending_action"],
  ])("%s reaches the host as %s", (name, host) => {
    expect(toHostCommandName(name)).toBe(host);
  });
});

describe("invokeCommand", () => {
  it("sends the host name, drops undefined keys and keeps null", async () => {
    const host = installFakeHost().on("git_log", { entries: [] });
    await invokeCommand("git:log", { path: "/r", file: undefined, range: null });
    expect(host.calls).toHaveLength(1);
    expect(host.calls[0].name).toBe("git_log");
    expect(host.calls[0].args).toEqual({ path: "/r", range: null });
    expect("file" in host.calls[0].args).toBe(false);
  });

  it("passes the host's rejection through as the same plain string", async () => {
    installFakeHost().fail("shell_run_tool", "Slow down — wait a moment before launching another tool");
    const failure = await invokeCommand("shell:run-tool", { path: "/r", command: "code", args: [], kind: "native" }).catch((e) => e);
    expect(failure).toBe("Slow down — wait a moment before launching another tool");
    expect(failureText(failure, "Failed to run tool")).toBe("Slow down — wait a moment before launching another tool");
  });

  it("rejects at once outside the desktop shell without touching any bridge", async () => {
    expect(isDesktopShell()).toBe(false);
    const failure = await invokeCommand("git:status", { path: "/r" }).catch((e) => e);
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(OUTSIDE_SHELL_MESSAGE);
    expect(OUTSIDE_SHELL_MESSAGE.startsWith("Dravelo must run inside the desktop app.")).toBe(true);
  });
});

describe("failureText", () => {
  it.each<[string, unknown, string]>([
    ["an error's message", new Error("boom"), "boom"],
    ["an error without a message", new Error(""), "fallback"],
    ["a non-empty string", "Path must not contain .. segments", "Path must not contain .. segments"],
    ["an empty string", "", "fallback"],
    ["null", null, "fallback"],
    ["undefined", undefined, "fallback"],
    ["an object", { message: "x" }, "fallback"],
  ])("%s", (_label, failure, expected) => {
    expect(failureText(failure, "fallback")).toBe(expected);
  });
});

describe("listenEvent", () => {
  it("hands the payload alone to the handler and stops after unsubscribing", async () => {
    const host = installFakeHost();
    const seen: unknown[] = [];
    const unlisten = await listenEvent("terminal-output", (p) => seen.push(p));
    host.emit("terminal-output", { sessionId: "a", data: "hi" });
    await unlisten();
    host.emit("terminal-output", { sessionId: "a", data: "later" });
    expect(seen).toEqual([{ sessionId: "a", data: "hi" }]);
  });
});

describe("command and event list", () => {
  it("holds the 120 commands in thirteen families and the 8 events, without duplicates", () => {
    expect(new Set(HOST_COMMANDS).size).toBe(120);
    expect(HOST_COMMANDS).toHaveLength(120);
    const families: Record<string, number> = {};
    for (const c of HOST_COMMANDS) {
      const family = c.split("_")[0];
      families[family] = (families[family] ?? 0) + 1;
    }
    expect(families).toEqual({
      ai: 5,
      app: 11,
      auth: 4,
      dev: 19,
      dialog: 3,
      fs: 3,
      git: 40,
      github: 20,
      plugins: 4,
      screenshot: 1,
      shell: 4,
      terminal: 5,
      web: 1,
    });
    expect(HOST_EVENTS).toEqual([
      "repo-changed",
      "url-action",
      "cli-action",
      "tray-action",
      "terminal-output",
      "terminal-exit",
      "dev:gh-run-output",
      "dev:gh-run-done",
    ]);
  });

  it("names only listed commands and events at every call site of the front end", () => {
    const root = resolve(__dirname, "../..");
    const files: string[] = [];
    const walk = (dir: string) => {
      for (const name of readdirSync(dir)) {
        const full = join(dir, name);
        if (statSync(full).isDirectory()) {
          if (name !== "__tests__" && name !== "test") walk(full);
        } else if (/\.tsx?$/.test(name)) files.push(full);
      }
    };
    walk(root);
    const commands = new Set<string>(HOST_COMMANDS);
    const events = new Set<string>(HOST_EVENTS);
    let seen = 0;
    for (const file of files) {
      const text = readFileSync(file, "utf8");
      for (const m of text.matchAll(/invokeCommand(?:<[^>]*>)?\(\s*"([^"]+)"/g)) {
        seen++;
        expect(commands, `${file}: ${m[1]}`).toContain(toHostCommandName(m[1]));
      }
      for (const m of text.matchAll(/listenEvent\(\s*"([^"]+)"/g)) {
        expect(events, `${file}: ${m[1]}`).toContain(m[1]);
      }
    }
    expect(seen).toBeGreaterThan(0);
  });
});
