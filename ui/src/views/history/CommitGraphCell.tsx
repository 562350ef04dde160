// One row's piece of the commit graph: the lanes passing through the row and the
// commit's node, drawn at the top of the row.

import { memo } from "react";
import {
  columnX,
  GRAPH_CELL_HEIGHT,
  GRAPH_LINE_WIDTH,
  GRAPH_NODE_RADIUS,
  graphLaneColor,
  movePath,
  type GraphRow,
} from "../../lib/graph";

export const CommitGraphCell = memo(function CommitGraphCell({ row, width }: { row: GraphRow; width: number }) {
  return (
    <svg
      width={width}
      height={GRAPH_CELL_HEIGHT}
      viewBox={`0 0 ${width} ${GRAPH_CELL_HEIGHT}`}
      className="shrink-0 self-start"
      aria-hidden="true"
      data-testid="graph-cell"
    >
      {row.moves.map((m) => (
        <path
          key={`${m[0]}-${m[1]}`}
          d={movePath(m)}
          fill="none"
          stroke={graphLaneColor(m[1])}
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
