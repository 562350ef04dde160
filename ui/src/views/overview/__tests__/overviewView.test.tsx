import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { flush, installFakeHost } from "../../../test/fakeHost";
import { getState } from "../../../store/store";
import type { DirEntry } from "../../../store/types";
import { MarkdownDocument } from "../../../components/MarkdownDocument";
import { OverviewView } from "../OverviewView";

const REPO = "/work/repo";

const dir = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, kind: "dir" });
const file = (path: string): DirEntry => ({ name: path.split("/").pop()!, path, kind: "file" });
const text = (content: string, extra = {}) => ({ content, truncated: false, binary: false, ...extra });

const LISTINGS: Record<string, DirEntry[]> = {
  "": [dir("docs"), dir("src"), file(".env"), file("Readme.MD"), file("notes.txt")],
  docs: [dir("docs/img"), file("docs/README"), file("docs/guide.md")],
  src: [file("src/main.ts")],
};
const FILES: Record<string, unknown> = {
  "Readme.MD": text("# Project\n\nSee [the guide](docs/guide.md) and [the site](https://example.com/x).\n"),
  "docs/README": text("# Not rendered here"),
  "docs/guide.md": text("## Guide\n\n- [x] done\n- [ ] todo\n"),
  "notes.txt": text("# plain *text*", { truncated: true }),
  "src/main.ts": { content: "", truncated: false, binary: true },
};

function host(listings = LISTINGS, files = FILES) {
  return installFakeHost()
    .on("fs_list_dir", (args) => {
      const listing = listings[(args.relativePath as string | undefined) ?? ""];
      if (!listing) throw "Not a directory";
      return { entries: listing };
    })
    .on("fs_read_file", (args) => {
      const read = files[args.relativePath as string];
      if (!read) return Promise.reject("Not a file");
      return read;
    })
    .on("shell_open_external", null)
    .on("shell_reveal_in_explorer", null);
}

async function showOverview() {
  getState().addRepo(REPO);
  render(<OverviewView />);
  await act(flush);
}

const tree = () => screen.getByRole("list", { name: "Files" });
const row = (path: string) => tree().querySelector(`[data-path="${path}"]`) as HTMLButtonElement;
const docName = () => screen.getByTestId("document-name").textContent;
const docBody = () => screen.getByTestId("document-body");

