// Start-up tracing: when the host runs with DRAVELO_TRACE_START=1 it flags the
// page, and each step named here is sent to the host, which writes it beside
// its own steps on one time line. Otherwise every call does nothing.

import { afterPaint } from "./afterPaint";

interface TraceWindow {
  __DRAVELO_TRACE_START__?: boolean;
  webkit?: { messageHandlers?: { dravelo?: { postMessage(message: unknown): unknown } } };
}

function traceWindow(): TraceWindow | undefined {
  const w = (typeof window === "undefined" ? undefined : window) as TraceWindow | undefined;
  return w?.__DRAVELO_TRACE_START__ === true ? w : undefined;
}

export function traceStart(step: string): void {
  const w = traceWindow();
  if (!w) return;
  const epochMs = performance.timeOrigin + performance.now();
  try {
    const sent = w.webkit?.messageHandlers?.dravelo?.postMessage({ id: 0, name: "shell.__trace", args: { step, epochMs } });
    if (sent && typeof (sent as Promise<unknown>).catch === "function") (sent as Promise<unknown>).catch(() => undefined);
  } catch {
    // tracing never disturbs the page
  }
}

/** The step once the next frame has been drawn. */
export function traceStartAfterPaint(step: string): void {
  if (!traceWindow()) return;
  afterPaint(() => traceStart(step));
}
