import type { ComponentType } from "react";
import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { ErrorBanner } from "../../views/App";
import { lazyView, loadLazyViews } from "../lazyView";

/** A load that settles only when the test says so, counting its calls. */
function controlledLoad() {
  const calls: Array<{ resolve: (v: ComponentType) => void; reject: (e: unknown) => void }> = [];
  const load = () => new Promise<ComponentType>((resolve, reject) => calls.push({ resolve, reject }));
  return { load, calls };
}

const Dialog = () => <p>the dialog</p>;

describe("lazyView", () => {
  it("draws nothing until its script has loaded, then the view, and loads it once", async () => {
    const { load, calls } = controlledLoad();
    const View = lazyView("the dialog", load);
    const { unmount } = render(<View />);
    expect(screen.queryByText("the dialog")).toBeNull();
    await act(async () => calls[0].resolve(Dialog));
    expect(screen.getByText("the dialog")).toBeTruthy();
    unmount();
    // Drawn again, it is there at once and asks for nothing more.
    render(<View />);
    expect(screen.getByText("the dialog")).toBeTruthy();
    expect(calls).toHaveLength(1);
  });

  it("says when its script fails to load, and tries again the next time it is drawn", async () => {
    const { load, calls } = controlledLoad();
    const View = lazyView("the dialog", load);
    const first = render(
      <>
        <ErrorBanner />
        <View />
      </>,
    );
    await act(async () => calls[0].reject(new Error("no such asset")));
    expect(screen.getByRole("alert").textContent).toContain("Failed to load the dialog");
    first.unmount();
    render(<View />);
    expect(calls).toHaveLength(2);
    await act(async () => calls[1].resolve(Dialog));
    expect(screen.getByText("the dialog")).toBeTruthy();
  });

  it("loads every view made beforehand when the window has started, a failing one left for later", async () => {
    const good = controlledLoad();
    const bad = controlledLoad();
    const View = lazyView("the dialog", good.load);
    lazyView("the other dialog", bad.load);
    const all = loadLazyViews();
    good.calls[0].resolve(Dialog);
    bad.calls[0].reject(new Error("no such asset"));
    await all;
    render(<View />);
    expect(screen.getByText("the dialog")).toBeTruthy();
  });
});
