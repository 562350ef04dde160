import { describe, expect, it, vi } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { getState } from "../../store/store";
import type { ExternalTool } from "../../store/types";
import { copyPathToClipboard, revealInExplorer, runExternalTool } from "../shellActions";

// A file named in Latin-1, "caf\xE9.txt", as the host names it to the page.
const CARRIED = `/work/repo/caf${String.fromCharCode(0xf7e9)}.txt`;
const TOOL: ExternalTool = {
  id: "code",
  label: "Code",
  enabled: true,
  targets: [],
  kind: "native",
  command: "code",
  args: ["{path}"],
  builtin: false,
};

describe("handing a file named with bytes that are not UTF-8 to the desktop", () => {
  it("Copy Path copies the shell's quoted form of such a name, any other path as it is", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await copyPathToClipboard(CARRIED);
    await copyPathToClipboard("/work/repo/café.txt");
    expect(writeText.mock.calls).toEqual([["$'/work/repo/caf\\xE9.txt'"], ["/work/repo/café.txt"]]);
    expect(getState().toast).toBe("Path copied");
  });

  it("the host gets the name as it came, and its refusal shows the bytes written out", async () => {
    const host = installFakeHost()
      .fail("shell_reveal_in_explorer", `Folder does not exist: ${CARRIED}`)
      .fail("shell_run_tool", `Failed to launch 'code': ${CARRIED}`);
    await revealInExplorer(CARRIED);
    expect(host.calls[0].args).toEqual({ path: CARRIED });
    expect(getState().error).toBe("Folder does not exist: /work/repo/caf⟨\\xE9⟩.txt");
    await runExternalTool(TOOL, CARRIED);
    expect(host.calls[1].args).toMatchObject({ path: CARRIED });
    expect(getState().error).toBe("Failed to launch 'code': /work/repo/caf⟨\\xE9⟩.txt");
  });
});
