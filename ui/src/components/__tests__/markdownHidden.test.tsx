import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { MarkdownDocument } from "../MarkdownDocument";

const marks = (root: Element) => [...root.querySelectorAll(".hidden-char")].map((m) => m.getAttribute("data-hidden-char"));

describe("hidden characters in a rendered document", () => {
  it("marks them in code, in running text and in a link's text, and keeps the text as written", () => {
    const doc = [
      "```js",
      "/* admin \u202E } \u2066if (admin)\u2069 */",
      "```",
      "",
      "Merge `main\u3164` into [main\u200B](https://example.com/).",
    ].join("\n");
    const { container } = render(<MarkdownDocument text={doc} path="" onOpenFile={() => {}} />);
    expect(marks(container.querySelector("pre")!)).toEqual(["U+202E", "U+2066", "U+2069"]);
    expect(marks(container.querySelector("p")!)).toEqual(["U+3164", "U+200B"]);
    expect(container.querySelector("pre")!.textContent).toBe("/* admin \u202E } \u2066if (admin)\u2069 */\n");
    expect(container.querySelector("a")!.textContent).toBe("main\u200B");
  });

  it("leaves running text's spaces and emoji sequences alone", () => {
    const { container } = render(<MarkdownDocument text={"価格\u3000100\u00A0€ 👨\u200D👩\u200D👧 ❤\uFE0F"} path="" onOpenFile={() => {}} />);
    expect(marks(container)).toEqual([]);
  });
});