describe("Overview", () => {
  it("welcomes the user without a repository", () => {
    render(<OverviewView />);
    expect(screen.getByText("Welcome to Dravelo Desktop")).toBeTruthy();
    expect(screen.getByText("Open a local repository or clone from GitHub to begin.")).toBeTruthy();
  });

  it("lists the root and renders the README found by any case, titled by its candidate name", async () => {
    const h = host();
    await showOverview();
    expect([...tree().querySelectorAll("[data-path]")].map((b) => b.getAttribute("data-path"))).toEqual([
      "docs",
      "src",
      ".env",
      "Readme.MD",
      "notes.txt",
    ]);
    expect(row(".env").querySelector("[data-icon]")!.getAttribute("data-icon")).toBe("env");
    expect(docName()).toBe("README.md");
    // The file is read by the name it has on disk.
    expect(h.callsOf("fs_read_file")).toEqual([{ repoPath: REPO, relativePath: "Readme.MD" }]);
    expect(within(docBody()).getByRole("heading", { name: "Project" })).toBeTruthy();
  });

  it("a file deleted outside is named when clicked, and the tree and README are read again", async () => {
    const listings = { ...LISTINGS, docs: [...LISTINGS.docs] };
    const files = { ...FILES };
    const h = host(listings, files);
    await showOverview();
    fireEvent.click(row("docs"));
    await act(flush);
    // guide.md goes from the disk after the tree was read.
    listings.docs = listings.docs.filter((e) => e.path !== "docs/guide.md");
    delete files["docs/guide.md"];
    const lists = h.callsOf("fs_list_dir").length;
    fireEvent.click(row("docs/guide.md"));
    await act(flush);
    expect(getState().error).toBeNull();
    expect(docBody().textContent).toBe("docs/guide.md was deleted outside the program");
    expect(row("docs/guide.md")).toBeNull();
    expect(row("docs/README")).toBeTruthy();
    expect(h.callsOf("fs_list_dir").length).toBeGreaterThan(lists + 1);
  });

  it("a file that exists but cannot be read keeps the host's text", async () => {
    host();
    await showOverview();
    fireEvent.click(row(".env"));
    await act(flush);
    expect(getState().error).toBe("Not a file");
    expect(row(".env")).toBeTruthy();
  });

  it("says so when the root has no README", async () => {
    host({ "": [file("README.rst")] });
    await showOverview();
    expect(docName()).toBe("README");
    expect(docBody().textContent).toBe("No README found. Select a file in the tree to preview it.");
  });

  it("loads a folder once, when it is first opened, and nests its entries", async () => {
    const h = host();
    await showOverview();
    fireEvent.click(row("docs"));
    await act(flush);
    expect(row("docs").getAttribute("aria-expanded")).toBe("true");
    expect(row("docs/guide.md").style.paddingLeft).toBe("20px");
    fireEvent.click(row("docs"));
    fireEvent.click(row("docs"));
    await act(flush);
    expect(h.callsOf("fs_list_dir").map((c) => c.relativePath)).toEqual([undefined, "docs"]);
    expect(row("docs").textContent).toContain("▾");
  });

  it("shows a text file as text, with the truncation note, and a binary file's message", async () => {
    host();
    await showOverview();
    fireEvent.click(row("notes.txt"));
    await act(flush);
    expect(docName()).toBe("notes.txt");
    expect(docBody().textContent).toBe("Preview truncated (file exceeds size limit).# plain *text*");
    expect(docBody().querySelector("pre")).toBeTruthy();
    fireEvent.click(row("src"));
    await act(flush);
    fireEvent.click(row("src/main.ts"));
    await act(flush);
    expect(docBody().textContent).toMatch(/^Binary file — use Reveal in (Explorer|File Manager) to open it\.$/);
  });

  it("keeps a Markdown file rendered when a folder is then selected, and reveals the folder", async () => {
    const h = host();
    await showOverview();
    fireEvent.click(row("docs"));
    await act(flush);
    fireEvent.click(row("docs/guide.md"));
    await act(flush);
    expect(within(docBody()).getByRole("heading", { name: "Guide" })).toBeTruthy();
    expect(docBody().querySelectorAll('input[type="checkbox"]')).toHaveLength(2);
    fireEvent.click(row("docs/img"));
    await act(flush);
    expect(within(docBody()).getByRole("heading", { name: "Guide" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /^Reveal in / }));
    await act(flush);
    expect(h.callsOf("shell_reveal_in_explorer").at(-1)).toEqual({ path: `${REPO}/docs/img` });
  });

  it("shows a README without extension in a subfolder as text", async () => {
    host();
    await showOverview();
    fireEvent.click(row("docs"));
    await act(flush);
    fireEvent.click(row("docs/README"));
    await act(flush);
    expect(docBody().querySelector("pre")!.textContent).toBe("# Not rendered here");
  });

  it("follows README links: a web link opens outside, a repository link opens the file", async () => {
    const h = host();
    await showOverview();
    fireEvent.click(within(docBody()).getByRole("link", { name: "the site" }));
    await act(flush);
    expect(h.callsOf("shell_open_external")).toEqual([{ url: "https://example.com/x" }]);
    fireEvent.click(within(docBody()).getByRole("link", { name: "the guide" }));
    await act(flush);
    expect(docName()).toBe("docs/guide.md");
    expect(within(docBody()).getByRole("heading", { name: "Guide" })).toBeTruthy();
  });

  it("leaves the document as it is for a link to a file that is not there", async () => {
    host(LISTINGS, { ...FILES, "Readme.MD": text("[gone](missing.md)") });
    await showOverview();
    fireEvent.click(within(docBody()).getByRole("link", { name: "gone" }));
    await act(flush);
    expect(docName()).toBe("README.md");
    expect(within(docBody()).getByRole("link", { name: "gone" })).toBeTruthy();
    expect(getState().error).toBeNull();
  });

  it("offers file history for files only in the tree's context menu", async () => {
    host();
    await showOverview();
    fireEvent.contextMenu(row("docs"));
    expect(screen.queryByRole("menuitem", { name: "View file history" })).toBeNull();
    expect(screen.getByRole("menuitem", { name: "Copy Path" })).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.contextMenu(row("notes.txt"));
    expect(screen.getByRole("menuitem", { name: "View file history" })).toBeTruthy();
  });

  it("never reads a special file, and offers only to reveal it or copy its path", async () => {
    const listings = { ...LISTINGS, "": [...LISTINGS[""], { name: "pipe", path: "pipe", kind: "fifo" as const }] };
    const h = host(listings);
    await showOverview();
    expect(row("pipe").textContent).toBe("Special filepipenamed pipe (FIFO)");
    expect(row("pipe").querySelector("[data-icon]")!.getAttribute("data-icon")).toBe("special");
    const reads = h.callsOf("fs_read_file").length;
    fireEvent.click(row("pipe"));
    await act(flush);
    expect(h.callsOf("fs_read_file").length).toBe(reads);
    expect(docBody().textContent).toBe("A named pipe (FIFO) is not a file that can be shown.");
    fireEvent.contextMenu(row("pipe"));
    expect(screen.getAllByRole("menuitem").map((m) => m.textContent)).toEqual(["Open in File Manager", "Copy Path"]);
  });

  it("a link names what it holds, and shows the file it leads to or why not, also after a change outside", async () => {
    const link = (path: string, target: string): DirEntry => ({ name: path, path, kind: "link", target });
    const listings = { ...LISTINGS, "": [...LISTINGS[""], link("guide-link", "docs/guide.md"), link("key", "/home/u/.ssh/id_rsa")] };
    const files: Record<string, unknown> = { ...FILES, "guide-link": text("the guide\n") };
    host(listings, files);
    await showOverview();
    expect(row("key").textContent).toBe("Symbolic linkkey → /home/u/.ssh/id_rsa");
    expect(row("key").title).toBe("key → /home/u/.ssh/id_rsa");
    fireEvent.click(row("guide-link"));
    await act(flush);
    expect(docBody().textContent).toBe("Symbolic link to docs/guide.mdthe guide\n");
    fireEvent.click(row("key"));
    await act(flush);
    expect(docBody().textContent).toBe("Symbolic link to /home/u/.ssh/id_rsaThe file it leads to is not shown: Not a file");
    expect(getState().error).toBeNull();
    // Changed outside into another link: the preview follows what the link holds now.
    listings[""] = [...LISTINGS[""], link("key", "elsewhere")];
    act(() => getState().noteFilesChangedOutside());
    await act(flush);
    expect(docBody().textContent).toBe("Symbolic link to elsewhereThe file it leads to is not shown: Not a file");
  });

  it("opens the .gitignore editor for the active repository", async () => {
    host();
    await showOverview();
    fireEvent.click(screen.getByRole("button", { name: "Edit .gitignore" }));
    expect(getState().showGitignoreEditor).toBe(true);
    expect(getState().gitignoreEditorPath).toBe(REPO);
  });

  it("follows files changed outside: new and removed entries, open folders kept, the shown file read again", async () => {
    const listings = { ...LISTINGS };
    const files = { ...FILES };
    host(listings, files);
    await showOverview();
    fireEvent.click(row("docs"));
    await act(flush);
    fireEvent.click(row("notes.txt"));
    await act(flush);
    // Outside: a file created at the root and in the open folder, src deleted, notes.txt edited.
    listings[""] = [dir("docs"), file(".env"), file("Readme.MD"), file("new.txt"), file("notes.txt")];
    listings.docs = [...LISTINGS.docs, file("docs/added.md")];
    files["notes.txt"] = text("edited outside");
    act(() => getState().noteFilesChangedOutside());
    await act(flush);
    expect(row("new.txt")).toBeTruthy();
    expect(row("docs/added.md")).toBeTruthy();
    expect(row("src")).toBeNull();
    expect(row("docs").getAttribute("aria-expanded")).toBe("true");
    expect(row("notes.txt").className).toContain("text-primary");
    expect(docBody().textContent).toBe("edited outside");

    // The file shown deleted outside: the preview says so and the selection ends.
    listings[""] = listings[""].filter((e) => e.path !== "notes.txt");
    delete files["notes.txt"];
    act(() => getState().noteFilesChangedOutside());
    await act(flush);
    expect(row("notes.txt")).toBeNull();
    expect(docBody().textContent).toBe("notes.txt was deleted outside the program");
  });

  it("a click on a file deleted outside says so, without an error, and reads the tree again", async () => {
    const listings = { ...LISTINGS };
    const files = { ...FILES };
    const h = host(listings, files);
    await showOverview();
    delete files["notes.txt"];
    listings[""] = LISTINGS[""].filter((e) => e.path !== "notes.txt");
    fireEvent.click(row("notes.txt"));
    await act(flush);
    expect(docName()).toBe("notes.txt");
    expect(docBody().textContent).toBe("notes.txt was deleted outside the program");
    expect(getState().error).toBeNull();
    expect(row("notes.txt")).toBeNull();
    // The folder listed once to tell a deleted file from one that cannot be read, then the tree again.
    expect(h.callsOf("fs_list_dir").length).toBe(3);
  });

  it("drops a README answer that arrives after another repository became active", async () => {
    const h = host();
    const pending: Array<(v: unknown) => void> = [];
    h.on("fs_read_file", () => new Promise((r) => pending.push(r)));
    await showOverview();
    await act(async () => {
      getState().addRepo("/work/other");
      await flush();
    });
    expect(h.callsOf("fs_read_file")).toHaveLength(2);
    await act(async () => {
      pending[0](text("# Stale"));
      pending[1](text("# Fresh"));
      await flush();
    });
    expect(screen.queryByRole("heading", { name: "Stale" })).toBeNull();
    expect(screen.getByRole("heading", { name: "Fresh" })).toBeTruthy();
  });
});

