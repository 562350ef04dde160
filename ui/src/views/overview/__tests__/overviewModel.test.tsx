import { render } from "@testing-library/react";
import { installFakeHost } from "../../../test/fakeHost";
import { describe, expect, it } from "vitest";
import { composeGitignore } from "../../../dispatcher/gitignore";
import { matchingTemplates } from "../GitignoreEditor";
import { fileIconKind, findReadme, isMarkdownPath } from "../fileIcons";
import { MarkdownDocument, resolveRepoLink, splitMarkdown } from "../../../components/MarkdownDocument";

describe("fileIconKind", () => {
  it.each([
    ["src", "dir", false, "folder"],
    ["src", "dir", true, "folder-open"],
    ["index.tsx", "file", false, "typescript"],
    ["Main.MTS", "file", false, "typescript"],
    ["app.cjs", "file", false, "javascript"],
    ["tsconfig.jsonc", "file", false, "json"],
    ["package-lock.json", "file", false, "lock"], // the whole name wins over ".json"
    ["Cargo.lock", "file", false, "lock"],
    ["x.lock", "file", false, "lock"],
    ["docker-compose.yml", "file", false, "yaml"],
    ["Dockerfile", "file", false, "shell"],
    [".gitignore", "file", false, "git"],
    [".env", "file", false, "env"],
    [".env.local", "file", false, "env"],
    [".env.production", "file", false, "generic"],
    [".bashrc", "file", false, "generic"], // a leading dot is no extension
    ["archive.tar.gz", "file", false, "generic"],
    ["Makefile", "file", false, "generic"],
    ["notes.", "file", false, "generic"],
    ["README.md", "file", false, "markdown"],
    ["logo.SVG", "file", false, "image"],
    ["style.scss", "file", false, "css"],
    ["index.htm", "file", false, "html"],
    ["Cargo.toml", "file", false, "toml"],
    ["main.rs", "file", false, "rust"],
    ["setup.py", "file", false, "python"],
    ["build.ps1", "file", false, "shell"],
    ["constructor", "file", false, "generic"], // names of Object's own members are not icons
    ["x.toString", "file", false, "generic"],
  ] as const)("%s (%s, open %s) → %s", (name, kind, open, icon) => {
    expect(fileIconKind(name, kind, open)).toBe(icon);
  });
});

describe("findReadme", () => {
  const files = (...names: string[]) => names.map((name) => ({ name, kind: "file" }));
  it.each([
    [files("readme", "README.md", "Readme.md"), { title: "README.md", name: "README.md" }],
    [files("Readme.MD"), { title: "README.md", name: "Readme.MD" }],
    [files("README", "readme.txt"), { title: "README", name: "README" }],
    [files("README.rst"), null],
    [[{ name: "README.md", kind: "dir" }], null],
    [[], null],
  ])("%j → %j", (root, readme) => {
    expect(findReadme(root)).toEqual(readme);
  });

  it("recognises Markdown paths in any case", () => {
    expect(["a.md", "b.MARKDOWN", "c.mdown", "d.Mkd"].every(isMarkdownPath)).toBe(true);
    expect(["a.mdx", "md", "README", "a.md.txt"].some(isMarkdownPath)).toBe(false);
  });
});

describe("composeGitignore", () => {
  const node = { id: "node", name: "Node", content: "# Logs\nlogs\nnode_modules/\n" };
  it("appends under a heading, after the text with its trailing blanks removed", () => {
    expect(composeGitignore("dist/  ", node, "merge")).toBe("dist/\n\n# Node\n# Logs\nlogs\nnode_modules/\n");
    expect(composeGitignore("*.log\n\n\n", node, "merge")).toBe("*.log\n\n# Node\n# Logs\nlogs\nnode_modules/\n");
  });
  it("appending to an empty editor, and replacing, give the template alone", () => {
    expect(composeGitignore("", node, "merge")).toBe(node.content);
    expect(composeGitignore("dist/\n", node, "replace")).toBe(node.content);
  });
});

