// How wide the side panes are drawn. The stored widths (sidebar, file list, right
// rail) are what the user chose; when the window is too narrow for them, the panes
// give way so the main view (the diff, above all) keeps room for a readable line:
// the right rail first, then the file list, then the sidebar.
// Dragging a handle starts from the width on screen and never widens a pane into
// that reserved room.

import { useSyncExternalStore } from "react";
import { getState, useStore, type StoreState } from "../store/store";

/** Width of each resize handle between panes. */
export const HANDLE_WIDTH = 4;

/**
 * The room the main view keeps while a pane can still give way: a unified diff line
 * of 60 characters (12 px monospace) with its line-number gutter and the hunk card's
 * padding fits without scrolling sideways.
 */
export const MIN_CONTENT_WIDTH = 570;

/**
 * Panes give way in two rounds: first down to a width where their own texts still
 * fit (the rail's "Stash message (optional)" field, file names), then, when the
 * window is narrower still, down to their floors.
 */
export const PANE_COMFORT = { sidebar: 200, fileList: 220, rightRail: 196 } as const;
/** The narrowest each pane is drawn when the window is too small for its stored width. */
export const PANE_FLOORS = { sidebar: 150, fileList: 150, rightRail: 140 } as const;

export type Pane = keyof typeof PANE_FLOORS;

/** A pane's width, or null when the pane is not on screen. */
export type PaneWidths = Record<Pane, number | null>;

export interface PaneLayout extends PaneWidths {
  /** What is left for the main view. */
  content: number;
}

/** Panes give way in this order. */
const YIELD_ORDER: Pane[] = ["rightRail", "fileList", "sidebar"];

/** The widths the panes are drawn at in a window `viewportWidth` pixels wide. */
export function fitPanes(viewportWidth: number, stored: PaneWidths): PaneLayout {
  const out: PaneLayout = { ...stored, content: 0 };
  const shown = YIELD_ORDER.filter((p) => stored[p] !== null);
  const used = () => shown.reduce((sum, p) => sum + (out[p] ?? 0) + HANDLE_WIDTH, 0);
  let excess = used() + MIN_CONTENT_WIDTH - viewportWidth;
  for (const limits of [PANE_COMFORT, PANE_FLOORS]) {
    for (const pane of shown) {
      if (excess <= 0) break;
      const width = out[pane] ?? 0;
      const floor = Math.min(width, limits[pane]);
      const give = Math.min(excess, width - floor);
      out[pane] = width - give;
      excess -= give;
    }
  }
  out.content = Math.max(0, viewportWidth - used());
  return out;
}

/** Which panes the store puts on screen, at their stored widths. */
export function storedPaneWidths(s: StoreState): PaneWidths {
  const workspace = s.appMode !== "radazaru";
  const tab = s.workspaceTab;
  // The History's commit list stands where the Changes view's file list does.
  const hasFileList = workspace && s.activeRepoPath !== null && tab !== "dashboard" && tab !== "pull-request";
  return {
    sidebar: s.sidebarCollapsed ? null : s.sidebarWidth,
    fileList: hasFileList ? s.fileListWidth : null,
    rightRail: workspace && tab !== "dashboard" ? s.rightRailWidth : null,
  };
}

function viewportWidth(): number {
  return typeof window === "undefined" ? 0 : window.innerWidth || document.documentElement.clientWidth;
}

function subscribeViewport(onChange: () => void): () => void {
  window.addEventListener("resize", onChange);
  return () => window.removeEventListener("resize", onChange);
}

/** The window's width, followed as it is resized. */
export function useViewportWidth(): number {
  return useSyncExternalStore(subscribeViewport, viewportWidth, viewportWidth);
}

/** A pane's width on screen for this store state and window width. */
export function fittedWidth(s: StoreState, pane: Pane, viewport: number): number {
  const own = storedWidthOf(s, pane);
  if (viewport <= 0) return own;
  return fitPanes(viewport, { ...storedPaneWidths(s), [pane]: own })[pane] ?? own;
}

/** A pane's width on screen, following the store and the window's size. */
export function useFittedWidth(pane: Pane): number {
  const viewport = useViewportWidth();
  return useStore((s) => fittedWidth(s, pane, viewport));
}

function storedWidthOf(s: StoreState, pane: Pane): number {
  return pane === "sidebar" ? s.sidebarWidth : pane === "fileList" ? s.fileListWidth : s.rightRailWidth;
}

/**
 * The stored width a drag of `delta` pixels (positive: wider) should leave, given the
 * layout on screen and the stored width: it starts from the width shown, and grows
 * only into room the main view can spare. Trying to widen a pane that is drawn
 * narrower than it is stored changes nothing.
 */
export function draggedWidth(layout: PaneLayout, pane: Pane, delta: number, stored: number): number | null {
  const shown = layout[pane];
  if (shown === null) return null;
  if (delta <= 0) return Math.min(stored, shown + delta);
  const spare = Math.max(0, layout.content - MIN_CONTENT_WIDTH);
  return Math.max(stored, shown + Math.min(delta, spare));
}

/** Applies a drag of a pane's handle through the store's own clamped setters. */
export function dragPane(pane: Pane, delta: number, resize: (delta: number) => void): void {
  const s = getState();
  const viewport = viewportWidth();
  const stored = storedPaneWidths(s);
  const layout = viewport > 0 ? fitPanes(viewport, stored) : { ...stored, content: Infinity };
  const current = storedWidthOf(s, pane);
  const target = draggedWidth(layout, pane, delta, current);
  if (target === null) return;
  const change = target - current;
  if (change !== 0) resize(change);
}
