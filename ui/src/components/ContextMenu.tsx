// The context menu shared by the sidebar, the file tree and the Changes view.

import { useCallback, useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import type { ContextMenuItem } from "../lib/externalTools";

export type { ContextMenuItem };

/** For this long after it opens every item is inert, so the opening click's release selects nothing. */
export const MENU_GUARD_MS = 280;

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
      className="fixed z-[90] min-w-[180px] rounded border border-border bg-surface-elevated py-1 text-sm shadow-lg"
      style={{ left: x + 2, top: y + 2 }}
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
            className={`block w-full px-3 py-1 text-left hover:bg-primary/20 disabled:opacity-40 ${
              item.danger ? "text-danger" : ""
            }`}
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
