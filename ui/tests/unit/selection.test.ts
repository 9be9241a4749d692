import { describe, expect, it } from "vitest";
import { cycleFilter, indexAfterReply, moveDown, moveUp } from "../../src/lib/selection";

describe("selection", () => {
  it("moves within the list and never below 0", () => {
    expect(moveDown(0, 0)).toBe(0); // empty list: the first row is selected once rows arrive
    expect(moveDown(0, 3)).toBe(1);
    expect(moveDown(2, 3)).toBe(2);
    expect(moveUp(0)).toBe(0);
    expect(moveUp(2)).toBe(1);
  });

  it("keeps the position through an empty reply and clamps to the last row", () => {
    let index = 2;
    index = indexAfterReply(index, 0);
    expect(index).toBe(2);
    expect(indexAfterReply(index, 2)).toBe(1);
    expect(indexAfterReply(index, 5)).toBe(2);
    // deleting the selected last row selects the new last row
    expect(indexAfterReply(4, 4)).toBe(3);
  });

  it("cycles the filter both ways", () => {
    expect(cycleFilter("all", 1)).toBe("pinned");
    expect(cycleFilter("image", 1)).toBe("all");
    expect(cycleFilter("all", -1)).toBe("image");
    expect(cycleFilter("link", -1)).toBe("text");
  });
});
