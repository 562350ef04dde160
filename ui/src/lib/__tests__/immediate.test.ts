import { describe, expect, it } from "vitest";
import { installImmediate } from "../immediate";

/** A window whose posted messages arrive in later tasks, as a browser delivers them. */
function fakeWindow() {
  const target = new EventTarget();
  const win = {
    setImmediate: undefined as ((callback: () => void) => void) | undefined,
    addEventListener: target.addEventListener.bind(target),
    /** Messages posted and not delivered yet. */
    posted: 0,
    postMessage(data: unknown) {
      win.posted++;
      setTimeout(() => {
        win.deliver(data, win);
        win.posted--;
      }, 0);
    },
    /** Delivers a message event as if `source` had posted `data` to this window. */
    deliver(data: unknown, source: unknown) {
      target.dispatchEvent(Object.assign(new Event("message"), { data, source }));
    },
  };
  return win;
}

/** Waits until every message posted to the window, also while waiting, has been delivered. */
async function settle(win: { posted: number }) {
  while (win.posted > 0) await new Promise((done) => setTimeout(done, 0));
}

describe("setImmediate on the window's own messages", () => {
  it("runs each callback later, in its own turn, in the order asked", async () => {
    const win = fakeWindow();
    installImmediate(win as never);
    const ran: string[] = [];
    win.setImmediate!(() => {
      ran.push("a");
      // Asked from inside a callback: runs after the ones already queued.
      win.setImmediate!(() => ran.push("c"));
    });
    win.setImmediate!(() => ran.push("b"));
    expect(ran).toEqual([]);
    await settle(win);
    expect(ran).toEqual(["a", "b", "c"]);
  });

  it("runs nothing for messages another window or another sender posted", async () => {
    const win = fakeWindow();
    installImmediate(win as never);
    const ran: string[] = [];
    let heard = 0;
    win.addEventListener("message", () => heard++);
    win.setImmediate!(() => ran.push("queued"));
    win.deliver("dravelo:immediate", { other: "window" });
    win.deliver("something else", win);
    expect(ran).toEqual([]);
    // The page's own listeners still hear every message but the scheduler's.
    expect(heard).toBe(2);
    await settle(win);
    expect(ran).toEqual(["queued"]);
    expect(heard).toBe(2);
  });

  it("leaves a setImmediate the page already has", () => {
    const win = fakeWindow();
    const own = () => undefined;
    win.setImmediate = own;
    installImmediate(win as never);
    expect(win.setImmediate).toBe(own);
  });
});
