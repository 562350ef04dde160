import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { defaultExternalTools } from "../../../store/defaults";
import { getState } from "../../../store/store";
import type { DirEntry } from "../../../store/types";
import { flush, installFakeHost, type FakeHost } from "../../../test/fakeHost";
import { Overlays } from "../../Overlays";
import { builtinCommands, openFileFromPalette } from "../paletteCommands";
import { collectRepoFiles, fileMatches, generatedCommands, scoreFilePath, scorePaletteCommand, visibleCommands } from "../paletteModel";

describe("palette scores", () => {
  it.each<[string, string, number]>([
    ["main", "src/main.rs", 80],
    ["main", "src/domain.rs", 60],
    ["main", "main/index.ts", 40],
    ["main.rs", "src/main.rs", 100],
    ["MAIN.RS", "Src\\Main.rs", 100],
    ["app", "src/web/app-shell.tsx", 80],
    ["src app", "src/lib/apply.ts", 30],
    ["src/app", "src/lib/apply.ts", 30],
    ["src zzz", "src/lib/apply.ts", 0],
    ["   ", "src/main.rs", 0],
  ])("file %j against %s scores %i", (query, path, score) => {
    expect(scoreFilePath(query, path)).toBe(score);
  });

  it.each<[string, number]>([
    ["", 1],
    ["refresh", 10],
    ["  F5 STATUS ", 10],
    ["status refresh", 5],
    ["f5 git", 5],
    ["push", 0],
  ])("command %j scores %i against Refresh status", (query, score) => {
    expect(scorePaletteCommand(query, { label: "Refresh status", group: "Git", keywords: "f5 status" })).toBe(score);
  });

  it("orders files by score then path, keeps 40, and puts them before commands", () => {
    const paths = ["main/index.ts", "src/domain.rs", "src/main.rs", ...Array.from({ length: 60 }, (_, i) => `x/m${i}/main.c`)];
    const top = fileMatches("main", paths);
    expect(top).toHaveLength(40);
    expect(top.slice(0, 2).map((f) => f.path)).toEqual(["src/main.rs", "x/m0/main.c"]);
    expect(fileMatches("main", ["main/index.ts", "src/domain.rs", "src/main.rs"]).map((f) => f.score)).toEqual([80, 60, 40]);
    const run = () => undefined;
    const list = visibleCommands(
      [
        { id: "a", label: "Zeta main", group: "App", run },
        { id: "b", label: "Alpha main", group: "App", run },
        { id: "file-x", label: "x/main.md", group: "Files", scoreBoost: 30, run },
      ],
      "main",
    );
    expect(list.map((c) => c.id)).toEqual(["file-x", "b", "a"]);
  });

  it("lists the twenty built-in commands in label order for an empty query", () => {
    const builtins = builtinCommands();
    expect(builtins).toHaveLength(20);
    const labels = visibleCommands(builtins, "").map((c) => c.label);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b)));
  });
});

/** A fake repository tree: folder path → entries, listing order as given. */
function tree(folders: Record<string, Array<[string, DirEntry["kind"]]>>) {
  const calls: string[] = [];
  const list = async (rel: string | undefined): Promise<DirEntry[]> => {
    const key = rel ?? "";
    calls.push(key);
    const entries = folders[key];
    if (!entries) throw new Error("Not a directory");
    return entries.map(([name, kind]) => ({ name, kind, path: key ? `${key}/${name}` : name }));
  };
  return { list, calls };
}

describe("file matches", () => {
  it("draws a name's bytes that are not UTF-8 as their values and opens the name as the host gave it", () => {
    const name = "caf\uf7e9.txt"; // the host's form of the Latin-1 byte 0xE9
    const opened: string[] = [];
    const act = { runTool: vi.fn(), selectRepo: vi.fn(), checkoutBranch: vi.fn(), invokePlugin: vi.fn(), openFile: (p: string) => opened.push(p) };
    const ctx = { activeRepoPath: "/r", repos: [], branches: [], externalTools: [], plugins: [], fileIndex: [name, "caf\ufffd.txt"], query: "caf" };
    const files = generatedCommands(ctx, act).filter((c) => c.group === "Files");
    expect(files.map((c) => c.label).sort()).toEqual(["caf⟨\\xE9⟩.txt", "caf\ufffd.txt"]);
    files.find((c) => c.label === "caf⟨\\xE9⟩.txt")!.run();
    expect(opened).toEqual([name]);
  });
});

