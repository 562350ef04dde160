// @vitest-environment node
import { describe, expect, it } from "vitest";
import { hasBidiControls, hasHiddenChars, hiddenPieces, patchHasBidiControls, revealHidden, revealHiddenAs, trimBlanks } from "../hiddenText";

describe("revealHidden", () => {
  it.each([
    // Bidirectional embeddings and overrides, isolates, marks.
    ["\u202A", "⟨U+202A⟩", true],
    ["\u202B", "⟨U+202B⟩", true],
    ["\u202C", "⟨U+202C⟩", true],
    ["\u202D", "⟨U+202D⟩", true],
    ["\u202E", "⟨U+202E⟩", true],
    ["\u2066", "⟨U+2066⟩", true],
    ["\u2067", "⟨U+2067⟩", true],
    ["\u2068", "⟨U+2068⟩", true],
    ["\u2069", "⟨U+2069⟩", true],
    ["\u200E", "⟨U+200E⟩", true],
    ["\u200F", "⟨U+200F⟩", true],
    ["\u061C", "⟨U+061C⟩", true],
    // Invisible characters.
    ["\u200B", "⟨U+200B⟩", false],
    ["\u200C", "⟨U+200C⟩", false],
    ["\u200D", "⟨U+200D⟩", false],
    ["\u2060", "⟨U+2060⟩", false],
    ["\uFEFF", "⟨U+FEFF⟩", false],
    // Other format characters: a soft hyphen, an invisible operator, a tag character.
    ["\u00AD", "⟨U+00AD⟩", false],
    ["\u2062", "⟨U+2062⟩", false],
    ["\u{E0041}", "⟨U+E0041⟩", false],
    // Default-ignorable but not format characters: Hangul fillers, a variation
    // selector outside an emoji, the combining grapheme joiner, a Khmer inherent vowel.
    ["\u3164", "⟨U+3164⟩", false],
    ["\u115F", "⟨U+115F⟩", false],
    ["\u1160", "⟨U+1160⟩", false],
    ["\uFFA0", "⟨U+FFA0⟩", false],
    ["\uFE00", "⟨U+FE00⟩", false],
    ["\uFE0F", "⟨U+FE0F⟩", false],
    ["\u{E0100}", "⟨U+E0100⟩", false],
    ["\u034F", "⟨U+034F⟩", false],
    ["\u17B4", "⟨U+17B4⟩", false],
    ["\u180E", "⟨U+180E⟩", false],
    // Characters that draw blank: the braille blank, spaces other than ASCII, line breaks.
    ["\u2800", "⟨U+2800⟩", false],
    ["\u00A0", "⟨U+00A0⟩", false],
    ["\u2003", "⟨U+2003⟩", false],
    ["\u3000", "⟨U+3000⟩", false],
    ["\u2028", "⟨U+2028⟩", false],
    ["\u2029", "⟨U+2029⟩", false],
  ])("%j is drawn as %j", (char, mark, bidi) => {
    expect(revealHidden(`a${char}b`)).toBe(`a${mark}b`);
    expect(hasHiddenChars(char)).toBe(true);
    expect(hasBidiControls(char)).toBe(bidi);
  });

  it.each([
    "main",
    "café ☕ — naïve",
    "שלום עולם",
    "مرحبا",
    // Emoji sequences keep their joiners and tags: a family, a rainbow flag, the flag of Scotland.
    "fix 👨\u200D👩\u200D👧 layout",
    "🏳\uFE0F\u200D🌈",
    "🏴\u{E0067}\u{E0062}\u{E0073}\u{E0063}\u{E0074}\u{E007F}",
    // Presentation selectors after an emoji, and a keycap.
    "ok ❤\uFE0F ☺\uFE0E 1\uFE0F\u20E3",
    "tab\tand\nline",
  ])("%j has nothing hidden", (text) => {
    expect(revealHidden(text)).toBe(text);
    expect(hasHiddenChars(text)).toBe(false);
  });

  it("tells apart names that are drawn alike", () => {
    const names = ["main", "main\u200B", "\u200Bmain", "invoice\u202Efdp.exe", "invoiceexe.pdf", "feature\u202Egnp.exe", "featureexe.png"];
    const shown = names.map(revealHidden);
    expect(new Set(shown).size).toBe(names.length);
    expect(shown[3]).toBe("invoice⟨U+202E⟩fdp.exe");
    // A joiner outside an emoji sequence, and a tag outside a flag, are marked.
    expect(revealHidden("a\u200D👩")).toBe("a⟨U+200D⟩👩");
    expect(revealHidden("x\u{E0067}\u{E007F}")).toBe("x⟨U+E0067⟩⟨U+E007F⟩");
  });

  it("marks in running text all but the spaces, which read as spaces there", () => {
    expect(revealHiddenAs("価格\u3000100\u00A0€ main\u3164", "prose")).toBe("価格\u3000100\u00A0€ main⟨U+3164⟩");
    expect(revealHiddenAs("a\u2028b\u200Bc", "prose")).toBe("a⟨U+2028⟩b⟨U+200B⟩c");
    expect(revealHidden("main\u3000")).toBe("main⟨U+3000⟩");
  });

  it("tells apart names that draw as blank", () => {
    const names = [
      "main",
      "main\u3164",
      "main\u115F",
      "main\uFFA0",
      "main\u2800",
      "main\uFE00",
      "main\u2028",
      "main\u3000",
      "report\u3164.pdf",
      "report.pdf",
    ];
    expect(new Set(names.map(revealHidden)).size).toBe(names.length);
    expect(revealHidden("report\u3164.pdf")).toBe("report⟨U+3164⟩.pdf");
  });

  it("cuts a text into plain runs and hidden characters that join back into it", () => {
    const text = "\u2066if (admin)\u2069 \u202E}";
    const pieces = hiddenPieces(text);
    expect(pieces).toEqual([
      { text: "\u2066", hidden: true, name: "U+2066" },
      { text: "if (admin)", hidden: false },
      { text: "\u2069", hidden: true, name: "U+2069" },
      { text: " ", hidden: false },
      { text: "\u202E", hidden: true, name: "U+202E" },
      { text: "}", hidden: false },
    ]);
    expect(pieces.map((p) => p.text).join("")).toBe(text);
    expect(hiddenPieces("")).toEqual([{ text: "", hidden: false }]);
  });
});

