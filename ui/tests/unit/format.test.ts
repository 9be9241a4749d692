import { describe, expect, it } from "vitest";
import { countWords, formatDateTime, formatRelativeTime } from "../../src/lib/format";

const now = Date.UTC(2025, 5, 15, 12, 0, 0);
const sec = 1000;
const min = 60 * sec;
const hr = 60 * min;
const day = 24 * hr;

describe("formatRelativeTime", () => {
  it.each([
    [-44 * sec, "now"],
    [44 * sec, "now"],
    [-44.5 * sec, "now"], // halves go toward +infinity: -44.5 s is -44
    [44.5 * sec, "in 1 min."],
    [-45 * sec, "1 min. ago"],
    [-89 * sec, "1 min. ago"],
    [-90 * sec, "1 min. ago"],
    [90 * sec, "in 2 min."],
    [-91 * sec, "2 min. ago"],
    [-(59 * min + 59 * sec), "60 min. ago"],
    [-hr, "1 hr. ago"],
    [-(23 * hr + 59 * min + 59 * sec), "24 hr. ago"],
    [-day, "yesterday"],
    [day, "tomorrow"],
    [-36 * hr, "yesterday"],
    [-(36 * hr + sec), "2 days ago"],
    [-(6 * day + 23 * hr + 59 * min + 59 * sec), "7 days ago"],
  ])("%d ms from now reads %s", (offset, text) => {
    expect(formatRelativeTime(now + offset, now)).toBe(text);
  });

  it("falls back to month and day from seven days on, without the year", () => {
    const weekAgo = now - 7 * day;
    const expected = new Intl.DateTimeFormat("en", { month: "short", day: "numeric" }).format(weekAgo);
    expect(formatRelativeTime(weekAgo, now)).toBe(expected);
    const lastYear = new Date(2024, 2, 7, 10, 0).getTime();
    expect(formatRelativeTime(lastYear, now)).toBe("Mar 7");
  });
});

describe("formatDateTime", () => {
  it("writes the medium date and the short time", () => {
    const text = formatDateTime(new Date(2025, 2, 7, 15, 4).getTime());
    expect(text.replace(/\s/g, " ")).toBe("Mar 7, 2025, 3:04 PM");
  });
});

describe("countWords", () => {
  it.each([
    ["", 0],
    ["   \n\t ", 0],
    ["one  two\n three", 3],
    ["  word  ", 1],
    ["a b", 2],
    ["x\u00a0y\u2003z\ufeff", 3],
    ["\u1680a\u2028b\u2029c\u202fd\u205fe\u3000f\u000bg\u000ch\u0085i", 8],
  ])("%j has %d words", (text, n) => {
    expect(countWords(text)).toBe(n);
  });
});
