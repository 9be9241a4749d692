import { describe, expect, it } from "vitest";
import { ROW_HEIGHT, rowWindow, rowsInView, scrollTopShowing } from "../../src/lib/rowWindow";

describe("rowWindow", () => {
  it.each([
    // count, top, height, first, last
    { count: 200, top: 0, height: 0, first: 0, last: 30, why: "not yet measured" },
    { count: 5, top: 0, height: 0, first: 0, last: 5, why: "not yet measured, few rows" },
    { count: 200, top: 0, height: 352, first: 0, last: 18, why: "eight rows in view, ten more" },
    { count: 200, top: 44 * 100 + 20, height: 352, first: 90, last: 119, why: "a row cut at the top" },
    { count: 200, top: 44 * 195, height: 352, first: 185, last: 200, why: "the end of the list" },
    { count: 3, top: 44 * 100, height: 352, first: 3, last: 3, why: "a scroll beyond a shorter list" },
    { count: 0, top: 0, height: 352, first: 0, last: 0, why: "no rows" },
  ])("makes rows $first..$last of $count: $why", ({ count, top, height, first, last }) => {
    expect(rowWindow(count, rowsInView(top, height))).toEqual({ first, last });
  });
});

describe("scrollTopShowing", () => {
  it.each([
    { index: 3, top: 0, height: 352, want: 0, why: "already in view" },
    { index: 7, top: 0, height: 352, want: 0, why: "the last row in view, whole" },
    { index: 8, top: 0, height: 352, want: ROW_HEIGHT * 9 - 352, why: "below: brought up to the bottom" },
    { index: 2, top: 44 * 5, height: 352, want: 44 * 2, why: "above: brought down to the top" },
    { index: 10, top: 44 * 10 + 1, height: 352, want: 44 * 10, why: "cut at the top" },
    { index: 0, top: 0, height: 20, want: 0, why: "a view lower than a row" },
  ])("row $index from $top: $why", ({ index, top, height, want }) => {
    expect(scrollTopShowing(index, top, height)).toBe(want);
  });
});
