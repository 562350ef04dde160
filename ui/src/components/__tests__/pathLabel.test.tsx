import { render } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { PathLabel, splitPath } from "../PathLabel";

describe("PathLabel", () => {
  it.each([
    ["src/components/deep/Button.tsx", "src/components/deep/", "Button.tsx"],
    ["README.md", "", "README.md"],
    ["build/", "", "build/"],
    ["src/gen/", "src/", "gen/"],
    ["docs/old name.md -> docs/new name.md", "docs/old name.md -> docs/", "new name.md"],
  ])("%j: folder %j, name %j", (path, folder, name) => {
    expect(splitPath(path)).toEqual({ folder, name });
  });

  it("lets the folder part shrink and keeps the name whole beside it", () => {
    const { container } = render(<PathLabel path="src/views/rightrail/BranchesPanel.tsx" />);
    const folder = container.querySelector<HTMLElement>('[data-path-part="folder"]')!;
    const name = container.querySelector<HTMLElement>('[data-path-part="name"]')!;
    expect(folder.textContent).toBe("src/views/rightrail/");
    expect(name.textContent).toBe("BranchesPanel.tsx");
    expect(folder.className).toContain("shrink");
    expect(folder.className).toContain("text-ellipsis");
    expect(name.className).toContain("shrink-0");
    // The whole path still reads as one text, for the tooltip and the accessible name.
    expect(container.textContent).toBe("src/views/rightrail/BranchesPanel.tsx");
    expect(container.firstElementChild!.getAttribute("title")).toBe("src/views/rightrail/BranchesPanel.tsx");
  });

  it("draws bytes that are not UTF-8 as their values, never like a real U+FFFD", () => {
    const carried = (b: number) => String.fromCharCode(0xf700 + b);
    const { container } = render(<PathLabel path={`d${carried(0xe9)}/caf${carried(0xe9)}\ufffd.txt`} />);
    const marks = [...container.querySelectorAll<HTMLElement>("[data-undecodable-bytes]")];
    expect(marks.map((m) => [m.closest("[data-path-part]")!.getAttribute("data-path-part"), m.dataset.undecodableBytes, m.textContent])).toEqual([
      ["folder", "\\xE9", "\ufffd"],
      ["name", "\\xE9", "\ufffd"],
    ]);
    // The real U+FFFD after the mark is plain text.
    expect(container.textContent).toBe("d\ufffd/caf\ufffd\ufffd.txt");
    expect(container.firstElementChild!.getAttribute("title")).toBe("d⟨\\xE9⟩/caf⟨\\xE9⟩\ufffd.txt");
  });

  it("draws hidden characters as marks, their text left as it is for copying", () => {
    const { container } = render(<PathLabel path={"bills/\u200Binvoice\u202Efdp.exe"} />);
    const marks = [...container.querySelectorAll<HTMLElement>("[data-hidden-char]")];
    expect(marks.map((m) => [m.closest("[data-path-part]")!.getAttribute("data-path-part"), m.dataset.hiddenChar, m.textContent])).toEqual([
      ["name", "U+200B", "\u200B"],
      ["name", "U+202E", "\u202E"],
    ]);
    expect(marks.every((m) => m.className === "hidden-char")).toBe(true);
    expect(container.textContent).toBe("bills/\u200Binvoice\u202Efdp.exe");
    expect(container.firstElementChild!.getAttribute("title")).toBe("bills/⟨U+200B⟩invoice⟨U+202E⟩fdp.exe");
  });
});
