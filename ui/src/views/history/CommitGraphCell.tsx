// One row's piece of the commit graph: the lanes passing through the row and the
// commit's node, drawn at the top of the row, and below them the lanes that run on
// into the next row. Lanes past the drawn bound end at a dotted marker line at the
// cell's right edge, where a node in one of them is drawn too. The cell's width is
// the list's "--graph-cell-width", shared by all rows, so a change of it redraws
// none of them.

import { memo } from "react";
import {
  boundGraphRow,
  columnX,
  GRAPH_CELL_HEIGHT,
  GRAPH_LINE_WIDTH,
  GRAPH_MARKER_COLUMN,
  GRAPH_NODE_RADIUS,
  graphLaneColor,
  movePath,
  type GraphRow,
} from "../../lib/graph";

/** The custom property on the commit list that holds the graph cells' width. */
export const GRAPH_CELL_WIDTH_PROPERTY = "--graph-cell-width";

export const CommitGraphCell = memo(function CommitGraphCell({ row, height }: { row: GraphRow; height: number }) {
  const drawn = boundGraphRow(row);
  const markerX = columnX(GRAPH_MARKER_COLUMN);
  return (
    <svg
      height={height}
      style={{ width: `var(${GRAPH_CELL_WIDTH_PROPERTY})` }}
      overflow="visible"
      className="shrink-0 self-start"
      aria-hidden="true"
      data-testid="graph-cell"
    >
      {(drawn.cutAbove || drawn.cutBelow) && (
        <path
          data-testid="graph-cut"
          d={`M${markerX} ${drawn.cutAbove ? 0 : GRAPH_CELL_HEIGHT}L${markerX} ${drawn.cutBelow ? height : GRAPH_CELL_HEIGHT}`}
          fill="none"
          stroke="var(--color-muted, #8b949e)"
          strokeWidth={GRAPH_LINE_WIDTH}
          strokeDasharray="1.5 3"
        />
      )}
      {drawn.moves.map(({ move, color }) => (
        <path key={`${move[0]}-${move[1]}`} d={movePath(move)} fill="none" stroke={graphLaneColor(color)} strokeWidth={GRAPH_LINE_WIDTH} />
      ))}
      {drawn.down.map((c) => (
        <path
          key={`down-${c}`}
          d={`M${columnX(c)} ${GRAPH_CELL_HEIGHT}L${columnX(c)} ${height}`}
          fill="none"
          stroke={graphLaneColor(c)}
          strokeWidth={GRAPH_LINE_WIDTH}
        />
      ))}
      {drawn.node !== null && (
        <circle
          cx={columnX(drawn.node)}
          cy={GRAPH_CELL_HEIGHT / 2}
          r={GRAPH_NODE_RADIUS}
          fill={graphLaneColor(drawn.nodeColor)}
          stroke="var(--color-surface, #0d1117)"
          strokeWidth={GRAPH_LINE_WIDTH}
        />
      )}
    </svg>
  );
});
