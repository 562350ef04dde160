// @vitest-environment node
import { describe, expect, it } from "vitest";
import { carriedPieces, carriesBytes, revealBytes, shownText } from "../carriedText";

// The page's form of a byte that is not UTF-8, as the host sends it.
const byte = (b: number) => String.fromCharCode(0xf700 + b);

describe("shownText", () => {
  it.each([
    ["plain text", "plain text"],
    ["café ☕", "café ☕"],
    [`caf${byte(0xe9)}`, "caf\ufffd"],
    // Each byte that cannot start or continue a character is one replacement.
    [`${byte(0xff)}${byte(0xfe)}x`, "\ufffd\ufffdx"],
    // A UTF-8 sequence cut short is one replacement, as an editor shows it.
    [`${byte(0xe2)}${byte(0x82)} end`, "\ufffd end"],
    // Carried bytes that make a character (a code point of the carried range itself).
    [`${byte(0xef)}${byte(0x9f)}${byte(0xa9)}`, "\uf7e9"],
    [`${byte(0xc3)}${byte(0xa9)}t${byte(0xe9)}`, "ét\ufffd"],
  ])("%j reads %j", (text, shown) => {
    expect(shownText(text)).toBe(shown);
  });

  it("keeps the lines of a patch and leaves text without carried bytes as it is", () => {
    const patch = `@@ -1,2 +1,2 @@\n caf${byte(0xe9)}\n-x\n+${byte(0xe8)}t${byte(0xe9)}\n`;
    expect(shownText(patch).split("\n")).toEqual(["@@ -1,2 +1,2 @@", " caf\ufffd", "-x", "+\ufffdt\ufffd", ""]);
    expect(carriesBytes(patch)).toBe(true);
    expect(carriesBytes(shownText(patch))).toBe(false);
    const plain = "x".repeat(100_000);
    expect(shownText(plain)).toBe(plain);
  });
});

describe("carriedPieces and revealBytes", () => {
  it.each([
    ["plain name.txt", [{ text: "plain name.txt" }], "plain name.txt"],
    // A real replacement character is text like any other.
    ["caf\ufffd.txt", [{ text: "caf\ufffd.txt" }], "caf\ufffd.txt"],
    [`caf${byte(0xe9)}.txt`, [{ text: "caf" }, { text: "\ufffd", bytes: "\\xE9" }, { text: ".txt" }], "caf⟨\\xE9⟩.txt"],
    // A run of bytes that make no character is one mark; a sequence cut short too.
    [`${byte(0xff)}${byte(0xfe)}x`, [{ text: "\ufffd\ufffd", bytes: "\\xFF\\xFE" }, { text: "x" }], "⟨\\xFF\\xFE⟩x"],
    [`${byte(0xe2)}${byte(0x82)} end`, [{ text: "\ufffd", bytes: "\\xE2\\x82" }, { text: " end" }], "⟨\\xE2\\x82⟩ end"],
    // Carried bytes that make a character read as that character, marks only for the rest.
    [`${byte(0xef)}${byte(0x9f)}${byte(0xa9)}`, [{ text: "\uf7e9" }], "\uf7e9"],
    [`${byte(0xc3)}${byte(0xa9)}t${byte(0xe9)}`, [{ text: "ét" }, { text: "\ufffd", bytes: "\\xE9" }], "ét⟨\\xE9⟩"],
    // Overlong and surrogate forms are no characters.
    [`${byte(0xc0)}${byte(0xaf)}`, [{ text: "\ufffd\ufffd", bytes: "\\xC0\\xAF" }], "⟨\\xC0\\xAF⟩"],
    [`${byte(0xed)}${byte(0xa0)}${byte(0x80)}`, [{ text: "\ufffd\ufffd\ufffd", bytes: "\\xED\\xA0\\x80" }], "⟨\\xED\\xA0\\x80⟩"],
  ])("%j", (text, pieces, revealed) => {
    expect(carriedPieces(text)).toEqual(pieces);
    expect(
      carriedPieces(text)
        .map((p) => p.text)
        .join(""),
    ).toBe(shownText(text));
    expect(revealBytes(text)).toBe(revealed);
  });
});