describe("matchingTemplates", () => {
  const templates = [
    { id: "visualstudiocode", name: "VisualStudioCode", content: "" },
    { id: "visualstudio", name: "VisualStudio", content: "" },
    { id: "vim", name: "Vim", content: "" },
    { id: "dotnet", name: ".NET", content: "" },
  ];
  it("compares names and ids in lower case", () => {
    expect(matchingTemplates(templates, "VIS").map((t) => t.id)).toEqual(["visualstudiocode", "visualstudio"]);
    expect(matchingTemplates(templates, ".net").map((t) => t.id)).toEqual(["dotnet"]);
    expect(matchingTemplates(templates, "")).toHaveLength(4);
  });
});

describe("resolveRepoLink", () => {
  it.each([
    ["README.md", "CONTRIBUTING.md", "CONTRIBUTING.md"],
    ["README.md", "./docs/guide.md#setup", "docs/guide.md"],
    ["docs/guide.md", "../LICENSE", "LICENSE"],
    ["docs/guide.md", "img/a%20b.png?raw=1", "docs/img/a b.png"],
    ["docs/guide.md", "/src/main.ts", "src/main.ts"],
    ["README.md", "../outside.md", null],
    ["README.md", "#section", null],
    ["README.md", "%E0%A4%A", null],
  ])("from %s, %s → %j", (from, href, path) => {
    expect(resolveRepoLink(from, href)).toBe(path);
  });
});

describe("splitMarkdown", () => {
  it("keeps a document of ordinary size whole", () => {
    expect(splitMarkdown("# A\n\ntext\n")).toEqual(["# A\n\ntext\n"]);
  });

  it("cuts a long document at headings outside code and repeats a link definition in the parts that refer to it", () => {
    const filler = "word ".repeat(40);
    const doc = [
      "# One",
      filler,
      "```md",
      "# not a heading, inside code",
      filler,
      "```",
      "## Two",
      filler,
      "[ref]: https://example.com/ref",
      "## Three",
      "see [it][ref]",
    ].join("\n");
    const parts = splitMarkdown(doc, 150);
    expect(parts.map((p) => p.split("\n")[0])).toEqual(["# One", "## Two", "## Three"]);
    const tail = "\n\n[ref]: https://example.com/ref\n";
    // The part holding the definition and the one without a reference stay as written.
    expect(parts.map((p) => p.endsWith(tail))).toEqual([false, false, true]);
    expect([parts[0], parts[1], parts[2].slice(0, -tail.length)].join("\n")).toBe(doc);
  });

  it("renders every part of a long document", () => {
    const doc = Array.from({ length: 40 }, (_, i) => `## Part ${i}\n\n${"text ".repeat(300)}`).join("\n\n");
    const { container } = render(<MarkdownDocument text={doc} path="README.md" onOpenFile={() => {}} />);
    expect(container.querySelectorAll("h2")).toHaveLength(40);
  });
});

describe("images of a Markdown document", () => {
  it("shows a relative image as the repository's file, and a web image only when asked", async () => {
    const host = installFakeHost().on("git_blob_content", { base64: "iVBORw0KGgo=", sizeBytes: 8 });
    const { container, findByAltText } = render(
      <MarkdownDocument
        text={"![logo](logo.png)\n\n![shot](docs/../img/shot.png)\n\n![web](https://example.invalid/a.png)"}
        path="README.md"
        repoPath="/r"
        onOpenFile={() => {}}
      />,
    );
    expect((await findByAltText("logo")).getAttribute("src")).toBe("data:image/png;base64,iVBORw0KGgo=");
    expect((await findByAltText("shot")).getAttribute("src")).toMatch(/^data:image\/png;base64,/);
    expect(container.querySelector('img[alt="web"]')).toBeNull();
    expect(container.querySelector('[data-testid="remote-image"]')!.textContent).toBe("Image from example.invalid — Show");
    expect(host.callsOf("git_blob_content")).toEqual([
      { path: "/r", file: "logo.png", rev: "worktree" },
      { path: "/r", file: "img/shot.png", rev: "worktree" },
    ]);
  });
});
