// @vitest-environment node
import { describe, expect, it } from "vitest";
import { carriesBytes, shownText } from "../carriedText";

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
