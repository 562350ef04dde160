import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { markPlatform } from "../platform";

const styles = readFileSync(join(__dirname, "../../styles.css"), "utf8");

/** The value a rule of the style sheet gives a custom property, the rule found by its selector's start. */
function stack(selectorStart: string, property: string): string {
  const at = styles.indexOf(selectorStart);
  expect(at).toBeGreaterThanOrEqual(0);
  const block = styles.slice(at, styles.indexOf("}", at));
  const match = new RegExp(`${property}:\\s*([^;]+);`).exec(block);
  expect(match).not.toBeNull();
  return match![1].trim();
}

describe("platform fonts", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    ["Win32", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36", "windows"],
    ["Linux x86_64", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "other"],
    ["", "Mozilla/5.0 (Windows NT 10.0) Edg/120", "windows"],
  ])("marks the root for platform %j", (platform, userAgent, expected) => {
    vi.stubGlobal("navigator", { platform, userAgent });
    const root = document.createElement("html");
    markPlatform(root);
    expect(root.dataset.platform).toBe(expected);
  });

  // Each family named before one that is installed costs a font lookup for every
  // size and weight the page draws; away from Windows the generic faces come first.
  it("puts the generic faces first, and the system's own faces first on Windows only", () => {
    const sans = stack("@theme", "--font-sans");
    const mono = stack("@theme", "--font-mono");
    expect(sans.split(",")[0].trim()).toBe("sans-serif");
    expect(mono.split(",")[0].trim()).toBe("monospace");
    const windows = ':root[data-platform="windows"]';
    expect(stack(windows, "--font-sans").split(",")[0].trim()).toBe('"Segoe UI"');
    expect(stack(windows, "--font-mono")).toBe("Consolas, monospace");
  });
});
