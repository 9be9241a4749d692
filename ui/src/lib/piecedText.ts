// Draws a long text into a preformatted element as the pieces of textPieces.ts, each an inline
// block as wide as the element: the engine lays out only the pieces near the view
// (content-visibility), and a selection across pieces copies their texts joined, with nothing
// between them (a block would add a line feed).
//
// A piece that ends inside a line of the text would wrap its last drawn line on its own, short
// of where the whole text wraps it. So once such a piece has been laid out, the text of its last
// drawn line moves to the start of the next piece, which thus starts where a drawn line of the
// whole text starts. The engine breaks a line from the text after the line's start alone (and
// the pieces never cut a line holding right-to-left text, whose order depends on what comes
// before), so every drawn line of a piece but its last is the whole text's, and pieces settled one
// after the other from the first draw the text exactly as one piece would. A piece is settled
// before the view comes near it; until its start is settled it draws transparent.

import { type TextPiece, textPieces } from "./textPieces";

// How far beyond the scrolling box's view, in its heights, pieces are settled ahead of being seen.
const AHEAD = "200% 0px";
// The longest run of settling before the page's other work has its turn, in milliseconds.
const SLICE_MS = 20;

export function drawPieces(host: HTMLElement, text: string, lineHeight: number): () => void {
  let stop = draw(host, text, lineHeight);
  // Drawn lines move with the width and the fonts: settled anew from the first piece then. The
  // width is first read where the engine tells it (asked for at once, it would lay out the pieces
  // in view before the detail is scrolled to its top).
  let width = -1;
  const redraw = () => {
    stop();
    stop = draw(host, text, lineHeight);
  };
  const resized = new ResizeObserver(() => {
    const now = host.clientWidth;
    if (width >= 0 && now !== width) redraw();
    width = now;
  });
  resized.observe(host);
  document.fonts.addEventListener("loadingdone", redraw);
  return () => {
    resized.disconnect();
    document.fonts.removeEventListener("loadingdone", redraw);
    stop();
  };
}

function draw(host: HTMLElement, text: string, lineHeight: number): () => void {
  const pieces = textPieces(text);
  const blocks = pieces.map((piece, i) => pieceBlock(piece, lineHeight, i > 0 && pieces[i - 1].endsInLine));
  host.replaceChildren(...blocks);
  // Pieces before `next` are settled: their ends are where the whole text's drawn lines end. Those
  // up to `wanted` are settled in slices of time, so that a jump to the end of a long line keeps
  // the page answering while the pieces before it are laid out one by one.
  let next = 0;
  let wanted = -1;
  let later = 0;
  const settle = () => {
    later = 0;
    const until = performance.now() + SLICE_MS;
    for (; next <= wanted && next < blocks.length; next++) {
      if (!pieces[next].endsInLine) continue;
      if (performance.now() > until) {
        later = window.setTimeout(settle, 0);
        return;
      }
      settleEnd(blocks[next], blocks[next + 1], lineHeight);
      blocks[next + 1].style.color = "";
    }
  };
  const settleUpTo = (last: number) => {
    wanted = Math.max(wanted, last);
    if (!later) settle();
  };
  const near = new IntersectionObserver(
    (entries) => {
      let last = -1;
      for (const entry of entries) if (entry.isIntersecting) last = Math.max(last, blocks.indexOf(entry.target as HTMLElement));
      settleUpTo(last);
    },
    { root: scrollingBox(host), rootMargin: AHEAD },
  );
  for (const block of blocks) near.observe(block);
  return () => {
    near.disconnect();
    clearTimeout(later);
    host.replaceChildren();
  };
}

function pieceBlock(piece: TextPiece, lineHeight: number, unsettled: boolean): HTMLElement {
  const block = document.createElement("span");
  block.textContent = piece.text;
  block.style.cssText =
    "display: inline-block; width: 100%; vertical-align: top; content-visibility: auto; " +
    `contain-intrinsic-block-size: auto ${Math.round(piece.estimatedLines * lineHeight)}px`;
  if (unsettled) block.style.color = "transparent";
  return block;
}

// Moves the text of `block`'s last drawn line to the start of `following`. A line that ends at a
// soft hyphen moves as well: the hyphen shows only where the line breaks, not at a block's end.
function settleEnd(block: HTMLElement, following: HTMLElement, lineHeight: number) {
  const from = block.firstChild as Text | null;
  const to = following.firstChild as Text | null;
  if (!from || !to) return;
  // A piece that the engine skips has no lines to measure: drawn for as long as it is measured.
  const skipped = charTop(from, from.length - 1) === null;
  if (skipped) block.style.contentVisibility = "visible";
  let start = from.length;
  while (start > 0) {
    const lineStart = lastLineStart(from, start, lineHeight);
    if (lineStart < 0) break;
    start = lineStart;
    if (from.data.charCodeAt(start - 1) !== 0xad) break;
  }
  if (skipped) block.style.contentVisibility = "auto";
  if (start >= from.length) return;
  to.insertData(0, from.data.slice(start));
  from.deleteData(start, from.length - start);
  // An empty block would still take a line of its own.
  if (start === 0) block.style.display = "none";
}

// Where the drawn line that holds the character before `end` starts in `node`, or -1 when the
// node is not laid out. Found by halving: the characters before that line are drawn above it.
function lastLineStart(node: Text, end: number, lineHeight: number): number {
  const last = charTop(node, end - 1);
  if (last === null) return -1;
  const above = (i: number) => {
    const top = charTop(node, i);
    return top !== null && top < last - lineHeight / 2;
  };
  let low = 0; // the line starts at `low` or after it
  let high = end - 1; // the character at `high` is on the line
  while (low < high) {
    const middle = (low + high) >> 1;
    if (above(middle)) low = middle + 1;
    else high = middle;
  }
  return graphemeStart(node.data, low);
}

const range = () => document.createRange();

function charTop(node: Text, i: number): number | null {
  const r = range();
  const surrogate = i > 0 && isLowSurrogate(node.data.charCodeAt(i));
  r.setStart(node, surrogate ? i - 1 : i);
  r.setEnd(node, Math.min(node.length, i + 1));
  // Where the range touches the end of the line before, some engines add an empty box there.
  let widest: DOMRect | null = null;
  for (const rect of r.getClientRects()) if (!widest || rect.width >= widest.width) widest = rect;
  return widest ? widest.top : null;
}

function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

const graphemes = new Intl.Segmenter(undefined, { granularity: "grapheme" });

// The start of the character as the user sees it (a letter with its marks, a flag) that holds
// the code unit at `i`; the engine never breaks a line inside one.
function graphemeStart(text: string, i: number): number {
  const from = Math.max(0, i - 64);
  let start = from;
  for (const { index } of graphemes.segment(text.slice(from, i + 1))) {
    if (from + index > i) break;
    start = from + index;
  }
  return start;
}

function scrollingBox(el: HTMLElement): HTMLElement | null {
  for (let at = el.parentElement; at; at = at.parentElement) {
    const { overflowY } = getComputedStyle(at);
    if (overflowY === "auto" || overflowY === "scroll") return at;
  }
  return null;
}
