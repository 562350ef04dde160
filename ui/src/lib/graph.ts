// The commit graph of the History view, read from the drawing `git log --graph`
// prints. Every character of that drawing is one column and two columns make one
// lane: lanes sit on the even columns, and the odd columns hold the slanted lines
// that move a lane to its neighbour. Each listed commit gets one row made of its
// node column and the moves (from column, to column) drawn through that row; the
// graph-only lines Git prints between two commits are folded into the row of the
// commit below them.

export type GraphMove = readonly [from: number, to: number];

export interface GraphRow {
  /** Column of the commit's node, or null when its lines hold none. */
  node: number | null;
  moves: GraphMove[];
  /**
   * Lanes that run on into the next row (the columns its first line starts from),
   * drawn straight down through the rest of this row so the lanes read as
   * unbroken lines from one row to the next.
   */
  down: number[];
}

export interface ParsedGraphLine {
  node: number | null;
  moves: GraphMove[];
  /** Lanes going on below the line, sorted by column. */
  lanes: number[];
  /**
   * The columns an octopus merge's bar ("*-." or "*---.") spans on this line: the
   * slanted lines just below it leave from the merge's node.
   */
  bar: { node: number; end: number } | null;
}

export interface GraphEntry {
  graph: string;
  graphExtra: readonly string[];
}

export const GRAPH_LANE_COLORS = ["#3fb950", "#58a6ff", "#bc8cff", "#f778ba", "#ffa657", "#79c0ff", "#d2a8ff", "#7ee787"] as const;

/** The colour of the lane a column belongs to. */
export function graphLaneColor(column: number): string {
  return GRAPH_LANE_COLORS[Math.floor(column / 2) % GRAPH_LANE_COLORS.length];
}

const NODE = new Set(["*", ">", "<"]);
// Characters with which a lane goes on straight down through a line: a lane whose
// column holds anything else (a blank, an octopus bar "-") has ended.
const CONTINUES = new Set(["|", "*", ">", "<", "/", "\\"]);
// Characters that start a lane at an even column when none runs there yet.
const OPENS = new Set(["|", "*", "\\"]);

/**
 * The drawing part of a commit's `graph` text. Git writes the commit's left/right
 * mark (">", "<" or "-") right after the drawing and its padding; it is not part of
 * the graph and would otherwise read as a lane at the column where it lands.
 */
export function graphDrawing(graph: string): string {
  const text = graph.trimEnd();
  if (text.length >= 2 && "<>-".includes(text[text.length - 1]) && text[text.length - 2] === " ") {
    return text.slice(0, -1).trimEnd();
  }
  return text;
}

/**
 * Reads one line of the drawing given the lanes that come into it from above (and
 * the octopus bar of the line above, if any): the node column, the lanes that go on
 * below it and the moves that connect the two.
 */
