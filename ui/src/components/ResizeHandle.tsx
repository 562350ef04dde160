// A thin separator between side-by-side panes that reports pointer movement in pixels
// while it is dragged; its owner decides what the movement changes.

import { useEffect, useRef } from "react";

export interface ResizeHandleProps {
  orientation?: "vertical";
  onDrag: (delta: number) => void;
  className?: string;
  label?: string;
}

export function ResizeHandle({ orientation = "vertical", onDrag, className = "", label }: ResizeHandleProps) {
  const drag = useRef<{ active: boolean; x: number }>({ active: false, x: 0 });
  const onDragRef = useRef(onDrag);
  onDragRef.current = onDrag;

  useEffect(() => {
    const move = (e: PointerEvent) => {
      if (!drag.current.active || !Number.isFinite(e.clientX)) return;
      const delta = e.clientX - drag.current.x;
      drag.current.x = e.clientX;
      if (delta !== 0) onDragRef.current(delta);
    };
    const up = () => {
      drag.current.active = false;
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
    return () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
  }, []);

  return (
    <div
      role="separator"
      aria-orientation={orientation}
      aria-label={label}
      className={`w-1 shrink-0 cursor-col-resize bg-border/60 hover:bg-primary/50 ${className}`}
      onPointerDown={(e) => {
        drag.current = { active: true, x: e.clientX };
        try {
          e.currentTarget.setPointerCapture(e.pointerId);
        } catch {
          // Capture is a nicety; the window listeners carry the drag anyway.
        }
        e.preventDefault();
      }}
    />
  );
}
