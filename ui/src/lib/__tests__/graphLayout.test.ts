// The graph layout against a plain reading of the drawing kept here: one set per
// line for the lanes, every move checked against those already drawn. It reads each
// line on its own, so it is easy to check by eye; the layout the view uses must come
// out exactly the same on real `git log --graph` drawings and on random ones.

import { describe, expect, it } from "vitest";
import histories from "./fixtures/graph-histories.json";
import fixture from "./fixtures/graph-log.json";
import { extendCommitGraph, layoutCommitGraph, parseGraphLine, type GraphEntry, type GraphMove, type GraphRow, type ParsedGraphLine } from "../graph";

function referenceDrawing(graph: string): string {
  const text = graph.trimEnd();
  if (text.length >= 2 && "<>-".includes(text[text.length - 1]) && text[text.length - 2] === " ") {
    return text.slice(0, -1).trimEnd();
  }
  return text;
}

function referenceLine(line: string, incoming: readonly number[], barAbove: ParsedGraphLine["bar"]): ParsedGraphLine {
  const text = line.trimEnd();
  const at = (i: number) => (i >= 0 && i < text.length ? text[i] : " ");
  const before = new Set(incoming);
  const lanes = new Set<number>();
  const moves: GraphMove[] = [];
  const move = (from: number, to: number) => {
    if (!moves.some((m) => m[0] === from && m[1] === to)) moves.push([from, to]);
  };
  let node: number | null = null;
  for (let i = 0; i < text.length && node === null; i++) if ("*><".includes(text[i])) node = i;
  for (const c of incoming) {
    if ("|*></\\".includes(at(c))) {
      lanes.add(c);
      move(c, c);
    }
  }
  for (let i = 1; i < text.length; i += 2) {
    if (text[i] === "\\") {
      const from = barAbove && i - 1 > barAbove.node && i - 1 <= barAbove.end ? barAbove.node : i - 1;
      move(from, i + 1);
      lanes.add(i + 1);
    } else if (text[i] === "/" && before.has(i + 1)) {
      let to = i - 1;
      for (let j = i - 2; j >= 1 && at(j) === "_"; j -= 2) to = j - 1;
      lanes.delete(i + 1);
      move(i + 1, to);
      lanes.add(to);
    }
  }
  for (let i = 0; i < text.length; i += 2) {
    if ("|*\\".includes(text[i]) && !lanes.has(i)) {
      lanes.add(i);
      move(i, i);
    }
  }
  if (node !== null && !lanes.has(node)) {
    lanes.add(node);
    move(node, node);
  }
  let bar: ParsedGraphLine["bar"] = null;
  if (node !== null) {
    let end = node;
    while (at(end + 1) === "-" || at(end + 1) === ".") end++;
    if (end > node) bar = { node, end };
  }
  return { node, lanes: [...lanes].sort((a, b) => a - b), moves, bar };
}

function referenceLayout(entries: readonly GraphEntry[]): GraphRow[] {
  let lanes: number[] = [];
  let bar: ParsedGraphLine["bar"] = null;
  const rows: GraphRow[] = [];
  entries.forEach((entry, e) => {
    const moves: GraphMove[] = [];
    let node: number | null = null;
    let first = true;
    for (const line of [...entry.graphExtra, referenceDrawing(entry.graph)]) {
      if (line.trimEnd() === "") continue;
      const parsed = referenceLine(line, lanes, bar);
      if (first && e > 0) rows[e - 1].down = [...new Set(parsed.moves.map((m) => m[0]))].sort((a, b) => a - b);
      first = false;
      for (const m of parsed.moves) if (!moves.some((k) => k[0] === m[0] && k[1] === m[1])) moves.push(m);
      lanes = parsed.lanes;
      bar = parsed.bar;
      if (parsed.node !== null) node = parsed.node;
    }
    rows.push({ node, moves, down: [] });
  });
  return rows;
}

// A fixed pseudo-random sequence, so that a failure comes back on every run.
function random(seed: number) {
  return (n: number) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
}

