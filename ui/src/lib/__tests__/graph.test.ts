import { describe, expect, it } from "vitest";
import fixture from "./fixtures/graph-log.json";
import {
  boundedGraphCellWidth,
  boundGraphRow,
  columnX,
  GRAPH_MARKER_COLUMN,
  GRAPH_NODE_RADIUS,
  graphCellWidth,
  graphDrawing,
  graphLaneColor,
  graphWidth,
  extendCommitGraph,
  layoutCommitGraph,
  movePath,
  parseGraphLine,
  type GraphEntry,
  type GraphRow,
} from "../graph";

const text = (row: GraphRow) =>
  [...row.moves]
    .map(([a, b]) => `${a}>${b}`)
    .sort()
    .join(" ");

describe("layoutCommitGraph against git's own drawing", () => {
  // The fixture is `git log --graph` of a history with ordinary merges, an octopus
  // merge, a line that crosses two lanes ("|_|/") and a second first commit, as the
  // host answers it (see fixtures/make-graph-log.mjs). Each row below was read off
  // that drawing: the node's column and every segment drawn through the row, with
  // the graph-only lines above a commit folded into its row.
  const expected: Array<[subject: string, node: number, moves: string]> = [
    ["top", 0, "0>0"],
    ["octopus s t u", 0, "0>0"],
    // "|\ \ \" fans the octopus's three other parents out from its node.
    ["u-1", 6, "0>0 0>2 0>4 0>6 2>2 4>4 6>6"],
    // "| |_|/" carries u's lane across lane 4 to column 2, "|/| |" on to the main line.
    ["main-5", 0, "0>0 2>0 2>2 4>4 6>2"],
    ["main-4", 0, "0>0 2>2 4>4"],
    ["t-2", 4, "0>0 2>2 4>4"],
    ["t-1", 4, "0>0 2>2 4>4"],
    ["s-2", 2, "0>0 2>0 2>2 4>2"],
    ["s-1", 2, "0>0 2>2"],
    ["merge r", 0, "0>0 2>0"],
    ["r-1", 2, "0>0 0>2 2>2"],
    ["merge q", 0, "0>0 2>2"],
    // "|\ \" pushes r's lane from 2 to 4 to make room for q.
    ["q-1", 2, "0>0 0>2 2>2 2>4 4>4"],
    ["merge p", 0, "0>0 2>2 4>4"],
    ["p-1", 2, "0>0 0>2 2>2 2>4 4>4 4>6 6>6"],
    // "| |/ /" then "* | /": q joins p's lane and r's lane moves in by one.
    ["main-3", 0, "0>0 2>2 4>2 4>4 6>4"],
    ["main-2", 0, "0>0 2>0 2>2 4>2"],
    ["merge feature", 0, "0>0 2>0"],
    ["feature-2", 2, "0>0 0>2 2>2"],
    ["feature-1", 2, "0>0 2>2"],
    ["main-1", 0, "0>0 2>2"],
    ["merge other", 0, "0>0 2>0"],
    ["other-1", 2, "0>0 0>2 2>2"],
    ["other-root", 2, "0>0 2>2"],
    // The second history's lane ends at its first commit: nothing is drawn in column 2 below it.
    ["main-0", 0, "0>0"],
    ["base", 0, "0>0"],
  ];

  it("draws every row as git does", () => {
    const rows = layoutCommitGraph(fixture.entries);
    const actual = fixture.entries.map((e, i) => [e.subject, rows[i].node, text(rows[i])]);
    expect(actual).toEqual(expected);
  });

  it("lays out a list extended page by page exactly as the whole list", () => {
    const whole = layoutCommitGraph(fixture.entries);
    // Every split point, the octopus bar and the crossing lines among them.
    for (let split = 0; split <= fixture.entries.length; split++) {
      const first = extendCommitGraph(null, fixture.entries.slice(0, split));
      const before = JSON.stringify(first.rows);
      const extended = extendCommitGraph(first, fixture.entries);
      expect(extended.rows).toEqual(whole);
      // The earlier layout is left as it was: its last row's lanes down stay its own.
      expect(JSON.stringify(first.rows)).toBe(before);
      // Rows above the copied last one are taken over, not read again.
      for (let i = 0; i + 1 < split; i++) expect(extended.rows[i]).toBe(first.rows[i]);
    }
  });

  it("reads the whole list again when it does not begin with the laid-out entries", () => {
    const entries = fixture.entries;
    const first = extendCommitGraph(null, entries.slice(0, 10));
    // A reload answers new objects; a list from another head differs at the top.
    for (const list of [entries.map((e) => ({ ...e })), entries.slice(1), entries.slice(0, 5)]) {
      expect(extendCommitGraph(first, list).rows).toEqual(layoutCommitGraph(list));
    }
  });

  it("carries into the next row only the lanes that row starts from", () => {
    const rows = layoutCommitGraph(fixture.entries);
    const down = (subject: string) => rows[fixture.entries.findIndex((e) => e.subject === subject)].down;
    expect(down("octopus s t u")).toEqual([0]); // the fan-out starts from the node alone
    expect(down("u-1")).toEqual([0, 2, 4, 6]);
    expect(down("other-1")).toEqual([0, 2]);
    expect(down("other-root")).toEqual([0]); // a first commit has nothing below it
    expect(down("base")).toEqual([]);
  });

  it("measures the widest line, mark included, and sizes the cell from it", () => {
    // "*---.   >" is the widest: 9 columns.
    expect(graphWidth(fixture.entries)).toBe(9);
    expect(graphCellWidth(graphWidth(fixture.entries))).toBe(9 * 7 + 8);
    expect(graphCellWidth(graphWidth([{ graph: "*", graphExtra: [] }]))).toBe(2 * 7 + 8);
    expect(graphWidth([])).toBe(1);
  });
});

