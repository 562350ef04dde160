import { cleanup } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, vi } from "vitest";
import { loadLazyViews } from "../lib/lazyView";
import { resetStore } from "../store/store";

// jsdom has no PointerEvent; a MouseEvent carries the coordinates the handles read.
if (typeof window !== "undefined" && !("PointerEvent" in window)) {
  (window as unknown as { PointerEvent: typeof MouseEvent }).PointerEvent = MouseEvent;
}

// jsdom has no canvas; the diff viewer only measures text widths with it.
if (typeof HTMLCanvasElement !== "undefined") {
  HTMLCanvasElement.prototype.getContext = function getContext() {
    return { font: "", measureText: (text: string) => ({ width: text.length * 7 }) };
  } as unknown as typeof HTMLCanvasElement.prototype.getContext;
}

if (typeof window !== "undefined" && !("ResizeObserver" in window)) {
  (window as unknown as { ResizeObserver: unknown }).ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

// The views a test file's modules load lazily are there before its tests, as they
// are in the window once it has started: a dialog opened draws at once.
beforeAll(() => loadLazyViews());

beforeEach(() => {
  resetStore();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  if (typeof window !== "undefined") {
    delete window.__DRAVELO__;
    delete window.__DRAVELO_SHELL__;
  }
});
