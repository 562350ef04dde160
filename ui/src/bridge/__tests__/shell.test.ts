import { describe, expect, it } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { SHELL_COMMANDS, shellApp, shellDialog, shellGlobalShortcut, shellNotification, shellOpener, shellUpdater, shellWindow } from "../shell";

const groups = { shellApp, shellDialog, shellGlobalShortcut, shellNotification, shellOpener, shellUpdater, shellWindow };

describe("shell commands", () => {
  it("the page's shell functions call exactly the commands of the shell command table", async () => {
    const host = installFakeHost();
    for (const name of SHELL_COMMANDS) host.on(name, null);
    for (const group of Object.values(groups)) {
      for (const call of Object.values(group) as Array<(...args: unknown[]) => Promise<unknown>>) {
        await call("x", "y");
      }
    }
    expect([...new Set(host.names())].sort()).toEqual([...SHELL_COMMANDS].sort());
  });
});