describe("parseGraphLine", () => {
  it("opens a lane with a curve on '|\\' and closes it with a curve on '|/'", () => {
    const open = parseGraphLine("|\\", [0]);
    expect(open.lanes).toEqual([0, 2]);
    expect(open.moves).toEqual([
      [0, 0],
      [0, 2],
    ]);
    const close = parseGraphLine("|/", [0, 2]);
    expect(close.lanes).toEqual([0]);
    expect(close.moves).toEqual([
      [0, 0],
      [2, 0],
    ]);
  });

  it.each([
    // line, incoming, node, lanes after
    ["*", [], 0, [0]],
    ["| *", [0], 2, [0, 2]],
    ["* |", [0, 2], 0, [0, 2]],
    ["*", [0, 2], 0, [0]], // a lane with nothing in its column has ended
    ["*-.", [0], 0, [0]], // the octopus bar is not a lane
    ["/", [], null, []], // a '/' without a lane to its right moves nothing
    ["| * \\ \\", [0, 2, 4, 6], 2, [0, 2, 4, 6]], // lanes half-way through shifting right go on
  ])("%j from %j", (line, incoming, node, lanes) => {
    const parsed = parseGraphLine(line, incoming);
    expect(parsed.node).toBe(node);
    expect(parsed.lanes).toEqual(lanes);
  });

  it("ignores trailing blanks and reads columns past the end as blanks", () => {
    expect(parseGraphLine("| *    ", [0, 2, 4]).lanes).toEqual([0, 2]);
  });
});

describe("graphDrawing", () => {
  it.each([
    ["* >", "*"],
    ["| * | >", "| * |"],
    ["*---.   >", "*---."],
    ["*", "*"],
    [">", ">"],
    ["* <", "*"],
  ])("%j → %j", (graph, drawing) => {
    expect(graphDrawing(graph)).toBe(drawing);
  });

  it("keeps a lane from ending at the column where the mark lands", () => {
    // other-root's lane (2) ends; the next commit's mark sits in column 2.
    const rows = layoutCommitGraph([
      { graph: "| * >", graphExtra: [] },
      { graph: "* >", graphExtra: [] },
    ]);
    expect(rows[1].moves).toEqual([[0, 0]]);
  });
});

describe("cell drawing", () => {
  it("colours lanes by pairs of columns and wraps after eight", () => {
    expect([0, 1, 2, 3, 14, 16].map(graphLaneColor)).toEqual(["#3fb950", "#3fb950", "#58a6ff", "#58a6ff", "#7ee787", "#3fb950"]);
  });

  it("draws straight moves as lines and others as curves through the middle", () => {
    expect(movePath([2, 2])).toBe("M18 0L18 26");
    expect(movePath([0, 2])).toBe("M4 0C11 6.5 11 19.5 18 26");
  });
});