export function parseGraphLine(line: string, incoming: readonly number[], barAbove: ParsedGraphLine["bar"] = null): ParsedGraphLine {
  const text = line.trimEnd();
  const at = (i: number) => (i >= 0 && i < text.length ? text[i] : " ");
  const before = new Set(incoming);
  const lanes = new Set<number>();
  const moves: GraphMove[] = [];
  const seen = new Set<number>();
  const move = (from: number, to: number) => {
    const key = from * 65536 + to;
    if (seen.has(key)) return;
    seen.add(key);
    moves.push([from, to]);
  };

  let node: number | null = null;
  for (let i = 0; i < text.length; i++) {
    if (NODE.has(text[i])) {
      node = i;
      break;
    }
  }

  // Lanes from above that go on through this line.
  for (const c of incoming) {
    if (CONTINUES.has(at(c))) {
      lanes.add(c);
      move(c, c);
    }
  }

  // Slanted lines sit on the odd columns.
  for (let i = 1; i < text.length; i += 2) {
    const ch = text[i];
    if (ch === "\\") {
      // Under an octopus bar every slanted line leaves from the merge's node.
      const from = barAbove && i - 1 > barAbove.node && i - 1 <= barAbove.end ? barAbove.node : i - 1;
      move(from, i + 1);
      lanes.add(i + 1);
    } else if (ch === "/" && before.has(i + 1)) {
      // A run of "_" to the left carries the line across the lanes it passes over;
      // it lands in the column just left of the run.
      let to = i - 1;
      for (let j = i - 2; j >= 1 && at(j) === "_"; j -= 2) to = j - 1;
      lanes.delete(i + 1);
      move(i + 1, to);
      lanes.add(to);
    }
  }

  // Lanes that start on this line.
  for (let i = 0; i < text.length; i += 2) {
    if (OPENS.has(text[i]) && !lanes.has(i)) {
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

/** One row per entry, in list order. */
export function layoutCommitGraph(entries: readonly GraphEntry[]): GraphRow[] {
  return extendCommitGraph(null, entries).rows;
}

/** The rows of a list together with what the next entry's row depends on. */
export interface CommitGraphLayout {
  entries: readonly GraphEntry[];
  rows: GraphRow[];
  /** Lanes going on below the last row, and the octopus bar on its last line. */
  lanes: number[];
  bar: ParsedGraphLine["bar"];
}

/** Whether `entries` begins with exactly the entries (the same objects) of `head`. */
function startsWith(entries: readonly GraphEntry[], head: readonly GraphEntry[]): boolean {
  if (head.length > entries.length) return false;
  for (let i = 0; i < head.length; i++) if (entries[i] !== head[i]) return false;
  return true;
}

/**
 * Lays out `entries`. When they begin with the entries `previous` was laid out
 * from (a page of older commits added below the list), its rows are kept and only
 * the new entries are read: a row depends on the rows above it alone. The rows of
 * `previous` are never changed; the one row whose lanes down depend on the next
 * entry is copied.
 */
export function extendCommitGraph(previous: CommitGraphLayout | null, entries: readonly GraphEntry[]): CommitGraphLayout {
  let lanes: number[] = [];
  let bar: ParsedGraphLine["bar"] = null;
  let start = 0;
  const rows: GraphRow[] = new Array(entries.length);
  if (previous && startsWith(entries, previous.entries)) {
    if (previous.entries.length === entries.length) return previous;
    start = previous.entries.length;
    for (let e = 0; e < start; e++) rows[e] = previous.rows[e];
    if (start > 0) rows[start - 1] = { ...rows[start - 1] };
    lanes = previous.lanes;
    bar = previous.bar;
  }
  for (let e = start; e < entries.length; e++) {
    const entry = entries[e];
    const moves: GraphMove[] = [];
    const seen = new Set<number>();
    let node: number | null = null;
    let first = true;
    const lines = [...entry.graphExtra, graphDrawing(entry.graph)];
    for (const line of lines) {
      if (line.trimEnd() === "") continue;
      const parsed = parseGraphLine(line, lanes, bar);
      if (first && e > 0) {
        rows[e - 1].down = [...new Set(parsed.moves.map((m) => m[0]))].sort((a, b) => a - b);
      }
      first = false;
      for (const m of parsed.moves) {
        // Lines folded into one row often repeat a straight move; draw it once.
        const key = m[0] * 65536 + m[1];
        if (seen.has(key)) continue;
        seen.add(key);
        moves.push(m);
      }
      lanes = parsed.lanes;
      bar = parsed.bar;
      if (parsed.node !== null) node = parsed.node;
    }
    rows[e] = { node, moves, down: [] };
  }
  return { entries, rows, lanes, bar };
}

/** The widest line of the drawing, in columns (at least 1). */
export function graphWidth(entries: readonly GraphEntry[]): number {
  let width = 1;
  for (const entry of entries) {
    width = Math.max(width, entry.graph.trimEnd().length);
    for (const line of entry.graphExtra) width = Math.max(width, line.trimEnd().length);
  }
  return width;
}

// Geometry of one graph cell, in pixels.
export const GRAPH_CELL_HEIGHT = 26;
export const GRAPH_COLUMN_WIDTH = 7;
export const GRAPH_MARGIN = 4;
export const GRAPH_NODE_RADIUS = 4;
export const GRAPH_LINE_WIDTH = 1.5;

export function graphCellWidth(width: number): number {
  return Math.max(width, 2) * GRAPH_COLUMN_WIDTH + 2 * GRAPH_MARGIN;
}

export const columnX = (column: number) => column * GRAPH_COLUMN_WIDTH + GRAPH_MARGIN;

/**
 * The most lanes a graph cell draws. With many branches side by side the drawing
 * is cut after this many lanes, so that the SHA, subject and author keep their room
 * in the narrow commit list; the lanes beyond are gathered in the marker column.
 */
export const GRAPH_MAX_LANES = 6;
/** The column where the cut lanes are marked: that of the first lane not drawn. */
export const GRAPH_MARKER_COLUMN = 2 * GRAPH_MAX_LANES;

/**
 * The cell width for rows whose widest line is `width` columns: as wide as the
 * drawing, but never wider than the drawn lanes and the marker column need.
 */
export function boundedGraphCellWidth(width: number): number {
  return graphCellWidth(Math.min(width, GRAPH_MARKER_COLUMN + 1));
}

export interface DrawnMove {
  move: GraphMove;
  /** The column whose lane colour the line takes (where it really goes). */
  color: number;
}

/** A graph row as the cell draws it, with the lanes past the bound cut. */
export interface BoundedGraphRow {
  /** Column the node is drawn at: its own, or the marker column when its lane is cut. */
  node: number | null;
  /** Column whose lane colour the node takes. */
  nodeColor: number;
  moves: DrawnMove[];
  /** Lanes drawn straight down through the rest of the row. */
  down: number[];
  /** Cut lanes pass through the top part of the row (the part with the node). */
  cutAbove: boolean;
  /** Cut lanes run on into the next row. */
  cutBelow: boolean;
}

/**
 * Cuts a row at the marker column: moves between two cut lanes are left out, a move
 * between a drawn lane and a cut one ends at the marker column, and a node in a cut
 * lane sits on the marker. A row that needs no cut comes back with the same moves.
 */
export function boundGraphRow(row: GraphRow, marker: number = GRAPH_MARKER_COLUMN): BoundedGraphRow {
  let cutAbove = row.node !== null && row.node >= marker;
  const moves: DrawnMove[] = [];
  const seen = new Set<number>();
  for (const m of row.moves) {
    const [from, to] = m;
    if (from < marker && to < marker) {
      moves.push({ move: m, color: to });
      continue;
    }
    cutAbove = true;
    if (from >= marker && to >= marker) continue;
    const move: GraphMove = [Math.min(from, marker), Math.min(to, marker)];
    // Several cut lanes that join one drawn lane become one line from the marker.
    const key = move[0] * 65536 + move[1];
    if (seen.has(key)) continue;
    seen.add(key);
    moves.push({ move, color: to });
  }
  const down = row.down.filter((c) => c < marker);
  return {
    node: row.node === null ? null : Math.min(row.node, marker),
    nodeColor: row.node ?? 0,
    moves,
    down,
    cutAbove,
    cutBelow: down.length < row.down.length,
  };
}

/** The SVG path of one move: a straight line, or a curve between two columns. */
export function movePath([from, to]: GraphMove): string {
  const x1 = columnX(from);
  const x2 = columnX(to);
  const h = GRAPH_CELL_HEIGHT;
  if (x1 === x2) return `M${x1} 0L${x2} ${h}`;
  const mid = (x1 + x2) / 2;
  return `M${x1} 0C${mid} ${h / 4} ${mid} ${(h * 3) / 4} ${x2} ${h}`;
}
