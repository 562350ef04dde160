// The window of rows drawn out of a long list of rows of one height: only the rows
// near the visible part of the scrolled box are drawn, with empty space above and
// below them keeping the scroll length, so a list of 100,000 rows draws and scrolls
// as lightly as one of 100.

import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type UIEvent } from "react";
import { afterPaint } from "./afterPaint";

/** Rows drawn above and below the visible ones. */
export const OVERSCAN = 12;
/**
 * The overscan of a list's first frame: a row above and below the visible ones
 * (both below at the top). The rows around them are only there for scrolling, and
 * follow once that frame is painted.
 */
export const FIRST_FRAME_OVERSCAN = 1;
export const DEFAULT_VISIBLE_HEIGHT = 480;

export interface DrawnWindow {
  /** First drawn row. */
  first: number;
  /** One past the last drawn row. */
  last: number;
  /** Empty space above the drawn rows, in pixels. */
  before: number;
  /** Empty space below the drawn rows, in pixels. */
  after: number;
}

/** The rows near the visible part of a list of `count` rows `rowHeight` pixels high. */
export function drawnWindow(count: number, scrollTop: number, visibleHeight: number, rowHeight: number, overscan = OVERSCAN): DrawnWindow {
  const height = visibleHeight > 0 ? visibleHeight : DEFAULT_VISIBLE_HEIGHT;
  // A box scrolled further than the list now reaches (it just got shorter) shows its last rows.
  const top = Math.max(0, Math.min(scrollTop, count * rowHeight - height));
  const first = Math.min(count, Math.max(0, Math.floor(top / rowHeight) - overscan));
  const last = Math.min(count, first + Math.ceil(height / rowHeight) + 2 * overscan);
  return { first, last, before: first * rowHeight, after: Math.max(0, (count - last) * rowHeight) };
}

/** The rows at least partly inside the visible part of the list, as [first, last). */
export function visibleRows(count: number, scrollTop: number, visibleHeight: number, rowHeight: number): { first: number; last: number } {
  const height = visibleHeight > 0 ? visibleHeight : DEFAULT_VISIBLE_HEIGHT;
  const top = Math.max(0, scrollTop);
  const first = Math.min(count, Math.floor(top / rowHeight));
  const last = Math.min(count, Math.ceil((top + height) / rowHeight));
  return { first, last };
}

export interface RowWindow<E extends HTMLElement> {
  /** For the box that scrolls. */
  ref: (el: E | null) => (() => void) | undefined;
  /** For the box's scroll events. */
  onScroll: (event: UIEvent<E>) => void;
  /** The rows to draw, and the space to leave above and below them. */
  win: DrawnWindow;
  /** The rows on screen. */
  shown: { first: number; last: number };
  /** Scrolls the box just far enough for row `index` to be wholly in view. */
  scrollToRow: (index: number) => void;
  /** Scrolls the box back to its first row. */
  scrollToTop: () => void;
}

/**
 * The window of a box scrolling `count` rows of `rowHeight` pixels. The first frame
 * draws the rows on screen and a row beyond them; the rows around them, there for
 * scrolling, are drawn once that frame is painted.
 */
export function useRowWindow<E extends HTMLElement>(count: number, rowHeight: number): RowWindow<E> {
  const [scrollTop, setScrollTop] = useState(0);
  // Until the box is measured it is taken to be as tall as the window, which it
  // never exceeds: the first draw then already holds every row the box shows, and
  // the measure only drops a few from below instead of drawing the list again.
  const [visibleHeight, setVisibleHeight] = useState(() => Math.max(DEFAULT_VISIBLE_HEIGHT, window.innerHeight || 0));
  const [overscan, setOverscan] = useState(FIRST_FRAME_OVERSCAN);
  const hasRows = count > 0;
  useEffect(() => {
    if (!hasRows || overscan === OVERSCAN) return;
    return afterPaint(() => setOverscan(OVERSCAN));
  }, [hasRows, overscan]);

  // The box's height, and where it stands: a list grown or shrunk changes both.
  const node = useRef<E | null>(null);
  const measure = useCallback(() => {
    const el = node.current;
    if (!el) return;
    setVisibleHeight(el.clientHeight || DEFAULT_VISIBLE_HEIGHT);
    setScrollTop(el.scrollTop);
  }, []);
  useLayoutEffect(measure, [measure, count]);
  // Observed from the moment the box is there, which may be after the list's first
  // draw (a panel that shows once a repository is open).
  const ref = useCallback(
    (el: E | null) => {
      node.current = el;
      if (!el || typeof ResizeObserver === "undefined") return;
      const observer = new ResizeObserver(measure);
      observer.observe(el);
      return () => {
        observer.disconnect();
        node.current = null;
      };
    },
    [measure],
  );

  const win = useMemo(
    () => drawnWindow(count, scrollTop, visibleHeight, rowHeight, overscan),
    [count, scrollTop, visibleHeight, rowHeight, overscan],
  );
  const shown = useMemo(() => visibleRows(count, scrollTop, visibleHeight, rowHeight), [count, scrollTop, visibleHeight, rowHeight]);
  const onScroll = useCallback((event: UIEvent<E>) => setScrollTop(event.currentTarget.scrollTop), []);
  const scrollToRow = useCallback(
    (index: number) => {
      const el = node.current;
      if (!el) return;
      const top = index * rowHeight;
      // A box not laid out yet is taken to be as tall as the window drawn for it.
      const height = el.clientHeight || visibleHeight;
      if (top < el.scrollTop) el.scrollTop = top;
      else if (top + rowHeight > el.scrollTop + height) el.scrollTop = top + rowHeight - height;
      setScrollTop(el.scrollTop);
    },
    [rowHeight, visibleHeight],
  );
  const scrollToTop = useCallback(() => {
    setScrollTop(0);
    if (node.current) node.current.scrollTop = 0;
  }, []);
  return { ref, onScroll, win, shown, scrollToRow, scrollToTop };
}