describe("Markdown safety", () => {
  it("shows raw HTML as text, drops unsafe addresses and never navigates", () => {
    const opened: string[] = [];
    const md = [
      "<script>window.__pwned = 1</script>",
      "",
      '<img src="x" onerror="window.__pwned = 2">',
      "",
      "[bad](javascript:alert(1)) [data](data:text/html,hi) [mail](mailto:a@b.c) [rel](other.md)",
      "",
      "![pic](javascript:alert(2))",
    ].join("\n");
    const { container } = render(<MarkdownDocument text={md} path="README.md" onOpenFile={(p) => opened.push(p)} />);
    expect(container.querySelector("script")).toBeNull();
    expect(container.querySelector("img[onerror]")).toBeNull();
    expect(container.textContent).toContain("<script>window.__pwned = 1</script>");
    expect(container.textContent).toContain('<img src="x" onerror="window.__pwned = 2">');
    const hrefs = [...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href") ?? ""]);
    expect(hrefs).toEqual([
      ["bad", ""],
      ["data", ""],
      ["mail", "mailto:a@b.c"],
      ["rel", "other.md"],
    ]);
    // A dropped image address draws no image at all, only its alternative text.
    expect(container.querySelector("img")).toBeNull();
    expect(container.textContent).toContain("pic");
    for (const a of container.querySelectorAll("a")) {
      const event = new MouseEvent("click", { bubbles: true, cancelable: true });
      a.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(true);
    }
    expect(opened).toEqual(["other.md"]);
    expect((window as unknown as { __pwned?: number }).__pwned).toBeUndefined();
  });
});
