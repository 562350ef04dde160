// The context menu shared by the sidebar, the file tree and the Changes view.

import { useCallback, useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { ContextMenuItem } from "../lib/externalTools";

export type { ContextMenuItem };

/** For this long after it opens every item is inert, so the opening click's release selects nothing. */
export const MENU_GUARD_MS = 280;

/** Distance between the pointer and the menu's corner, and the menu and the window's edge. */
const POINTER_GAP = 2;
const EDGE_GAP = 4;

export interface MenuPlacement {
  left: number;
  top: number;
  /** Set when the menu is taller than the window: it scrolls within this height. */
  maxHeight?: number;
}

/**
 * Where a menu of the given size opens for a click at (x, y): below and right of the
 * pointer when it fits, flipped above or left of it when it does not, and otherwise
 * pushed inside the window, so every item can be seen.
 */
export function placeMenu(x: number, y: number, size: { width: number; height: number }, viewport: { width: number; height: number }): MenuPlacement {
  const axis = (pointer: number, extent: number, room: number): [number, boolean] => {
    const after = pointer + POINTER_GAP;
    if (after + extent <= room - EDGE_GAP) return [after, false];
    const before = pointer - POINTER_GAP - extent;
    if (before >= EDGE_GAP) return [before, false];
    // Fits on neither side of the pointer: as far in as the window allows.
    const limit = room - EDGE_GAP - extent;
    if (limit >= EDGE_GAP) return [limit, false];
    // Larger than the window: from the top edge, scrolling within the window's height.
    return [EDGE_GAP, true];
  };
  const [left] = axis(x, size.width, viewport.width);
  const [top, tooTall] = axis(y, size.height, viewport.height);
  const placement: MenuPlacement = { left: Math.max(0, left), top: Math.max(0, top) };
  if (tooTall) placement.maxHeight = Math.max(0, viewport.height - 2 * EDGE_GAP);
  return placement;
}

export interface ContextMenuProps {
  x: number;
  y: number;
  items: ContextMenuItem[];
  onSelect: (id: string) => void;
  onClose: () => void;
}

export function ContextMenu({ x, y, items, onSelect, onClose }: ContextMenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [armed, setArmed] = useState(false);
  // Drawn hidden at the pointer first, then moved to where its measured size fits.
  const [placement, setPlacement] = useState<MenuPlacement | null>(null);

  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const rect = el.getBoundingClientRect();
    const viewport = {
      width: window.innerWidth || document.documentElement.clientWidth,
      height: window.innerHeight || document.documentElement.clientHeight,
    };
    setPlacement(placeMenu(x, y, { width: rect.width, height: el.scrollHeight || rect.height }, viewport));
  }, [x, y, items.length]);

  useEffect(() => {
    const t = setTimeout(() => setArmed(true), MENU_GUARD_MS);
    return () => clearTimeout(t);
  }, []);

  useEffect(() => {
    const down = (e: MouseEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) onClose();
    };
    const key = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose();
    };
    window.addEventListener("mousedown", down);
    window.addEventListener("keydown", key);
    return () => {
      window.removeEventListener("mousedown", down);
      window.removeEventListener("keydown", key);
    };
  }, [onClose]);

  return (
    <div
      ref={ref}
      role="menu"
      className="fixed z-[90] min-w-[180px] overflow-y-auto rounded border border-border bg-surface-elevated py-1 text-sm shadow-lg"
      style={
        placement
          ? { left: placement.left, top: placement.top, maxHeight: placement.maxHeight }
          : { left: x + POINTER_GAP, top: y + POINTER_GAP, visibility: "hidden" }
      }
    >
      {items.map((item) =>
        item.separator ? (
          <div key={item.id} role="separator" className="my-1 border-t border-border" />
        ) : (
          <button
            key={item.id}
            type="button"
            role="menuitem"
            disabled={!armed || item.disabled}
            className={`block w-full px-3 py-1 text-left hover:bg-primary/20 disabled:opacity-40 ${item.danger ? "text-danger" : ""}`}
            onClick={() => {
              if (armed && !item.disabled) onSelect(item.id);
            }}
          >
            {item.label}
          </button>
        ),
      )}
    </div>
  );
}

export interface ContextMenuState<T> {
  x: number;
  y: number;
  data: T;
}

export function useContextMenu<T>() {
  const [state, setState] = useState<ContextMenuState<T> | null>(null);
  const open = useCallback((event: ReactMouseEvent, data: T) => {
    event.preventDefault();
    event.stopPropagation();
    setState({ x: event.clientX, y: event.clientY, data });
  }, []);
  const close = useCallback(() => setState(null), []);
  return { state, open, close };
}

export interface ContextMenuHostProps<T> {
  state: ContextMenuState<T> | null;
  items: ContextMenuItem[];
  onClose: () => void;
  onSelect: (id: string, data: T) => void;
}

export function ContextMenuHost<T>({ state, items, onClose, onSelect }: ContextMenuHostProps<T>) {
  if (!state) return null;
  return (
    <ContextMenu
      x={state.x}
      y={state.y}
      items={items}
      onClose={onClose}
      onSelect={(id) => {
        onClose();
        onSelect(id, state.data);
      }}
    />
  );
}
