import { render, screen, waitFor } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MarkdownDocument } from "../LazyMarkdownDocument";

describe("Markdown renderer script", () => {
  it("shows the document as text until the renderer has loaded, then draws it", async () => {
    const text = "# Title\n\nSome **bold** words and <b>raw html</b>.";
    const { container } = render(<MarkdownDocument text={text} path="README.md" onOpenFile={() => {}} />);
    // Nothing is hidden while the renderer's script loads.
    expect(container.querySelector("pre")?.textContent).toBe(text);
    await waitFor(() => expect(screen.getByRole("heading", { name: "Title" })).toBeTruthy(), { timeout: 30_000 });
    expect(container.querySelector("strong")?.textContent).toBe("bold");
    expect(container.querySelector("b")).toBeNull(); // raw HTML stays text once drawn too
    expect(container.querySelector("pre")).toBeNull();
  }, 60_000);
});
