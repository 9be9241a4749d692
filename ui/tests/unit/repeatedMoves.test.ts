import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { REPEAT_APPLY_MS, repeatedMoves } from "../../src/lib/repeatedMoves";

describe("repeated moves", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("applies a press at once and a held key's repeats together, in order, once per pause", () => {
    const applied: number[][] = [];
    const moves = repeatedMoves((steps) => applied.push(steps));
    moves.move(1, false);
    expect(applied).toEqual([[1]]);
    for (let i = 0; i < 5; i++) moves.move(1, true);
    moves.move(-1, true);
    expect(applied).toEqual([[1]]);
    vi.advanceTimersByTime(REPEAT_APPLY_MS);
    expect(applied).toEqual([[1], [1, 1, 1, 1, 1, -1]]);
    vi.advanceTimersByTime(10 * REPEAT_APPLY_MS);
    expect(applied.length).toBe(2); // nothing pending, nothing applied
  });

  it("applies what waits at the release or with the next press, and drops it when cancelled", () => {
    const applied: number[][] = [];
    const moves = repeatedMoves((steps) => applied.push(steps));
    moves.move(1, true);
    moves.move(1, true);
    moves.flush();
    expect(applied).toEqual([[1, 1]]);
    moves.move(1, true);
    moves.move(-1, false); // a new press comes after the repeats it follows
    expect(applied).toEqual([[1, 1], [1, -1]]);
    moves.move(1, true);
    moves.cancel();
    vi.advanceTimersByTime(10 * REPEAT_APPLY_MS);
    moves.flush();
    expect(applied.length).toBe(2);
  });
});
