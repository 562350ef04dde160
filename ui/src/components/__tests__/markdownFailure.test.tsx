import { render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { MarkdownDocument } from "../MarkdownDocument";

// The renderer fails on one marked text, as it may on a document nobody foresaw.
vi.mock("react-markdown", async (importOriginal) => {
  const actual = await importOriginal<typeof import("react-markdown")>();
  const Markdown = actual.default;
  return {
    ...actual,
    default: (props: Parameters<typeof Markdown>[0]) => {
      // The part's text comes parsed, as the tree its plug-in hands over.
      if (JSON.stringify(props.remarkPlugins ?? []).includes("FAILS")) throw new Error("the renderer failed");
      return Markdown(props);
    },
  };
});

describe("a Markdown document that fails to draw", () => {
  it("shows the failing part as plain text with a note; its other parts and other documents draw", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const filler = "words ".repeat(6_000);
    const doc = `# First\n\n${filler}\n\n## Second\n\nThis part FAILS *here*.\n\n${filler}\n\n## Third\n\n**fine**`;
    render(
      <>
        <div data-testid="doc">
          <MarkdownDocument text={doc} path="README.md" onOpenFile={() => {}} />
        </div>
        <div data-testid="comment">
          <MarkdownDocument text="A *comment*." path="" onOpenFile={() => {}} />
        </div>
      </>,
    );
    const docBox = screen.getByTestId("doc");
    expect(within(docBox).getByRole("heading", { name: "First" })).toBeTruthy();
    expect(within(docBox).getByRole("heading", { name: "Third" })).toBeTruthy();
    expect(within(docBox).queryByRole("heading", { name: "Second" })).toBeNull();
    const failed = within(docBox).getByTestId("markdown-plain");
    expect(within(failed).getByRole("note").textContent).toBe("This part could not be drawn as Markdown; it is shown as plain text.");
    expect(failed.querySelector("pre")!.textContent).toContain("This part FAILS *here*.");
    expect(screen.getByTestId("comment").querySelector("em")?.textContent).toBe("comment");
    vi.restoreAllMocks();
  });
});
