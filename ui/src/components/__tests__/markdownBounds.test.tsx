import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeHost } from "../../test/fakeHost";
import { boundMarkdown, MAX_MARKDOWN_DEPTH } from "../markdownBounds";
import { MarkdownDocument, splitMarkdown } from "../MarkdownDocument";
import { imageTarget } from "../MarkdownImage";

// The shapes of documents that held the window: generated here, never stored.
const SHAPES: Array<[string, string]> = [
  ["100 KB of >", ">".repeat(100_000)],
  ["> × 10,000", ">".repeat(10_000) + " deep"],
  ["250 KB of nested links", "[".repeat(50_000) + "x" + "](y)".repeat(50_000)],
  ["a 5,000-level list", "- ".repeat(5_000) + "leaf"],
  ["a 500-level list, one level a line", Array.from({ length: 500 }, (_, i) => " ".repeat(2 * i) + "- a").join("\n")],
  ["nested links over lines", "[\n".repeat(5_000) + "x" + "\n](y)".repeat(5_000)],
  ["alternating emphasis", "*_".repeat(20_000) + "x" + "_*".repeat(20_000)],
];

describe("boundMarkdown", () => {
  it.each(SHAPES)("shows %s as plain text, alone, with the document around it as Markdown", (_, shape) => {
    const doc = `# Before\n\nIntro.\n\n${shape}\n\n## After\n\nOutro.`;
    const pieces = boundMarkdown(doc);
    expect(pieces.map((p) => p.plain)).toEqual([undefined, "nesting", undefined]);
    expect(pieces[1].text.trim()).toBe(shape);
    expect(pieces.map((p) => p.text).join("\n")).toBe(doc);
  });

  it("keeps documents of ordinary depth whole", () => {
    const ordinary = [
      "# Title",
      "> quote\n> > nested quote\n> > > three",
      Array.from({ length: 12 }, (_, i) => "    ".repeat(i) + "- level " + i).join("\n"),
      "[a [nested] link](x) and *em __strong__ em* and ***both***",
      // Code is the text it is, however it is indented or bracketed.
      "```\n" + Array.from({ length: 40 }, (_, i) => "  ".repeat(i) + "[".repeat(i) + "*_*_*_").join("\n") + "\n" + ">".repeat(100) + "\n```",
      "- item\n\n  ```\n" + "  - ".repeat(50) + "\n  ```",
      "-".repeat(80),
      "| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(500),
    ].join("\n\n");
    expect(boundMarkdown(ordinary)).toEqual([{ text: ordinary }]);
  });

  it("cuts at the depth the renderer takes", () => {
    expect(boundMarkdown(">".repeat(MAX_MARKDOWN_DEPTH) + " x")[0].plain).toBeUndefined();
    expect(boundMarkdown(">".repeat(MAX_MARKDOWN_DEPTH + 1) + " x")[0].plain).toBe("nesting");
    // A line that leaves the container of a fence ends the fence too.
    expect(boundMarkdown("- ```\n" + "- ".repeat(100) + "x")[0].plain).toBe("nesting");
    expect(boundMarkdown("> ```\n" + "- ".repeat(100) + "x")[0].plain).toBe("nesting");
  });

  it("shows a block of too many elements as plain text", () => {
    const crowded = "*a* [b] ".repeat(2_500);
    expect(boundMarkdown(`Intro.\n\n${crowded}\n\nOutro.`).map((p) => p.plain)).toEqual([undefined, "elements", undefined]);
    // The same marks in blocks of their own are drawn.
    expect(boundMarkdown("*a* [b]\n\n".repeat(2_000))).toHaveLength(1);
  });
});