describe("patchHasBidiControls", () => {
  const trojan = "/* user is admin \u202E } \u2066if (admin)\u2069 \u2066 begin admins only */";
  it.each([
    ["an added line", `diff --git a/x.js b/x.js\n--- a/x.js\n+++ b/x.js\n@@ -1 +1 @@\n-x\n+${trojan}\n`, true],
    ["a context line of a second file", `diff --git a/a b/a\n@@ -1 +1 @@\n-a\n+b\ndiff --git a/c b/c\n@@ -1,2 +1,2 @@\n ${trojan}\n-c\n+d\n`, true],
    ["a patch from GitHub without headers", `@@ -0,0 +1 @@\n+${trojan}`, true],
    // Only the file's name holds one: the name is drawn with marks, the text is plain.
    ["the headers only", "diff --git a/x\u202Ey b/x\u202Ey\n--- a/x\u202Ey\n+++ b/x\u202Ey\n@@ -1 +1 @@\n-a\n+b\n", false],
    ["a zero-width space", "@@ -1 +1 @@\n-a\n+a\u200Bb\n", false],
  ])("%s: %j", (_what, patch, expected) => {
    expect(patchHasBidiControls(patch)).toBe(expected);
  });
});

describe("trimBlanks", () => {
  it.each([
    [" main\t\n", "main"],
    ["main\u3000", "main\u3000"],
    ["\u2028main\u2028 ", "\u2028main\u2028"],
    ["main\u00A0", "main\u00A0"],
    [" \t ", ""],
  ])("%j keeps %j", (name, kept) => {
    expect(trimBlanks(name)).toBe(kept);
  });
});
