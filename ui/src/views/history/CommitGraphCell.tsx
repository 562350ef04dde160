// One row's piece of the commit graph: the lanes passing through the row and the
// commit's node, drawn at the top of the row, and below them the lanes that run on
// into the next row.

import { memo } from "react";
import { columnX, GRAPH_CELL_HEIGHT, GRAPH_LINE_WIDTH, GRAPH_NODE_RADIUS, graphLaneColor, movePath, type GraphRow } from "../../lib/graph";

export const CommitGraphCell = memo(function CommitGraphCell({ row, width, height }: { row: GraphRow; width: number; height: number }) {
  return (
    <svg
      width={width}
      height={height}
      viewBox={`0 0 ${width} ${height}`}
      overflow="visible"
      className="shrink-0 self-start"
      aria-hidden="true"
      data-testid="graph-cell"
    >
      {row.moves.map((m) => (
        <path key={`${m[0]}-${m[1]}`} d={movePath(m)} fill="none" stroke={graphLaneColor(m[1])} strokeWidth={GRAPH_LINE_WIDTH} />
      ))}
      {row.down.map((c) => (
        <path
          key={`down-${c}`}
          d={`M${columnX(c)} ${GRAPH_CELL_HEIGHT}L${columnX(c)} ${height}`}
          fill="none"
          stroke={graphLaneColor(c)}
          strokeWidth={GRAPH_LINE_WIDTH}
        />
      ))}
      {row.node !== null && (
        <circle
          cx={columnX(row.node)}
          cy={GRAPH_CELL_HEIGHT / 2}
          r={GRAPH_NODE_RADIUS}
          fill={graphLaneColor(row.node)}
          stroke="var(--color-surface, #0d1117)"
          strokeWidth={GRAPH_LINE_WIDTH}
        />
      )}
    </svg>
  );
});
