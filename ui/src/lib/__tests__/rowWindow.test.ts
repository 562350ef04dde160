import { describe, expect, it } from "vitest";
import { drawnWindow } from "../rowWindow";

describe("drawnWindow", () => {
  it("draws the visible rows and twelve more on each side", () => {
    expect(drawnWindow(2000, 0, 480, 56)).toEqual({ first: 0, last: 33, before: 0, after: (2000 - 33) * 56 });
    const top = 1000 * 56;
    expect(drawnWindow(2000, top, 480, 56)).toMatchObject({ first: 988, last: 1021, before: 988 * 56 });
  });

  it("at the bottom of 2,000 rows draws about the visible rows plus twelve", () => {
    const height = 480;
    const bottom = 2000 * 56 - height;
    const win = drawnWindow(2000, bottom, height, 56);
    expect(win.last).toBe(2000);
    expect(win.last - win.first).toBe(Math.ceil(height / 56) + 12);
    expect(win.before).toBe(win.first * 56);
    expect(win.after).toBe(0);
  });

  it("takes a measured height of 0 as 480 and handles short lists", () => {
    expect(drawnWindow(2000, 0, 0, 56)).toEqual(drawnWindow(2000, 0, 480, 56));
    expect(drawnWindow(5, 0, 480, 56)).toEqual({ first: 0, last: 5, before: 0, after: 0 });
    expect(drawnWindow(0, 900, 480, 56)).toEqual({ first: 0, last: 0, before: 0, after: 0 });
  });

  it("draws the last rows of a list that got shorter than where its box was scrolled", () => {
    // 100,000 rows of 20 px scrolled to the end, then the list drops to 50 rows.
    const win = drawnWindow(50, 100_000 * 20 - 400, 400, 20);
    expect(win.last).toBe(50);
    expect(win.first).toBeLessThanOrEqual(30);
  });
});