describe("file index", () => {
  it("stops at 2,000 files, breadth first, so shallow files are indexed", async () => {
    const folders: Record<string, Array<[string, "dir" | "file"]>> = { "": [["deep", "dir"]] };
    for (let i = 0; i < 1500; i++) folders[""].push([`top${i}.txt`, "file"]);
    folders["deep"] = Array.from({ length: 1500 }, (_, i) => [`d${i}.txt`, "file"] as [string, "file"]);
    const files = await collectRepoFiles(tree(folders).list);
    expect(files).toHaveLength(2000);
    expect(files.filter((f) => f.startsWith("top"))).toHaveLength(1500);
  });

  it("skips dependency, build and cache folders at any depth and goes no deeper than 10", async () => {
    const folders: Record<string, Array<[string, "dir" | "file"]>> = {
      "": [
        ["node_modules", "dir"],
        ["src", "dir"],
        ["a", "dir"],
        ["broken", "dir"],
        ["root.txt", "file"],
      ],
      node_modules: [["x.js", "file"]],
      src: [
        ["build", "dir"],
        ["dist", "dir"],
        ["lib.ts", "file"],
      ],
      "src/build": [["out.js", "file"]],
      "src/dist": [["out.js", "file"]],
    };
    let path = "a";
    for (let depth = 1; depth <= 12; depth++) {
      folders[path] = [
        [`f${depth}.txt`, "file"],
        ["a", "dir"],
      ];
      path += "/a";
    }
    const fake = tree(folders);
    const files = await collectRepoFiles(fake.list);
    expect(files.slice(0, 1)).toEqual(["root.txt"]);
    expect(files).toContain("src/lib.ts");
    expect(files.some((f) => f.includes("node_modules") || f.includes("build/") || f.includes("dist/"))).toBe(false);
    expect(files).toContain(`${"a/".repeat(9)}a/f10.txt`);
    expect(files).not.toContain(`${"a/".repeat(10)}a/f11.txt`);
    expect(fake.calls).toContain("broken");
  });

  it("goes into folders only: a link (to the root itself, say) and a FIFO are neither listed nor indexed", async () => {
    const fake = tree({
      "": [
        ["src", "dir"],
        ["self", "link"],
        ["pipe", "fifo"],
        ["sock", "socket"],
        ["a.txt", "file"],
      ],
      src: [["b.txt", "file"]],
      self: [["a.txt", "file"]],
    });
    expect(await collectRepoFiles(fake.list)).toEqual(["a.txt", "src/b.txt"]);
    expect(fake.calls).toEqual(["", "src"]);
  });
});

function paletteHost(): FakeHost {
  return installFakeHost()
    .on("plugins_list_installed", { plugins: [{ id: "stats", name: "Repository Stats", commands: [{ id: "count", title: "Count lines" }] }] })
    .on("shell_run_tool", null)
    .on("shell_reveal_in_explorer", null);
}

async function openPalette() {
  act(() => getState().setShowCommandPalette(true));
  await act(flush);
  return screen.getByRole("dialog", { name: "Command palette" });
}

const type = (text: string) => fireEvent.change(screen.getByLabelText("Command or file"), { target: { value: text } });
const labels = () => screen.queryAllByRole("option").map((o) => o.firstChild?.textContent);

