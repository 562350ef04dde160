import { readFileSync } from "node:fs";
import { resolve } from "node:path";
import { describe, expect, it } from "vitest";
import {
  applyToolDraft,
  DEFAULT_WSL_SCRIPT,
  defaultExternalTools,
  diffMergePresets,
  draftArgs,
  draftFromTool,
  enabledToolsFor,
  findDiffMergePreset,
  mergeExternalTools,
  newToolDraft,
  toolMenuItems,
  validateToolDraft,
} from "../externalTools";

const golden = JSON.parse(readFileSync(resolve(__dirname, "../../../../tests/workspace/golden/default-settings.json"), "utf8"));

describe("built-in external tools", () => {
  it("are the host's built-in tools, field for field", () => {
    expect(defaultExternalTools()).toEqual(golden.external_tools);
    expect(defaultExternalTools()[0]).not.toBe(defaultExternalTools()[0]);
  });

  it("are offered nowhere until enabled; a WSL tool only for repository folders", () => {
    const tools = defaultExternalTools();
    expect(enabledToolsFor(tools, "repo")).toEqual([]);
    expect(enabledToolsFor(tools, "file")).toEqual([]);
    const wsl = tools.map((t) => (t.id === "wsl" ? { ...t, enabled: true } : t));
    expect(toolMenuItems(wsl, "repo")).toEqual([{ id: "tool:wsl", label: "Open in Bash" }]);
    expect(toolMenuItems(wsl, "file")).toEqual([]);
  });

  it("reset brings the five built-ins back disabled and keeps the custom tools in order", () => {
    const custom = {
      id: "custom-1",
      label: "Open in Helix",
      enabled: true,
      targets: ["file"],
      kind: "native",
      command: "hx",
      args: ["{path}"],
      builtin: false,
    };
    const edited = defaultExternalTools().map((t) => (t.id === "vscode" ? { ...t, enabled: true, label: "Code!", command: "codium" } : t));
    const merged = mergeExternalTools([custom, ...edited]);
    expect(merged).toEqual([...defaultExternalTools(), custom]);
  });
});

describe("diff/merge presets", () => {
  it("write the six global entries in order", () => {
    expect(findDiffMergePreset("beyond-compare", true)?.gitConfig).toEqual([
      { key: "diff.tool", value: "bc4" },
      { key: "difftool.bc4.cmd", value: `"C:/Program Files/Beyond Compare 4/BCompare.exe" "$LOCAL" "$REMOTE"` },
      { key: "merge.tool", value: "bc4" },
      { key: "mergetool.bc4.cmd", value: `"C:/Program Files/Beyond Compare 4/BCompare.exe" "$LOCAL" "$REMOTE" "$BASE" "$MERGED"` },
      { key: "mergetool.bc4.trustExitCode", value: "true" },
      { key: "difftool.prompt", value: "false" },
    ]);
  });

  it.each<[boolean, string[]]>([
    [true, ["vscode", "cursor", "winmerge", "beyond-compare", "meld"]],
    [false, ["vscode", "cursor", "beyond-compare", "meld"]],
  ])("windows %s offers %j", (windows, ids) => {
    expect(diffMergePresets(windows).map((p) => p.id)).toEqual(ids);
  });

  it.each<[string, boolean, string | undefined, string, string]>([
    ["vscode", false, "vscode", `code --wait --diff "$LOCAL" "$REMOTE"`, `code --wait --merge "$REMOTE" "$LOCAL" "$BASE" "$MERGED"`],
    ["cursor", false, "cursor", `cursor --wait --diff "$LOCAL" "$REMOTE"`, `cursor --wait --merge "$REMOTE" "$LOCAL" "$BASE" "$MERGED"`],
    [
      "winmerge",
      true,
      undefined,
      `"C:/Program Files/WinMerge/WinMergeU.exe" -e -u "$LOCAL" "$REMOTE"`,
      `"C:/Program Files/WinMerge/WinMergeU.exe" -e -u -dl "Local" -dr "Remote" "$LOCAL" "$REMOTE" -o "$MERGED"`,
    ],
    ["beyond-compare", false, undefined, `bcompare "$LOCAL" "$REMOTE"`, `bcompare "$LOCAL" "$REMOTE" "$BASE" "$MERGED"`],
    ["meld", false, undefined, `meld "$LOCAL" "$REMOTE"`, `meld "$LOCAL" "$BASE" "$REMOTE" --output="$MERGED"`],
  ])("%s (windows %s): tool %s, diff and merge commands", (id, windows, tool, diff, merge) => {
    const p = findDiffMergePreset(id, windows)!;
    expect(p.externalToolId).toBe(tool);
    expect(p.gitConfig[1].value).toBe(diff);
    expect(p.gitConfig[3].value).toBe(merge);
  });

  it("has no WinMerge preset on Linux", () => {
    expect(findDiffMergePreset("winmerge", false)).toBeUndefined();
  });
});

describe("tool editor drafts", () => {
  it.each<[string, string, string[]]>([
    ["native", "  --new-window   {path}  ", ["--new-window", "{path}"]],
    ["native", "-g\t{path}:1", ["-g", "{path}:1"]],
    ["native", "   ", ["{path}"]],
    ["wsl", "  cd '{wslPath}' && lazygit  ", ["cd '{wslPath}' && lazygit"]],
    ["wsl", "", [DEFAULT_WSL_SCRIPT]],
  ])("%s arguments %j become %j", (kind, text, args) => {
    expect(draftArgs(kind, text)).toEqual(args);
  });

  it.each<[Partial<ReturnType<typeof newToolDraft>>, string | null]>([
    [{ label: "  " }, "Tool label is required"],
    [{ command: " " }, "Command is required for native tools"],
    [{ command: "", kind: "wsl" }, null],
    [{ command: "hx", targets: [] }, "Select at least one target"],
    [{ command: "hx" }, null],
  ])("draft %j: %s", (patch, message) => {
    expect(validateToolDraft({ ...newToolDraft(), ...patch })).toBe(message);
  });

  it("a new WSL tool saved with an empty script gets the default script and the command wsl", () => {
    const tools = applyToolDraft(defaultExternalTools(), { ...newToolDraft(), label: " Lazygit ", kind: "wsl", argsText: "", command: "" });
    const added = tools[tools.length - 1];
    expect(added).toMatchObject({ label: "Lazygit", enabled: true, builtin: false, kind: "wsl", command: "wsl", args: [DEFAULT_WSL_SCRIPT] });
    expect(added.id).toMatch(/^custom-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it("editing a built-in keeps it built in, enabled as it was, and keeps the command when left empty", () => {
    const tools = defaultExternalTools().map((t) => (t.id === "cursor" ? { ...t, enabled: true } : t));
    const draft = { ...draftFromTool(tools[1]), label: "Cursor here", command: "", argsText: "-r {dir}", targets: ["repo"] };
    const edited = applyToolDraft(tools, draft)[1];
    expect(edited).toEqual({ ...tools[1], label: "Cursor here", args: ["-r", "{dir}"], targets: ["repo"] });
    expect(mergeExternalTools(applyToolDraft(tools, draft))[1]).toEqual(defaultExternalTools()[1]);
  });
});
