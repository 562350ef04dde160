// The diff on screen read again after the file changed outside: the hunks whose lines
// did not change keep their drawn rows, and what is drawn is exactly the new diff.
import { act, cleanup, fireEvent, render, waitFor, within } from "@testing-library/react";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { getState } from "../../store/store";
import { flush, installFakeHost } from "../../test/fakeHost";
import { DiffPane, hunkKeys, loadDiffView } from "../DiffPane";

beforeAll(() => loadDiffView(), 60_000);

const dir = mkdtempSync(join(tmpdir(), "diff-update-"));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

const BASE = Array.from({ length: 120 }, (_, i) => `line ${i + 1}`);

/** Git's own diff of the base file against `lines`. */
function diffOf(lines: string[]): string {
  writeFileSync(join(dir, "a"), BASE.join("\n") + "\n");
  writeFileSync(join(dir, "b"), lines.join("\n") + "\n");
  try {
    execFileSync("git", ["diff", "--no-index", "--no-color", "--", "a", "b"], { cwd: dir, encoding: "utf8" });
    return "";
  } catch (e) {
    // Exit status 1: the files differ, and the patch is on standard output.
    return (e as { stdout: string }).stdout;
  }
}

/** The base file with the lines at `at` (1-based) replaced, and `insert` lines put before line `before`. */
function edited(changes: Record<number, string>, insert: { before: number; lines: string[] } | null = null): string[] {
  const out: string[] = [];
  BASE.forEach((line, i) => {
    if (insert && insert.before === i + 1) out.push(...insert.lines);
    out.push(changes[i + 1] ?? line);
  });
  return out;
}

// Three hunks apart from each other: around lines 10, 50 and 90.
const THREE = { 10: "line 10 changed", 50: "line 50 changed", 90: "line 90 changed" };

function show(patch: string) {
  act(() => getState().setFileDiff({ patch, isBinary: false }));
}

/** The "@@" lines of a patch, in order. */
const splitHunkLines = (patch: string) => patch.split("\n").filter((l) => l.startsWith("@@"));

const cards = (root: HTMLElement) => [...root.querySelectorAll("article")];
const cardWith = (root: HTMLElement, text: string) => cards(root).find((c) => c.textContent?.includes(text)) ?? null;
// `n` cards, each with its rows drawn in tables (one per display piece).
const tablesDrawn = (root: HTMLElement, n: number) =>
  waitFor(
    () => {
      expect(cards(root)).toHaveLength(n);
      for (const card of cards(root)) expect([...card.querySelectorAll(".dravelo-diff")].every((d) => d.querySelector("tr"))).toBe(true);
    },
    { timeout: 10_000 },
  );

function openPane(patch: string) {
  installFakeHost();
  getState().addRepo("/work/repo");
  getState().setSelectedFile("f.txt", "unstaged");
  show(patch);
  return render(<DiffPane />).container;
}

/** The text of the hunk list as a pane mounted afresh on `patch` draws it. */
async function freshText(patch: string, hunks: number): Promise<string> {
  cleanup();
  const container = openPane(patch);
  await tablesDrawn(container, hunks);
  const text = container.querySelector('[data-testid="hunk-list"]')!.textContent;
  cleanup();
  return text ?? "";
}

