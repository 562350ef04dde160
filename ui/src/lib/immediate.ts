// React's scheduler passes its work from one task to the next through a
// MessageChannel unless the page has a setImmediate. In WebKitGTK every message
// on a MessagePort travels through the network process and back (some twenty
// IPC messages per post), so every render the scheduler started, one per key
// typed in a field React draws, paid for that round trip in both processes. A
// message the window posts to itself stays in the web process, and unlike a
// nested setTimeout it is not clamped to 4 ms, so the scheduler runs on that.
// main.tsx imports this module first, before React is evaluated.

const TOKEN = "dravelo:immediate";

type ImmediateWindow = Pick<Window, "addEventListener" | "postMessage"> & {
  setImmediate?: (callback: () => void) => void;
};

/** Gives `win` a setImmediate running each callback in a task of its own, in order. */
export function installImmediate(win: ImmediateWindow): void {
  if (typeof win.setImmediate === "function") return;
  const queue: Array<() => void> = [];
  win.addEventListener("message", (event) => {
    if (event.source !== win || event.data !== TOKEN) return;
    event.stopImmediatePropagation();
    queue.shift()?.();
  });
  win.setImmediate = (callback) => {
    queue.push(callback);
    win.postMessage(TOKEN, "*");
  };
}

if (typeof window !== "undefined") installImmediate(window as unknown as ImmediateWindow);
