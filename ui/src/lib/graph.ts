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

// Character codes of the drawing.
const STAR = 42;
const GREATER = 62;
const LESS = 60;
const PIPE = 124;
const SLASH = 47;
const BACKSLASH = 92;
const UNDERSCORE = 95;
const DASH = 45;
const DOT = 46;
const SPACE = 32;

const isNode = (c: number) => c === STAR || c === GREATER || c === LESS;
// Characters with which a lane goes on straight down through a line: a lane whose
// column holds anything else (a blank, an octopus bar "-") has ended.
const continues = (c: number) => c === PIPE || c === STAR || c === GREATER || c === LESS || c === SLASH || c === BACKSLASH;
// Characters that start a lane at an even column when none runs there yet.
const opens = (c: number) => c === PIPE || c === STAR || c === BACKSLASH;

/** The character at `i` of a line `end` characters long; a blank outside it. */
const codeAt = (text: string, end: number, i: number) => (i >= 0 && i < end ? text.charCodeAt(i) : SPACE);

/** The characters `trimEnd` removes: white space and line ends. */
function isBlank(c: number): boolean {
  if (c <= SPACE) return c === SPACE || (c >= 9 && c <= 13);
  if (c < 0xa0) return false;
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

/** How long the first `end` characters of `text` are without the blanks that end them. */
function trimmedEnd(text: string, end: number): number {
  while (end > 0 && isBlank(text.charCodeAt(end - 1))) end--;
  return end;
}

/** How long the drawing part of a commit's `graph` text is (see `graphDrawing`). */
function drawingEnd(graph: string): number {
  const end = trimmedEnd(graph, graph.length);
  if (end >= 2 && graph.charCodeAt(end - 2) === SPACE) {
    const mark = graph.charCodeAt(end - 1);
    if (mark === LESS || mark === GREATER || mark === DASH) return trimmedEnd(graph, end - 1);
  }
  return end;
}

/**
 * The drawing part of a commit's `graph` text. Git writes the commit's left/right
 * mark (">", "<" or "-") right after the drawing and its padding; it is not part of
 * the graph and would otherwise read as a lane at the column where it lands.
 */
export function graphDrawing(graph: string): string {
  return graph.slice(0, drawingEnd(graph));
}

// One shared pair per (from, to): the rows of a long log hold references to a few
// pairs instead of a new pair for every move drawn.
const movePairs: GraphMove[][] = [];
function movePair(from: number, to: number): GraphMove {
  const byTarget = movePairs[from] ?? (movePairs[from] = []);
  return byTarget[to] ?? (byTarget[to] = [from, to]);
}

/**
 * Reads the drawing one line after the other, keeping the lanes between lines.
 * Its working arrays grow to the widest line and are reused for every line, so
 * that reading a long log allocates little beyond the rows it makes.
 */
class GraphReader {
  /** Lanes going into the next line, in the order they are read. */
  lanes: number[] = [];
  /** Node column of the last line read, or -1. */
  node = -1;
  /** Octopus bar of the last line read (its node and last column), or -1. */
  barNode = -1;
  barEnd = -1;
  /** Moves of the last line read, in the order they are drawn, repeats included. */
  readonly from: number[] = [];
  readonly to: number[] = [];
  count = 0;
  /** Per column: a lane goes into the line there (1). */
  private incoming = new Uint8Array(64);
  /** Per column: a lane goes on below the line there (1); all 0 between lines. */
  private outgoing = new Uint8Array(64);

  /** Starts from the given lanes and octopus bar, as if a line above had left them. */
  start(lanes: readonly number[], bar: ParsedGraphLine["bar"]): void {
    for (const c of this.lanes) this.incoming[c] = 0;
    this.lanes = [];
    for (const c of lanes) {
      this.fit(c);
      this.incoming[c] = 1;
      this.lanes.push(c);
    }
    this.barNode = bar ? bar.node : -1;
    this.barEnd = bar ? bar.end : -1;
  }

  bar(): ParsedGraphLine["bar"] {
    return this.barNode >= 0 ? { node: this.barNode, end: this.barEnd } : null;
  }

  /** Makes room in the per-column arrays for `column`. */
  private fit(column: number): void {
    if (column < this.incoming.length) return;
    const size = Math.max(2 * this.incoming.length, column + 1);
    const incoming = new Uint8Array(size);
    incoming.set(this.incoming);
    this.incoming = incoming;
    this.outgoing = new Uint8Array(size);
  }

  private move(from: number, to: number): void {
    this.from[this.count] = from;
    this.to[this.count] = to;
    this.count++;
  }

  /** Reads the first `end` characters of `text` as the next line of the drawing. */
  read(text: string, end: number): void {
    // Every lane below the line lies at column `end` or before it.
    this.fit(end);
    const incoming = this.incoming;
    const outgoing = this.outgoing;
    const lanes = this.lanes;
    this.count = 0;

    let node = -1;
    for (let i = 0; i < end; i++) {
      if (isNode(text.charCodeAt(i))) {
        node = i;
        break;
      }
    }

    // Lanes from above that go on through this line.
    for (let k = 0; k < lanes.length; k++) {
      const c = lanes[k];
      if (continues(codeAt(text, end, c))) {
        outgoing[c] = 1;
        this.move(c, c);
      }
    }

    // Slanted lines sit on the odd columns.
    for (let i = 1; i < end; i += 2) {
      const ch = text.charCodeAt(i);
      if (ch === BACKSLASH) {
        // Under an octopus bar every slanted line leaves from the merge's node.
        const from = this.barNode >= 0 && i - 1 > this.barNode && i - 1 <= this.barEnd ? this.barNode : i - 1;
        this.move(from, i + 1);
        outgoing[i + 1] = 1;
      } else if (ch === SLASH && incoming[i + 1] === 1) {
        // A run of "_" to the left carries the line across the lanes it passes over;
        // it lands in the column just left of the run.
        let to = i - 1;
        for (let j = i - 2; j >= 1 && text.charCodeAt(j) === UNDERSCORE; j -= 2) to = j - 1;
        outgoing[i + 1] = 0;
        this.move(i + 1, to);
        outgoing[to] = 1;
      }
    }

    // Lanes that start on this line.
    for (let i = 0; i < end; i += 2) {
      if (opens(text.charCodeAt(i)) && outgoing[i] === 0) {
        outgoing[i] = 1;
        this.move(i, i);
      }
    }

    if (node >= 0 && outgoing[node] === 0) {
      outgoing[node] = 1;
      this.move(node, node);
    }

    this.node = node;
    this.barNode = -1;
    this.barEnd = -1;
    if (node >= 0) {
      let barEnd = node;
      while (codeAt(text, end, barEnd + 1) === DASH || codeAt(text, end, barEnd + 1) === DOT) barEnd++;
      if (barEnd > node) {
        this.barNode = node;
        this.barEnd = barEnd;
      }
    }

    // The lanes below the line become those going into the next one.
    for (let k = 0; k < lanes.length; k++) incoming[lanes[k]] = 0;
    lanes.length = 0;
    for (let c = 0; c <= end; c++) {
      if (outgoing[c] === 1) {
        outgoing[c] = 0;
        incoming[c] = 1;
        lanes.push(c);
      }
    }
  }

  /** The columns the moves of the last line start from, sorted, each once. */
  startColumns(): number[] {
    const seen = this.outgoing;
    let last = -1;
    for (let k = 0; k < this.count; k++) {
      seen[this.from[k]] = 1;
      if (this.from[k] > last) last = this.from[k];
    }
    const columns: number[] = [];
    for (let c = 0; c <= last; c++) {
      if (seen[c] === 1) {
        seen[c] = 0;
        columns.push(c);
      }
    }
    return columns;
  }
}

/** The moves of one row, each drawn once, in the order they first come. */
class RowMoves {
  private moves: GraphMove[] = [];
  private count = 0;
  // A move is known when the stamp of its column (straight moves) or of its start
  // (slanted ones, whose known list is then searched) is the row's.
  private stamp = 0;
  private straight = new Int32Array(64);
  private slanted = new Int32Array(64);
  private slantedFrom: number[] = [];
  private slantedTo: number[] = [];
  private slantedCount = 0;

  reset(): void {
    this.count = 0;
    this.slantedCount = 0;
    if (this.stamp === 0x7fffffff) {
      this.stamp = 0;
      this.straight.fill(0);
      this.slanted.fill(0);
    }
    this.stamp++;
  }

  add(from: number, to: number): void {
    if (from >= this.straight.length) {
      const size = Math.max(2 * this.straight.length, from + 1);
      const straight = new Int32Array(size);
      straight.set(this.straight);
      this.straight = straight;
      const slanted = new Int32Array(size);
      slanted.set(this.slanted);
      this.slanted = slanted;
    }
    if (from === to) {
      if (this.straight[from] === this.stamp) return;
      this.straight[from] = this.stamp;
    } else {
      if (this.slanted[from] === this.stamp) {
        for (let k = 0; k < this.slantedCount; k++) {
          if (this.slantedFrom[k] === from && this.slantedTo[k] === to) return;
        }
      }
      this.slanted[from] = this.stamp;
      this.slantedFrom[this.slantedCount] = from;
      this.slantedTo[this.slantedCount] = to;
      this.slantedCount++;
    }
    this.moves[this.count++] = movePair(from, to);
  }

  addLine(reader: GraphReader): void {
    for (let k = 0; k < reader.count; k++) this.add(reader.from[k], reader.to[k]);
  }

  take(): GraphMove[] {
    return this.moves.slice(0, this.count);
  }
}

/**
 * Reads one line of the drawing given the lanes that come into it from above (and
 * the octopus bar of the line above, if any): the node column, the lanes that go on
 * below it and the moves that connect the two.
 */
export function parseGraphLine(line: string, incoming: readonly number[], barAbove: ParsedGraphLine["bar"] = null): ParsedGraphLine {
  const reader = new GraphReader();
  reader.start(incoming, barAbove);
  reader.read(line, trimmedEnd(line, line.length));
  const moves = new RowMoves();
  moves.reset();
  moves.addLine(reader);
  return { node: reader.node >= 0 ? reader.node : null, lanes: reader.lanes, moves: moves.take(), bar: reader.bar() };
}

/** A laid-out log, which a longer log starting with the same entries continues. */
export interface GraphLayout {
  readonly entries: readonly GraphEntry[];
  /** One row per entry, in list order. */
  readonly rows: GraphRow[];
  /** Lanes going on below the last entry, and the octopus bar of its last line. */
  readonly lanes: readonly number[];
  readonly bar: ParsedGraphLine["bar"];
}

// Rows are made with this in place of their lanes below, which the next entry gives.
const DOWN_UNKNOWN: number[] = [];

/**
 * Lays out `entries`. When `layout` was made for the first entries of the same list
 * (the same entry objects, as when a page of older commits is appended), its rows
 * are kept and the layout goes on from where it ended; only its last row is made
 * anew, since the lanes it carries down come from the entry after it.
 */
export function extendCommitGraph(layout: GraphLayout | null, entries: readonly GraphEntry[]): GraphLayout {
  if (layout !== null && layout.entries === entries) return layout;
  let kept = 0;
  if (layout !== null && layout.entries.length <= entries.length) {
    kept = layout.entries.length;
    for (let e = 0; e < kept; e++) {
      if (layout.entries[e] !== entries[e]) {
        kept = 0;
        break;
      }
    }
  }
  const rows: GraphRow[] = kept > 0 && layout !== null ? layout.rows.slice(0, kept) : [];
  const reader = new GraphReader();
  if (kept > 0 && layout !== null) reader.start(layout.lanes, layout.bar);
  const moves = new RowMoves();
  for (let e = kept; e < entries.length; e++) {
    const entry = entries[e];
    const extra = entry.graphExtra;
    moves.reset();
    let node = -1;
    let first = true;
    // The graph-only lines above the commit, then the commit's own line.
    for (let k = 0; k <= extra.length; k++) {
      const line = k < extra.length ? extra[k] : entry.graph;
      const end = k < extra.length ? trimmedEnd(line, line.length) : drawingEnd(line);
      if (end === 0) continue;
      reader.read(line, end);
      if (first && e > 0) {
        const above = rows[e - 1];
        // A kept row is shared with the earlier layout: it is replaced, not changed.
        if (e === kept) rows[e - 1] = { node: above.node, moves: above.moves, down: reader.startColumns() };
        else above.down = reader.startColumns();
      }
      first = false;
      // Lines folded into one row often repeat a straight move; it is drawn once.
      moves.addLine(reader);
      if (reader.node >= 0) node = reader.node;
    }
    rows.push({ node: node >= 0 ? node : null, moves: moves.take(), down: DOWN_UNKNOWN });
  }
  for (let r = kept; r < rows.length; r++) {
    if (rows[r].down === DOWN_UNKNOWN) rows[r].down = [];
  }
  const end = kept > 0 && layout !== null && kept === entries.length ? layout : null;
  if (end !== null) return { entries, rows, lanes: end.lanes, bar: end.bar };
  return { entries, rows, lanes: [...reader.lanes], bar: reader.bar() };
}

/** One row per entry, in list order. */
export function layoutCommitGraph(entries: readonly GraphEntry[]): GraphRow[] {
  return extendCommitGraph(null, entries).rows;
}

/** The widest line of the drawing, in columns (at least 1). */
export function graphWidth(entries: readonly GraphEntry[]): number {
  let width = 1;
  for (const entry of entries) {
    width = Math.max(width, trimmedEnd(entry.graph, entry.graph.length));
    for (const line of entry.graphExtra) width = Math.max(width, trimmedEnd(line, line.length));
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