describe("bounding the drawn lanes", () => {
  // `lanes` branches side by side with their commits taking turns, as Git draws
  // interleaved branches: "| | * | |".
  const parallel = (lanes: number, count: number): GraphEntry[] =>
    Array.from({ length: count }, (_, r) => ({
      graph: Array.from({ length: lanes }, (_, l) => (l === r % lanes ? "*" : "|")).join(" ") + " >",
      graphExtra: [],
    }));
  const drawnText = (row: GraphRow) =>
    boundGraphRow(row)
      .moves.map(({ move: [a, b] }) => `${a}>${b}`)
      .sort()
      .join(" ");

  it("leaves a history within the bound as it is", () => {
    for (const entries of [fixture.entries, parallel(GRAPH_MARKER_COLUMN / 2, 20)]) {
      const rows = layoutCommitGraph(entries);
      for (const row of rows) {
        const drawn = boundGraphRow(row);
        expect(drawnText(row)).toBe(text(row));
        expect(drawn.moves.every((m) => m.color === m.move[1])).toBe(true);
        expect([drawn.node, drawn.down, drawn.cutAbove, drawn.cutBelow]).toEqual([row.node, row.down, false, false]);
      }
      expect(boundedGraphCellWidth(graphWidth(entries))).toBe(graphCellWidth(graphWidth(entries)));
    }
  });

  it.each<[what: string, row: GraphRow, moves: string, node: number | null, cut: [boolean, boolean]]>([
    [
      "a lane past the bound is left out",
      {
        node: 0,
        moves: [
          [0, 0],
          [14, 14],
        ],
        down: [0, 14],
      },
      "0>0",
      0,
      [true, true],
    ],
    [
      "a fan-out into cut lanes ends at the marker, drawn once",
      {
        node: 10,
        moves: [
          [10, 10],
          [10, 12],
          [10, 14],
        ],
        down: [10, 12, 14],
      },
      "10>10 10>12",
      10,
      [true, true],
    ],
    [
      "cut lanes joining a drawn one come from the marker",
      {
        node: 2,
        moves: [
          [2, 2],
          [14, 2],
          [16, 2],
        ],
        down: [2],
      },
      "12>2 2>2",
      2,
      [true, false],
    ],
    [
      "a line carried across lanes from a cut one starts at the marker",
      {
        node: 0,
        moves: [
          [0, 0],
          [18, 2],
        ],
        down: [0, 2],
      },
      "0>0 12>2",
      0,
      [true, false],
    ],
    [
      "a node in a cut lane sits on the marker",
      {
        node: 16,
        moves: [
          [0, 0],
          [16, 16],
        ],
        down: [0],
      },
      "0>0",
      12,
      [true, false],
    ],
    ["lanes that only open below the row cut its lower part", { node: 0, moves: [[0, 0]], down: [0, 12] }, "0>0", 0, [false, true]],
  ])("%s", (_, row, moves, node, [above, below]) => {
    const drawn = boundGraphRow(row);
    expect(drawnText(row)).toBe(moves);
    expect(drawn.node).toBe(node);
    expect(drawn.nodeColor).toBe(row.node);
    expect([drawn.cutAbove, drawn.cutBelow]).toEqual([above, below]);
    expect(drawn.down.every((c) => c < GRAPH_MARKER_COLUMN)).toBe(true);
  });

  it("keeps the colour of the lane a cut line goes to", () => {
    const drawn = boundGraphRow({ node: 10, moves: [[10, 16]], down: [] });
    expect(drawn.moves).toEqual([{ move: [10, 12], color: 16 }]);
  });

  it("draws forty parallel branches inside one bounded cell", () => {
    const entries = parallel(40, 120);
    const width = boundedGraphCellWidth(graphWidth(entries));
    expect(width).toBe(graphCellWidth(GRAPH_MARKER_COLUMN + 1));
    const rows = layoutCommitGraph(entries);
    rows.forEach((row, r) => {
      const drawn = boundGraphRow(row);
      const columns = [...drawn.moves.flatMap((m) => m.move), ...drawn.down, drawn.node ?? 0];
      expect(Math.max(...columns)).toBeLessThanOrEqual(GRAPH_MARKER_COLUMN);
      expect(columnX(Math.max(...columns)) + GRAPH_NODE_RADIUS).toBeLessThanOrEqual(width);
      // Every commit keeps its node: on its lane while drawn, else on the marker.
      const lane = r % 40;
      expect(drawn.node).toBe(Math.min(2 * lane, GRAPH_MARKER_COLUMN));
      expect(drawn.cutAbove).toBe(true);
      expect(drawn.cutBelow).toBe(r < rows.length - 1);
    });
  });
});