describe("command palette", () => {
  it("without a repository offers no tools, files or file count", async () => {
    const host = paletteHost();
    getState().setExternalTools(defaultExternalTools().map((t) => ({ ...t, enabled: true })));
    render(<Overlays />);
    await openPalette();
    expect(document.activeElement).toBe(screen.getByLabelText("Command or file"));
    expect(screen.getByTestId("palette-hint").textContent).toBe("Ctrl+K · Ctrl+Shift+P");
    expect(labels().some((l) => l?.includes("(active repo)"))).toBe(false);
    expect(labels()).toContain("Count lines");
    expect(host.names()).toEqual(["plugins_list_installed"]);
    host.on("plugins_invoke", { result: "42 lines" });
    type("repository stats");
    expect(labels()).toEqual(["Count lines"]);
    fireEvent.keyDown(screen.getByLabelText("Command or file"), { key: "Enter" });
    await act(flush);
    expect(host.callsOf("plugins_invoke")).toEqual([{ id: "stats", method: "count", params: { repoPath: "" } }]);
    expect(getState().toast).toBe("42 lines");
  });

  it("indexes the repository, finds a file and opens it with the first enabled file tool", async () => {
    const host = paletteHost().on("fs_list_dir", (a: Record<string, unknown>) => ({
      entries:
        a.relativePath === undefined
          ? [
              { name: "src", path: "src", kind: "dir" },
              { name: "README.md", path: "README.md", kind: "file" },
            ]
          : [{ name: "main.rs", path: "src/main.rs", kind: "file" }],
    }));
    getState().addRepo("/home/ana/app");
    getState().setHotkeyCommandPalette("Ctrl+K");
    getState().setExternalTools(defaultExternalTools().map((t) => (t.id === "cursor" ? { ...t, enabled: true } : t)));
    render(<Overlays />);
    await openPalette();
    expect(screen.getByTestId("palette-hint").textContent).toBe("Ctrl+K · 2 files");
    expect(labels()).toContain("Open in Cursor (active repo)");
    type("main");
    expect(labels()[0]).toBe("src/main.rs");
    fireEvent.keyDown(screen.getByLabelText("Command or file"), { key: "Enter" });
    await act(flush);
    expect(getState().showCommandPalette).toBe(false);
    expect(host.callsOf("shell_run_tool")).toEqual([{ path: "/home/ana/app/src/main.rs", command: "cursor", args: ["{path}"], kind: "native" }]);
  });

  it("without a file tool a file is shown in the file manager; Windows roots keep their separator", async () => {
    const host = paletteHost();
    getState().addRepo("C:\\dev\\app\\");
    await openFileFromPalette("/src/main.rs");
    expect(host.callsOf("shell_reveal_in_explorer")).toEqual([{ path: "C:\\dev\\app\\src\\main.rs" }]);
  });

  it("moves the selection within the list, runs nothing on Enter when empty, and closes on Escape or outside click", async () => {
    paletteHost();
    render(<Overlays />);
    await openPalette();
    const input = screen.getByLabelText("Command or file");
    fireEvent.keyDown(input, { key: "ArrowUp" });
    expect(screen.getAllByRole("option")[0].getAttribute("aria-selected")).toBe("true");
    const count = screen.getAllByRole("option").length;
    for (let i = 0; i < count + 3; i++) fireEvent.keyDown(input, { key: "ArrowDown" });
    expect(screen.getAllByRole("option")[count - 1].getAttribute("aria-selected")).toBe("true");
    type("zzzz-nothing");
    expect(screen.getByText("No matching commands or files")).toBeTruthy();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(getState().showCommandPalette).toBe(true);
    fireEvent.mouseDown(screen.getByRole("dialog", { name: "Command palette" }));
    expect(getState().showCommandPalette).toBe(true);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(getState().showCommandPalette).toBe(false);
  });

  it("runs a clicked command after closing; Show commit history changes the tab", async () => {
    paletteHost();
    render(<Overlays />);
    await openPalette();
    type("history");
    fireEvent.click(within(screen.getByRole("listbox")).getByText("Show commit history"));
    expect(getState().showCommandPalette).toBe(false);
    expect(getState().workspaceTab).toBe("history");
  });

  it("drops an index that finishes after the repository changed", async () => {
    const pending: Array<() => void> = [];
    paletteHost().on(
      "fs_list_dir",
      () => new Promise((resolve) => pending.push(() => resolve({ entries: [{ name: "a.txt", path: "a.txt", kind: "file" }] }))),
    );
    getState().addRepo("/r/one");
    render(<Overlays />);
    await openPalette();
    expect(screen.getByTestId("palette-hint").textContent).toBe("Ctrl+K · Ctrl+Shift+P · indexing files…");
    act(() => getState().setActiveRepo("/r/two"));
    await act(async () => pending.shift()!());
    await act(flush);
    await act(async () => pending.shift()!());
    await act(flush);
    expect(screen.getByTestId("palette-hint").textContent).toBe("Ctrl+K · Ctrl+Shift+P · 1 files");
    type("a.txt");
    expect(labels()[0]).toBe("a.txt");
  });
});
