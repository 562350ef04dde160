import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { flush, installFakeHost } from "../../../test/fakeHost";
import { getState } from "../../../store/store";
import { App } from "../../App";
import { GitignoreEditor } from "../GitignoreEditor";

const REPO = "/work/repo";
const TEMPLATES = [
  { id: "node", name: "Node", content: "node_modules/\n" },
  { id: "visualstudiocode", name: "VisualStudioCode", content: ".vscode/*\n" },
  { id: "visualstudio", name: "VisualStudio", content: ".vs/\n" },
  { id: "macos", name: "macOS", content: ".DS_Store\n" },
  { id: "homebrew", name: "Homebrew", content: "brew\n" }, // in no category
];

function host(existing: unknown = { content: "dist/\n*.log\n", truncated: false, binary: false }) {
  return installFakeHost()
    .on("git_gitignore_templates", { templates: TEMPLATES })
    .on("fs_read_file", () => (typeof existing === "string" ? Promise.reject(existing) : existing))
    .on("fs_write_file", null);
}

async function open(path = REPO) {
  render(<GitignoreEditor />);
  await act(async () => {
    getState().openGitignoreEditor(path);
    await flush();
  });
}

const area = () => screen.getByRole("textbox", { name: ".gitignore rules" }) as HTMLTextAreaElement;
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;

async function applyTemplate(name: string, mode: "Replace entire content" | "Append to existing content") {
  fireEvent.click(button("Templates"));
  fireEvent.click(screen.getByRole("button", { name: new RegExp(`^${name}`) }));
  const dialog = screen.getByRole("dialog", { name: `Apply "${name}"?` });
  expect(within(dialog).getByText("How would you like to apply this template to your .gitignore?")).toBeTruthy();
  fireEvent.click(within(dialog).getByLabelText(mode));
  fireEvent.click(within(dialog).getByRole("button", { name: "Apply" }));
}