describe("splitMarkdown without headings", () => {
  it("cuts a long text at blank lines before a line at the margin, never inside a fence or an item", () => {
    const para = "word ".repeat(20);
    const doc = [para, "```", ...Array(10).fill(para), "", para, "```", "- item", "", "  " + para, ...Array(4).fill(["", para]).flat()].join("\n");
    const parts = splitMarkdown(doc, 60);
    expect(parts.join("\n")).toBe(doc);
    for (const part of parts.slice(1)) expect(part).toMatch(/^\S/);
    // The fence stays in one part, and so does the item's indented paragraph.
    expect(parts.filter((p) => p.includes("```"))).toHaveLength(1);
    expect(parts.some((p) => p.startsWith("  "))).toBe(false);
    expect(parts.length).toBeGreaterThan(2);
  });

  it("cuts a text without blank lines before a line at the margin once it runs on for long", () => {
    const line = "word ".repeat(20);
    const doc = Array.from({ length: 30 }, (_, i) => (i % 2 ? "  " : "") + line).join("\n");
    const parts = splitMarkdown(doc, 60);
    expect(parts.join("\n")).toBe(doc);
    expect(parts.length).toBeGreaterThan(3);
    for (const part of parts) expect(part.length).toBeLessThan(4 * 60 + 2 * line.length + 4);
    for (const part of parts.slice(1)) expect(part).toMatch(/^\S/);
  });
});

describe("a Markdown document that is too deep", () => {
  it("draws each shape as plain text with a note, and the rest as Markdown", () => {
    const doc = ["# Top", ...SHAPES.map(([, shape]) => shape), "**end**"].join("\n\n");
    const { container } = render(<MarkdownDocument text={doc} path="README.md" onOpenFile={() => {}} />);
    expect(screen.getByRole("heading", { name: "Top" })).toBeTruthy();
    const plain = container.querySelectorAll('[data-testid="markdown-plain"]');
    expect(plain).toHaveLength(1);
    expect(within(plain[0] as HTMLElement).getByRole("note").textContent).toBe(
      "This part is nested too deeply to draw as Markdown; it is shown as plain text.",
    );
    expect(container.querySelectorAll("blockquote")).toHaveLength(0);
    expect(container.querySelector("strong")?.textContent).toBe("end");
  });
});

describe("reference links around a plain piece", () => {
  it("reach definitions on the other side of it", () => {
    const doc = `See [the site][s].\n\n${">".repeat(100)}\n\nAnd [again][s].\n\n[s]: https://example.com/s`;
    const { container } = render(<MarkdownDocument text={doc} path="" onOpenFile={() => {}} />);
    expect([...container.querySelectorAll("a")].map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
      ["the site", "https://example.com/s"],
      ["again", "https://example.com/s"],
    ]);
    expect(container.querySelector('[data-testid="markdown-plain"] pre')!.textContent).toBe(">".repeat(100) + "\n");
  });
});

