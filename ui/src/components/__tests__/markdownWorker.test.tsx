import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { parseMarkdownPart } from "../markdownParse";
import { MarkdownDocument, splitMarkdown } from "../MarkdownDocument";
import { PARSE_DEADLINE_MS } from "../markdownWorker";
import { sliceText } from "../PlainText";

// A 200-column header over lines without pipes: every line is a row padded to the
// header's columns.
const WIDE_TABLE = "|" + "c|".repeat(200) + "\n|" + "-|".repeat(200) + "\n" + "x\n".repeat(7_500);

describe("parseMarkdownPart", () => {
  type Tree = { type: string; position?: unknown; url?: string; children?: Tree[] };
  const kinds = (segments: ReturnType<typeof parseMarkdownPart>["segments"]) =>
    segments.map((s) => ("tree" in s ? (s.tree.children as Tree[]).map((c) => c.type).join(",") : s.plain));

  it.each([
    ["a 200-column table of 7,500 rows", WIDE_TABLE, "elements"],
    ["a list nested 100 deep", Array.from({ length: 100 }, (_, i) => "  ".repeat(i) + "- a").join("\n"), "nesting"],
  ])("shows %s as its text before it is drawn, the blocks around it as Markdown", (_, shape, reason) => {
    const text = `# Top [r]\n\n${shape}\n\n## After\n\n[r]: /r\n`;
    const { segments } = parseMarkdownPart(text);
    // The definition below the cut is there for the reference above it.
    expect(kinds(segments)).toEqual(["heading,definition", reason, "heading,definition"]);
    expect(segments[1]).toEqual({ plain: reason, text: shape.trimEnd() });
  });

  it("counts what a part draws in all, and shows the blocks past that as one text", () => {
    const { segments } = parseMarkdownPart("# Top\n\n" + "| a | b |\n|---|---|\n| 1 | 2 |\n\n".repeat(3), 20);
    expect(kinds(segments)).toEqual(["heading,table", "elements"]);
    expect(segments[1]).toEqual({ plain: "elements", text: "| a | b |\n|---|---|\n| 1 | 2 |\n\n| a | b |\n|---|---|\n| 1 | 2 |" });
  });

  it("gives the tree of an ordinary part, its raw HTML as text and without positions", () => {
    const { segments } = parseMarkdownPart("| a | b |\n|---|---|\n" + "| 1 | 2 |\n".repeat(500) + "\n<b>x</b>");
    expect(kinds(segments)).toEqual(["table,paragraph"]);
    const tree = (segments[0] as { tree: Tree }).tree;
    expect(tree.children![1].children!.map((c) => c.type)).toEqual(["text", "text", "text"]);
    expect(tree.children![0].position).toBeUndefined();
  });
});

describe("link definitions across parts", () => {
  it("gives each part only the definitions it refers to", () => {
    const definitions = Array.from({ length: 40_000 }, (_, i) => `[d${i}]: https://example.com/${i}`).join("\n");
    const doc = `# Top\n\nSee [the last][D39999] and [first] [d0].\n\n${"word ".repeat(8_000)}\n\n## Defs\n\n${definitions}\n`;
    const parts = splitMarkdown(doc);
    expect(parts.length).toBeGreaterThan(2);
    // Every definition is written once, in its own part, and once more for the part referring to it.
    expect(parts.join("\n").length).toBeLessThan(doc.length + 200);
    expect(parts[0].endsWith("\n\n[d39999]: https://example.com/39999\n[d0]: https://example.com/0\n")).toBe(true);
  });
});

describe("parts parsed in a worker", () => {
  afterEach(() => {
    vi.useRealTimers();
    vi.unstubAllGlobals();
  });
  const started: FakeWorker[] = [];
  class FakeWorker {
    onmessage: ((e: { data: unknown }) => void) | null = null;
    onerror: unknown = null;
    sent: Array<{ id: number; text: string }> = [];
    terminated = false;
    constructor() {
      started.push(this);
      queueMicrotask(() => this.onmessage?.({ data: { ready: true } }));
    }
    postMessage(message: { id: number; text: string }) {
      this.sent.push(message);
      // A part holding "hang" never comes back, as a parser deep in a hostile document.
      if (!message.text.includes("hang")) {
        const answer = { id: message.id, ...parseMarkdownPart(message.text) };
        setTimeout(() => this.onmessage?.({ data: answer }), 10);
      }
    }
    terminate() {
      this.terminated = true;
    }
  }

  it("shows a part whose worker does not answer in time as plain text, ends that worker and parses on in a new one", async () => {
    vi.useFakeTimers();
    started.length = 0;
    vi.stubGlobal("Worker", FakeWorker);
    render(
      <>
        <MarkdownDocument text={"hang *here*"} path="" onOpenFile={() => {}} />
        <MarkdownDocument text={"# Next document"} path="" onOpenFile={() => {}} />
      </>,
    );
    expect(screen.queryByTestId("markdown-plain")).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(PARSE_DEADLINE_MS + 3_000 + 100);
    });
    const plain = screen.getByTestId("markdown-plain");
    expect(plain.querySelector('[role="note"]')!.textContent).toBe("This part took too long to read as Markdown; it is shown as plain text.");
    expect(plain.querySelector("pre")!.textContent).toBe("hang *here*");
    expect(screen.getByRole("heading", { name: "Next document" })).toBeTruthy();
    expect(started.map((w) => [w.sent.map((m) => m.text), w.terminated])).toEqual([
      [["hang *here*"], true],
      [["# Next document"], false],
    ]);
  });

  it("ends the worker of a part no longer shown, so the next document does not wait behind it", async () => {
    vi.useFakeTimers();
    vi.stubGlobal("Worker", FakeWorker);
    const { rerender } = render(<MarkdownDocument text={"hang on *there*"} path="" onOpenFile={() => {}} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    rerender(<MarkdownDocument text={"# The next one"} path="" onOpenFile={() => {}} />);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(50);
    });
    expect(screen.getByRole("heading", { name: "The next one" })).toBeTruthy();
    expect(started.filter((w) => w.sent.some((m) => m.text === "hang on *there*")).map((w) => w.terminated)).toEqual([true]);
  });
});

describe("sliceText", () => {
  it.each([
    ["lines", "a line of text\n".repeat(2_000)],
    ["one long line", ">".repeat(100_000)],
    ["blank lines at the cuts", "x".repeat(4_096) + "\n\n\n" + "y".repeat(9_000)],
    ["a short text", "short"],
  ])("cuts %s into slices that give the text back, none far past the size", (_, text) => {
    const slices = sliceText(text);
    for (const slice of slices) expect(slice.length).toBeLessThanOrEqual(8192);
    // Every slice but a hard cut ends where a line ended.
    let rebuilt = "";
    for (const slice of slices) rebuilt += rebuilt.length === 0 || text[rebuilt.length] !== "\n" ? slice : "\n" + slice;
    expect(rebuilt).toBe(text);
  });
});