/** Drawings made of the characters Git uses, in any order, with marks and blanks. */
function randomEntries(seed: number, count: number): GraphEntry[] {
  const rand = random(seed);
  const alphabet = "||||||**\\\\//__--.. <>";
  const line = () => {
    const length = rand(24);
    let text = "";
    for (let i = 0; i < length; i++) text += i % 2 === 0 && rand(3) > 0 ? "|* "[rand(3)] : alphabet[rand(alphabet.length)];
    return text + ["", " ", "   ", " >", " <", " -", "\t"][rand(7)];
  };
  return Array.from({ length: count }, () => ({
    graph: rand(20) === 0 ? "" : line(),
    graphExtra: Array.from({ length: [0, 0, 0, 1, 1, 2, 3][rand(7)] }, line),
  }));
}

// One text per row, so that long layouts compare quickly and a difference reads at once.
const drawn = (rows: readonly GraphRow[]) => rows.map((r) => JSON.stringify([r.node, r.moves, r.down]));

describe("the graph layout against a plain reading of the drawing", () => {
  const real: Array<[name: string, entries: GraphEntry[]]> = [["fixture", fixture.entries], ...Object.entries(histories)];

  it.each(real)("lays out the %s history as the plain reading does", (_, entries) => {
    expect(drawn(layoutCommitGraph(entries))).toEqual(drawn(referenceLayout(entries)));
  });

  it("lays out random drawings as the plain reading does", () => {
    for (let seed = 1; seed <= 300; seed++) {
      const entries = randomEntries(seed, 40);
      expect(drawn(layoutCommitGraph(entries)), `seed ${seed}`).toEqual(drawn(referenceLayout(entries)));
    }
  });

  it("reads single lines as the plain reading does, octopus bars included", () => {
    const rand = random(7);
    for (let n = 0; n < 2000; n++) {
      const [line] = randomEntries(n + 1, 1).map((e) => e.graph);
      const incoming = [...new Set(Array.from({ length: rand(8) }, () => rand(26)))];
      const bar = rand(3) === 0 ? { node: 2 * rand(4), end: 2 * rand(4) + 1 + rand(8) } : null;
      expect(parseGraphLine(line, incoming, bar), JSON.stringify([line, incoming, bar])).toEqual(referenceLine(line, incoming, bar));
    }
  });
});

describe("continuing a layout with older commits", () => {
  const all: Array<[name: string, entries: GraphEntry[]]> = [
    ["fixture", fixture.entries],
    ...Object.entries(histories),
    ["random", randomEntries(5, 400)],
  ];

  it.each(all)("pages through the %s history to the rows of one layout", (_, entries) => {
    for (const page of [1, 7, 80]) {
      let layout = extendCommitGraph(null, entries.slice(0, page));
      for (let shown = 2 * page; shown < entries.length + page; shown += page) {
        const before = layout;
        const beforeText = drawn(before.rows);
        const list = entries.slice(0, shown);
        layout = extendCommitGraph(before, list);
        expect(drawn(layout.rows), `page ${page}, ${shown} shown`).toEqual(drawn(layoutCommitGraph(list)));
        // The rows before the last one held are the same objects; the earlier
        // layout is left as it was.
        const held = before.rows.length;
        expect(layout.rows.slice(0, held - 1).every((row, i) => row === before.rows[i])).toBe(true);
        expect(drawn(before.rows)).toEqual(beforeText);
      }
      expect(drawn(layout.rows)).toEqual(drawn(referenceLayout(entries)));
    }
  });

  it("gives the same layout back for the same list and lays out anew a list that does not continue it", () => {
    const entries = histories.octopus;
    const layout = extendCommitGraph(null, entries.slice(0, 100));
    expect(extendCommitGraph(layout, layout.entries)).toBe(layout);
    // Another list of the same entries keeps every row but the last.
    const same = extendCommitGraph(layout, entries.slice(0, 100));
    expect(same.rows.slice(0, 99).every((row, i) => row === layout.rows[i])).toBe(true);
    expect(drawn(same.rows)).toEqual(drawn(layout.rows));
    // A filtered list, a shorter one or one with other entries first is laid out whole.
    for (const other of [entries.filter((_, i) => i % 3 === 0), entries.slice(0, 50), [{ ...entries[0] }, ...entries.slice(1, 150)]]) {
      const next = extendCommitGraph(layout, other);
      expect(drawn(next.rows)).toEqual(drawn(layoutCommitGraph(other)));
      expect(next.rows.some((row, i) => row === layout.rows[i])).toBe(false);
    }
  });
});