describe("images from outside the repository", () => {
  // Resolved as the window resolves them, against its own page.
  const WINDOW = "dravelo-ui://app/index.html";
  const remote = (url: string, host: string) => ({ kind: "remote", url, host });
  it.each([
    ["https://host.example/pixel.png?u=42", remote("https://host.example/pixel.png?u=42", "host.example")],
    ["HTTP://Host.Example:8443/p.png", remote("http://host.example:8443/p.png", "host.example:8443")],
    ["HTTPS:host.example/x.png", remote("https://host.example/x.png", "host.example")],
    ["https:host.example/x.png", remote("https://host.example/x.png", "host.example")],
    ["https:/host.example/x.png", remote("https://host.example/x.png", "host.example")],
    ["https:\\\\host.example\\x.png", remote("https://host.example/x.png", "host.example")],
    ["http:host.example/x.png", remote("http://host.example/x.png", "host.example")],
    ["//cdn.example/x.gif", remote("https://cdn.example/x.gif", "cdn.example")],
    ["\\\\cdn.example\\x.gif", remote("https://cdn.example/x.gif", "cdn.example")],
    [" //cdn.example/x.gif", remote("https://cdn.example/x.gif", "cdn.example")],
    ["https://%68ost.example/x.png", remote("https://host.example/x.png", "host.example")],
    ["img/logo.png", { kind: "repo", file: "docs/img/logo.png" }],
    ["/img/logo.png", { kind: "repo", file: "img/logo.png" }],
    ["https%3A//host.example/x.png", { kind: "repo", file: "docs/https:/host.example/x.png" }],
    ["data:image/png;base64,AAAA", { kind: "data", src: "data:image/png;base64,AAAA" }],
    ["dravelo-ui://app/index.html", { kind: "none" }],
    ["dravelo-ui://other/x.png", { kind: "none" }],
    ["mailto:a@example.com", { kind: "none" }],
    ["file:///etc/passwd", { kind: "none" }],
    ["", { kind: "none" }],
  ])("%s names %j", (src, target) => {
    expect(imageTarget(src, "docs/README.md", WINDOW)).toEqual(target);
  });

  // The host's answer for an image: its address, as the bytes, so a test can tell them apart.
  const fetched = (url: string) => `data:image/png;base64,${btoa(url)}`;
  const imageHost = () => installFakeHost().on("web_fetch_image", ({ url }) => ({ mime: "image/png", base64: btoa(String(url)) }));

  it("shows the hosts only, until Show has the host fetch the images of that document alone", async () => {
    const host = imageHost();
    const doc = "![pixel](https://host.example/pixel.png?u=42)\n\n![cdn][c]\n\n[c]: //cdn.example/x.gif";
    render(
      <>
        <div data-testid="one">
          <MarkdownDocument text={doc} path="" onOpenFile={() => {}} />
        </div>
        <div data-testid="two">
          <MarkdownDocument text={"![other](https://other.example/o.png)"} path="" onOpenFile={() => {}} />
        </div>
      </>,
    );
    const one = screen.getByTestId("one");
    const two = screen.getByTestId("two");
    expect(document.querySelectorAll("img")).toHaveLength(0);
    expect([...one.querySelectorAll('[data-testid="remote-image"]')].map((p) => p.textContent)).toEqual([
      "Image from host.example — Show",
      "Image from cdn.example — Show",
    ]);
    expect(host.callsOf("web_fetch_image")).toEqual([]);
    fireEvent.click(within(one).getAllByRole("button", { name: "Show" })[1]);
    await waitFor(() => expect(one.querySelectorAll("img")).toHaveLength(2));
    expect([...one.querySelectorAll("img")].map((i) => i.getAttribute("src"))).toEqual([
      fetched("https://host.example/pixel.png?u=42"),
      fetched("https://cdn.example/x.gif"),
    ]);
    expect(host.callsOf("web_fetch_image")).toEqual([{ url: "https://host.example/pixel.png?u=42" }, { url: "https://cdn.example/x.gif" }]);
    expect(two.querySelectorAll("img")).toHaveLength(0);
    expect(within(two).getByTestId("remote-image").textContent).toBe("Image from other.example — Show");
  });

  it("says why an image the host could not fetch is not shown", async () => {
    installFakeHost().fail("web_fetch_image", "Not an image: text/html");
    render(<MarkdownDocument text="![x](https://a.example/a.png)" path="" onOpenFile={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    await waitFor(() => expect(screen.getByTestId("remote-image").dataset.state).toBe("failed"));
    expect(screen.getByTestId("remote-image").textContent).toBe("Image from a.example not shown: Not an image: text/html");
    expect(document.querySelectorAll("img")).toHaveLength(0);
  });

  it("shows a linked badge without following its link", async () => {
    const host = imageHost().on("shell_open_external", null);
    const { container } = render(
      <MarkdownDocument text="[![build](https://ci.example/badge.svg)](https://ci.example/run)" path="" onOpenFile={() => {}} />,
    );
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    await waitFor(() => expect(container.querySelector("a img")!.getAttribute("src")).toBe(fetched("https://ci.example/badge.svg")));
    expect(host.callsOf("shell_open_external")).toEqual([]);
    // The link itself still opens outside.
    fireEvent.click(container.querySelector("a")!);
    expect(host.callsOf("shell_open_external")).toHaveLength(1);
  });

  it("asks again for the next document drawn in the same place", async () => {
    imageHost();
    const { rerender, container } = render(<MarkdownDocument text="![a](https://a.example/a.png)" path="" onOpenFile={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    await waitFor(() => expect(container.querySelectorAll("img")).toHaveLength(1));
    rerender(<MarkdownDocument text="![b](https://b.example/b.png)" path="" onOpenFile={() => {}} />);
    expect(container.querySelectorAll("img")).toHaveLength(0);
    expect(screen.getByTestId("remote-image").textContent).toBe("Image from b.example — Show");
  });
});