describe("the diff on screen read again", () => {
  it("a one-line change redraws that hunk only: the other hunks keep their row elements", async () => {
    const root = openPane(diffOf(edited(THREE)));
    await tablesDrawn(root, 3);
    const first = cardWith(root, "line 10 changed")!;
    const rowsBefore = [...first.querySelectorAll("tr")];
    const lastTable = cardWith(root, "line 90 changed")!.querySelector(".dravelo-diff");
    const middleTable = cardWith(root, "line 50 changed")!.querySelector(".dravelo-diff");

    show(diffOf(edited({ ...THREE, 50: "line 50 saved again" })));
    await waitFor(() => expect(cardWith(root, "line 50 saved again")?.querySelector(".dravelo-diff")).toBeTruthy());

    expect(cardWith(root, "line 10 changed")).toBe(first);
    const rowsAfter = [...first.querySelectorAll("tr")];
    expect(rowsAfter).toHaveLength(rowsBefore.length);
    rowsAfter.forEach((row, i) => expect(row).toBe(rowsBefore[i]));
    expect(cardWith(root, "line 90 changed")!.querySelector(".dravelo-diff")).toBe(lastTable);
    expect(cardWith(root, "line 50 saved again")!.querySelector(".dravelo-diff")).not.toBe(middleTable);
    expect(root.textContent).not.toContain("line 50 changed");
  });

  it("a line added at the top of a long hunk draws again only the piece it falls in", async () => {
    // Lines 10 to 70 changed: one hunk of about 130 lines, drawn in pieces.
    const many = Object.fromEntries(Array.from({ length: 61 }, (_, i) => [i + 10, `line ${i + 10} renamed`]));
    const root = openPane(diffOf(edited(many)));
    await tablesDrawn(root, 1);
    const tables = () => [...root.querySelectorAll("article .dravelo-diff")];
    const before = tables();
    expect(before.length).toBeGreaterThan(3);
    const rowsBefore = before.map((t) => [...t.querySelectorAll("tr")]);

    show(diffOf(edited({ ...many, 9: "line 9 saved" })));
    await waitFor(() => expect(root.textContent).toContain("line 9 saved"));
    await tablesDrawn(root, 1);
    const after = tables();
    const kept = after.filter((t) => before.includes(t));
    // The piece with the new line, and at most the one after it where a cut moved.
    expect(kept.length).toBeGreaterThanOrEqual(before.length - 2);
    for (const table of kept) {
      const rows = [...table.querySelectorAll("tr")];
      rows.forEach((row, i) => expect(row).toBe(rowsBefore[before.indexOf(table)][i]));
    }
    const shown = root.querySelector('[data-testid="hunk-list"]')!.textContent;
    expect(shown).toBe(await freshText(diffOf(edited({ ...many, 9: "line 9 saved" })), 1));
  });

  it("a card kept across a change stages its hunk as the new diff has it", async () => {
    const root = openPane(diffOf(edited(THREE)));
    const h = installFakeHost()
      .on("git_apply_cached", null)
      .on("git_status", { branch: "main", staged: [], unstaged: ["f.txt"], untracked: [] });
    await tablesDrawn(root, 3);
    const first = cardWith(root, "line 10 changed")!;
    const patch = diffOf(edited({ ...THREE, 50: "line 50 saved again" }));
    show(patch);
    await waitFor(() => expect(cardWith(root, "line 50 saved again")).toBeTruthy());
    expect(cardWith(root, "line 10 changed")).toBe(first);
    fireEvent.click(within(first).getByRole("button", { name: "Stage hunk" }));
    await act(flush);
    // The new diff's first hunk: the new patch's header (its index line names the new
    // blob) and its lines up to the second hunk.
    const secondHunk = patch.indexOf("\n@@", patch.indexOf("@@") + 2) + 1;
    expect(h.callsOf("git_apply_cached")[0].patch).toBe(patch.slice(0, secondHunk));
  });

  it("lines added above leave the rows of the hunks below as drawn, with their new numbers, and stage them as moved", async () => {
    const root = openPane(diffOf(edited(THREE)));
    const h = installFakeHost()
      .on("git_apply_cached", null)
      .on("git_status", { branch: "main", staged: [], unstaged: ["f.txt"], untracked: [] });
    await tablesDrawn(root, 3);
    const moved = Object.values(THREE);
    const rowsBefore = new Map(moved.map((text) => [text, [...cardWith(root, text)!.querySelectorAll("tr")]]));

    // Two lines at the top: a hunk of their own, and every hunk below two lines down.
    const lines = edited(THREE, { before: 1, lines: ["import a", "import b"] });
    const patch = diffOf(lines);
    show(patch);
    await waitFor(() => expect(cards(root)).toHaveLength(4));
    await tablesDrawn(root, 4);

    for (const text of moved) {
      const card = cardWith(root, text)!;
      const rows = [...card.querySelectorAll("tr")];
      expect(rows).toHaveLength(rowsBefore.get(text)!.length);
      rows.forEach((row, i) => expect(row).toBe(rowsBefore.get(text)![i]));
    }
    // Every number drawn is the real one: on each side, the line of that number in the
    // file of that side (the old side is the base file).
    const sides = { old: BASE, new: lines };
    const hunkLines = splitHunkLines(patch);
    cards(root).forEach((card, i) => {
      for (const [side, file] of Object.entries(sides)) {
        const numbered = [...card.querySelectorAll(`table[data-mode="${side}"] tr`)].filter((r) => r.querySelector("[data-line-num]"));
        expect(numbered.length).toBeGreaterThan(0);
        for (const row of numbered) {
          const n = Number(row.querySelector("[data-line-num]")!.textContent);
          // The content cell starts with the line's mark (" ", "-" or "+").
          expect(row.querySelector(`.diff-line-${side}-content`)!.textContent!.slice(1)).toBe(file[n - 1]);
        }
      }
      // A hunk from the file's first line has no header row.
      expect(card.querySelector(".diff-line-hunk-content")?.textContent).toBe(i === 0 ? undefined : hunkLines[i]);
    });

    // The same in the unified layout, where a row carries both numbers.
    fireEvent.click(within(root).getByRole("button", { name: "Unified" }));
    await waitFor(() => expect(root.querySelectorAll(".unified-diff-table")).toHaveLength(4));
    cards(root).forEach((card, i) => {
      const rows = [...card.querySelectorAll("tr")].filter((r) => r.querySelector("[data-line-old-num], [data-line-new-num]"));
      expect(rows.length).toBeGreaterThan(0);
      for (const row of rows) {
        const text = row.querySelector(".diff-line-content")!.textContent!.slice(1);
        const oldNum = row.querySelector("[data-line-old-num]")?.textContent;
        const newNum = row.querySelector("[data-line-new-num]")?.textContent;
        if (oldNum) expect(BASE[Number(oldNum) - 1]).toBe(text);
        if (newNum) expect(lines[Number(newNum) - 1]).toBe(text);
      }
      expect(card.querySelector(".diff-line-hunk-content")?.textContent).toBe(i === 0 ? undefined : hunkLines[i]);
    });

    fireEvent.click(within(cardWith(root, "line 50 changed")!).getByRole("button", { name: "Stage hunk" }));
    await act(flush);
    const hunkAt = patch.indexOf("\n@@ -47,7 +49,7 @@") + 1;
    expect(hunkAt).toBeGreaterThan(0);
    const staged = h.callsOf("git_apply_cached")[0].patch as string;
    expect(staged.slice(staged.indexOf("@@"))).toBe(patch.slice(hunkAt, patch.indexOf("\n@@", hunkAt) + 1));
  });

  // Each later diff is drawn over the pane showing THREE; what it shows must be what a
  // pane drawing the new diff from scratch shows, line numbers included.
  const cases: Array<{ name: string; lines: string[]; hunks: number; kept: string[] }> = [
    // Two lines added inside the first hunk: the later hunks' line numbers move by two.
    { name: "lines inserted", lines: edited(THREE, { before: 11, lines: ["new a", "new b"] }), hunks: 3, kept: [] },
    // The middle hunk gone: the cards of the other two stay.
    { name: "a hunk's change undone", lines: edited({ 10: THREE[10], 90: THREE[90] }), hunks: 2, kept: ["line 10 changed", "line 90 changed"] },
    // One hunk becomes two: a change far enough below line 50 to make its own hunk.
    { name: "a hunk split", lines: edited({ ...THREE, 50: "line 50 changed", 60: "line 60 changed" }), hunks: 4, kept: ["line 10 changed"] },
    // A line deleted in the first hunk and one changed in the last.
    {
      name: "lines deleted",
      lines: edited({ 10: THREE[10], 50: THREE[50], 90: "line 90 other" }).filter((l) => l !== "line 12"),
      hunks: 3,
      kept: [],
    },
  ];
  it.each(cases)("$name: draws exactly the new diff", async ({ lines, hunks, kept }) => {
    const patch = diffOf(lines);
    const expected = await freshText(patch, hunks);

    const root = openPane(diffOf(edited(THREE)));
    await tablesDrawn(root, 3);
    const before = new Map(kept.map((text) => [text, cardWith(root, text)!.querySelector(".dravelo-diff")]));
    show(patch);
    await tablesDrawn(root, hunks);
    await waitFor(() => expect(root.querySelector('[data-testid="hunk-list"]')!.textContent).toBe(expected));
    expect(cards(root).map((c) => c.getAttribute("aria-label"))).toEqual(Array.from({ length: hunks }, (_, i) => `Hunk ${i + 1}`));
    for (const [text, table] of before) expect(cardWith(root, text)!.querySelector(".dravelo-diff")).toBe(table);
  });
});

describe("hunk keys", () => {
  it("follow a hunk's lines, not its line numbers, and stay apart for hunks of the same lines", () => {
    const hunk = (at: number, body: string) => `diff --git a/f b/f\n--- a/f\n+++ b/f\n@@ -${at},1 +${at},1 @@\n${body}`;
    const [a, b, c] = hunkKeys([hunk(1, "-x\n+y\n"), hunk(9, "-p\n+q\n"), hunk(20, "-x\n+y\n")]);
    const [a2, b2, c2] = hunkKeys([hunk(3, "-x\n+y\n"), hunk(11, "-p\n+q\n"), hunk(22, "-x\n+y\n")]);
    expect([a2, b2, c2]).toEqual([a, b, c]);
    expect(new Set([a, b, c]).size).toBe(3);
    expect(hunkKeys([hunk(1, "-x\n+z\n")])[0]).not.toBe(a);
  });
});
