import { fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import { ErrorBoundary, ViewBoundary } from "../ErrorBoundary";

function Thrower({ text }: { text: string }): never {
  throw new Error(text);
}

describe("error boundaries", () => {
  it("shows a view's failure in its place, keeps its neighbours, and tries again", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    let fail = true;
    function Flaky() {
      if (fail) throw new Error("broken view");
      return <p>view back</p>;
    }
    render(
      <>
        <ViewBoundary name="The Overview">
          <Flaky />
        </ViewBoundary>
        <ViewBoundary name="The branches">
          <p>branches fine</p>
        </ViewBoundary>
      </>,
    );
    const alert = screen.getByRole("alert", { name: "The Overview failed" });
    expect(alert.textContent).toContain("The Overview could not be drawn.");
    expect(alert.textContent).toContain("broken view");
    expect(screen.getByText("branches fine")).toBeTruthy();
    fail = false;
    fireEvent.click(within(alert).getByRole("button", { name: "Try again" }));
    expect(screen.getByText("view back")).toBeTruthy();
    vi.restoreAllMocks();
  });

  it("draws the part again once what it shows changes", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const view = (key: string, child: ReactNode) => (
      <ErrorBoundary resetKey={key} fallback={(e) => <p>failed: {(e as Error).message}</p>}>
        {child}
      </ErrorBoundary>
    );
    const { rerender } = render(view("a", <Thrower text="bad a" />));
    expect(screen.getByText("failed: bad a")).toBeTruthy();
    rerender(view("a", <p>same key</p>));
    expect(screen.getByText("failed: bad a")).toBeTruthy();
    rerender(view("b", <p>new key</p>));
    expect(screen.getByText("new key")).toBeTruthy();
    vi.restoreAllMocks();
  });
});
