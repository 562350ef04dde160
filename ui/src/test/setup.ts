import { cleanup } from "@testing-library/react";
import { afterEach, beforeEach, vi } from "vitest";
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