describe(".gitignore editor", () => {
  it("opens with the repository's current rules and focuses the text", async () => {
    const h = host();
    await open();
    expect(h.callsOf("fs_read_file")).toEqual([{ repoPath: REPO, relativePath: ".gitignore" }]);
    expect(area().value).toBe("dist/\n*.log\n");
    expect(document.activeElement).toBe(area());
    expect(screen.getByText(`${REPO}/.gitignore`)).toBeTruthy();
  });

  it("starts empty, with its placeholder, when the repository has no .gitignore", async () => {
    host("Not a file");
    await open();
    expect(area().value).toBe("");
    expect(area().placeholder).toBe("# Enter your .gitignore rules here...");
    expect(getState().error).toBeNull();
  });

  it.each([
    ["Permission denied (os error 13)", "Permission denied (os error 13)"],
    [{ content: "", truncated: false, binary: true }, ".gitignore is not a text file; edit it outside the app"],
    [{ content: "x", truncated: true, binary: false }, ".gitignore is too large to edit here"],
  ])("closes instead of offering to overwrite a file it could not read whole (%j)", async (answer, error) => {
    const h = host(answer);
    await open();
    expect(getState().error).toBe(error);
    expect(getState().showGitignoreEditor).toBe(false);
    expect(h.callsOf("fs_write_file")).toHaveLength(0);
  });

  it("appends a template under a heading, then saves old and new rules together", async () => {
    const h = host();
    await open();
    await applyTemplate("Node", "Append to existing content");
    expect(getState().toast).toBe('Applied "Node" template');
    expect(screen.getByRole("button", { name: "Templates" }).getAttribute("aria-pressed")).toBe("true");
    fireEvent.click(button("Editor"));
    expect(area().value).toBe("dist/\n*.log\n\n# Node\nnode_modules/\n");
    fireEvent.click(button("Save"));
    await act(flush);
    expect(h.callsOf("fs_write_file")).toEqual([{ repoPath: REPO, relativePath: ".gitignore", content: "dist/\n*.log\n\n# Node\nnode_modules/\n" }]);
    expect(getState().toast).toBe("Saved .gitignore");
    expect(getState().showGitignoreEditor).toBe(false);
    expect(getState().loading).toBe(false);
  });

  it("replaces the text, the default way to apply; Cancel forgets the pick", async () => {
    host();
    await open();
    fireEvent.click(button("Templates"));
    fireEvent.click(screen.getByRole("button", { name: /^macOS/ }));
    fireEvent.click(within(screen.getByRole("dialog", { name: 'Apply "macOS"?' })).getByRole("button", { name: "Cancel" }));
    expect(screen.queryByRole("dialog", { name: 'Apply "macOS"?' })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: /^macOS/ }));
    expect((screen.getByLabelText("Replace entire content") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(button("Apply"));
    fireEvent.click(button("Editor"));
    expect(area().value).toBe(".DS_Store\n");
  });

  it("keeps the editor and its text when saving fails", async () => {
    const h = host().fail("fs_write_file", "No space left on device (os error 28)");
    await open();
    fireEvent.change(area(), { target: { value: "build/\n" } });
    fireEvent.click(button("Save"));
    await act(flush);
    expect(h.callsOf("fs_write_file")).toHaveLength(1);
    expect(getState().error).toBe("No space left on device (os error 28)");
    expect(area().value).toBe("build/\n");
    expect(getState().loading).toBe(false);
  });

  it("searches templates by name or id in lower case and shows them by category", async () => {
    host();
    await open();
    fireEvent.click(button("Templates"));
    expect(screen.getByTestId("template-count").textContent).toBe("5 templates");
    expect(screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual(["Languages", "Editors", "OS"]);
    expect(screen.queryByText("Homebrew")).toBeNull(); // counted, not shown
    fireEvent.change(screen.getByPlaceholderText("Search templates..."), { target: { value: "VIS" } });
    expect(screen.getByTestId("template-count").textContent).toBe("2 templates");
    expect(screen.getAllByRole("region").map((r) => r.getAttribute("aria-label"))).toEqual(["Editors"]);
  });

  it("reports a failed template load and asks again at the next opening", async () => {
    const h = host().fail("git_gitignore_templates", "");
    await open();
    expect(getState().error).toBe("Failed to load templates");
    fireEvent.click(button("Close"));
    await open();
    expect(h.callsOf("git_gitignore_templates")).toHaveLength(2);
  });

  it("saves into the repository it was opened for, not the active one", async () => {
    const h = host();
    getState().addRepo(REPO);
    await open("/work/other");
    fireEvent.click(button("Save"));
    await act(flush);
    expect(h.callsOf("fs_read_file")[0].repoPath).toBe("/work/other");
    expect(h.callsOf("fs_write_file")[0].repoPath).toBe("/work/other");
  });
});

describe(".gitignore editor and the file on disk", () => {
  const read = (content: string, version: string, utf8 = true) => ({ content, truncated: false, binary: false, utf8, version });
  const CHANGED = ".gitignore was changed on disk since it was opened; reload it to see the change before saving";

  it("saves with the version it read, so the host can refuse a file changed since", async () => {
    const h = host(read("dist/\n", "6-aaaa"));
    await open();
    fireEvent.change(area(), { target: { value: "dist/\nbuild/\n" } });
    fireEvent.click(button("Save"));
    await act(flush);
    expect(h.callsOf("fs_write_file")).toEqual([
      { repoPath: REPO, relativePath: ".gitignore", content: "dist/\nbuild/\n", expectedVersion: "6-aaaa" },
    ]);
  });

  it("a repository without the file saves with the version of none", async () => {
    const h = host("Not a file");
    await open();
    fireEvent.change(area(), { target: { value: "*.o\n" } });
    fireEvent.click(button("Save"));
    await act(flush);
    expect(h.callsOf("fs_write_file")[0].expectedVersion).toBe("none");
  });

  it("notices a change on disk, offers to reload, and keeps the text when the save is refused", async () => {
    let onDisk = read("dist/\n", "6-aaaa");
    const h = installFakeHost()
      .on("git_gitignore_templates", { templates: TEMPLATES })
      .on("fs_read_file", () => onDisk)
      .fail("fs_write_file", CHANGED);
    await open();
    fireEvent.change(area(), { target: { value: "dist/\nmine/\n" } });
    // Nothing changed on disk: no notice.
    await act(async () => {
      getState().noteFilesChangedOutside();
      await flush();
    });
    expect(screen.queryByRole("alert")).toBeNull();
    // A rule appended in a terminal.
    onDisk = read("dist/\n*.tmp\n", "12-bbbb");
    await act(async () => {
      getState().noteFilesChangedOutside();
      await flush();
    });
    expect(screen.getByRole("alert").textContent).toContain(".gitignore changed on disk since it was opened.");
    fireEvent.click(button("Save"));
    await act(flush);
    expect(getState().error).toBe(CHANGED);
    expect(area().value).toBe("dist/\nmine/\n");
    expect(getState().showGitignoreEditor).toBe(true);
    // Reload shows the file as it is now and saves against its new version.
    fireEvent.click(button("Reload"));
    await act(flush);
    expect(area().value).toBe("dist/\n*.tmp\n");
    expect(screen.queryByRole("alert")).toBeNull();
    h.on("fs_write_file", null);
    fireEvent.click(button("Save"));
    await act(flush);
    expect(h.callsOf("fs_write_file").at(-1)!.expectedVersion).toBe("12-bbbb");
  });

  it("opens a file that is not UTF-8 read-only, saying why, and never saves it", async () => {
    const h = host(read("caf\uFFFD/\n", "6-cccc", false));
    await open();
    expect(area().readOnly).toBe(true);
    expect(screen.getByRole("note").textContent).toContain(".gitignore is not valid UTF-8 text, so it is shown read-only");
    expect(button("Save").disabled).toBe(true);
    fireEvent.click(button("Save"));
    await act(flush);
    expect(h.callsOf("fs_write_file")).toHaveLength(0);
  });
});

describe(".gitignore editor in the window", () => {
  it("shows over whatever view is on screen when opened from elsewhere", async () => {
    host();
    render(<App />);
    await act(async () => {
      getState().setWorkspaceTab("changes");
      getState().openGitignoreEditor(REPO);
      await flush();
    });
    expect(screen.getByRole("dialog", { name: "Gitignore Editor" })).toBeTruthy();
    expect(area().value).toBe("dist/\n*.log\n");
  });

  it("closes at once while the text is the file's, and asks before dropping changed text", async () => {
    host();
    await open();
    fireEvent.click(button("Close"));
    expect(getState().showGitignoreEditor).toBe(false);

    await act(async () => {
      getState().openGitignoreEditor(REPO);
      await flush();
    });
    fireEvent.change(area(), { target: { value: "dist/\n*.log\nbuild/\n" } });
    fireEvent.click(button("Close"));
    const question = screen.getByRole("dialog", { name: "Discard unsaved changes?" });
    fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    expect(getState().showGitignoreEditor).toBe(true);
    expect(area().value).toBe("dist/\n*.log\nbuild/\n");
    fireEvent.click(button("Close"));
    fireEvent.click(within(screen.getByRole("dialog", { name: "Discard unsaved changes?" })).getByRole("button", { name: "Discard changes" }));
    expect(getState().showGitignoreEditor).toBe(false);
  });
});
