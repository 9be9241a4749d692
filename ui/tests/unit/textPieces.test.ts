import { describe, expect, it } from "vitest";
import { textPieces } from "../../src/lib/textPieces";

const texts = (text: string, size: number) => textPieces(text, size, 10).map((p) => p.text);

describe("textPieces", () => {
  it.each([
    ["a short text is one piece", "abc", 8, ["abc"]],
    ["the empty text is no piece", "", 8, []],
    ["cuts after the last line break of a stretch", "ab\ncd\nefgh\nij", 8, ["ab\ncd\n", "efgh\nij"]],
    ["without a line break cuts at the size", "abcdefghij", 4, ["abcd", "efgh", "ij"]],
    ["a break of an earlier stretch is not used again", "ab\ncdefghij", 4, ["ab\n", "cdef", "ghij"]],
    ["never between a surrogate pair", "abc\u{1F600}def", 4, ["abc", "\u{1F600}de", "f"]],
  ])("%s", (_name, text, size, expected) => {
    expect(texts(text, size)).toEqual(expected);
  });

  it.each([
    ["a stretch without a line break ends inside the line", "abcdefghij", 4, [true, true, false]],
    ["a cut after a line break ends no line inside", "ab\ncdefg", 4, [false, true, false]],
    ["a line with right-to-left text is never cut inside", "ab\n\u05e9\u05dc\u05d5\u05dd abcd\nefghij", 4, [false, false, true, false]],
    ["nor one with a direction control", "a\u2067bcdefgh", 4, [false]],
  ])("%s", (_name, text, size, expected) => {
    const pieces = textPieces(text, size, 10);
    expect(pieces.map((p) => p.text).join("")).toBe(text);
    expect(pieces.map((p) => p.endsInLine)).toEqual(expected);
  });

  it("gives a big text back whole when joined", () => {
    const text = Array.from({ length: 5000 }, (_, i) => `line ${i} ${"\u00e9\u{1F600}".repeat(i % 7)}`).join("\n");
    const pieces = textPieces(text, 1000);
    expect(pieces.map((p) => p.text).join("")).toBe(text);
    expect(pieces.every((p) => p.text.length <= 1000)).toBe(true);
  });

  it("estimates wrapped lines from the line lengths", () => {
    expect(textPieces("a".repeat(25) + "\n\nb", 100, 10).map((p) => p.estimatedLines)).toEqual([5]);
  });
});
