import * as viewer from "@git-diff-view/react";
import { describe, expect, it } from "vitest";
import { highlightLanguage } from "../diffLanguage";

describe("highlightLanguage", () => {
  it.each([
    ["src/app.ts", "ts"],
    ["lib/x.cpp", "cpp"],
    ["notes.txt", "txt"],
    ["data.unknownext", "plaintext"],
    ["Makefile.in2", "plaintext"],
  ])("%s is highlighted as %s", (name, lang) => {
    expect(highlightLanguage(name, viewer)).toBe(lang);
  });
});
