// A long text cut into pieces that the detail draws one inline block each, so that the engine lays
// out only the pieces in view (content-visibility) instead of megabytes at every selection.

export const PIECE_LENGTH = 16384;
// The first piece is shorter: it is the one laid out at the selection, twice where it ends inside
// a line (piecedText.ts), and a quarter of a piece still fills the detail's view several times.
const FIRST_PIECE_LENGTH = PIECE_LENGTH / 4;

// `endsInLine`: the piece ends inside a line of the text (no line break there) and another piece
// follows, so where it ends is only a first guess, settled once the piece has been laid out
// (piecedText.ts).
export type TextPiece = { text: string; estimatedLines: number; endsInLine: boolean };

// Cuts after the last line break within each stretch of `size` code units (the first stretch at
// most a quarter of a piece) where there is one, else at the stretch's end, never between the two
// halves of a surrogate pair. A line that holds right-to-left text or direction controls is never
// cut inside: the order of its characters depends on the characters before them in the line, so
// no piece could start within it. Joined, the pieces give the text back unchanged.
export function textPieces(text: string, size: number = PIECE_LENGTH, lineLength: number = 72): TextPiece[] {
  const pieces: TextPiece[] = [];
  let start = 0;
  // The line that the last cut inside a line fell in: where it ends, and whether it may be cut.
  let lineEndsAt = -1;
  let lineCuttable = false;
  while (start < text.length) {
    let end = Math.min(start + (start === 0 ? Math.min(size, FIRST_PIECE_LENGTH) : size), text.length);
    let endsInLine = false;
    if (end < text.length) {
      // Searched within the stretch only: from its end the search would run back through every
      // earlier piece of a text without line breaks.
      const lastBreak = text.slice(start, end).lastIndexOf("\n");
      if (lastBreak >= 0) end = start + lastBreak + 1;
      else {
        // A stretch without a line break lies in one line; past the last one, `start` is its start.
        if (start > lineEndsAt) {
          lineEndsAt = lineEnd(text, start);
          lineCuttable = !holdsRightToLeft(text, start, lineEndsAt);
        }
        if (!lineCuttable) end = Math.min(lineEndsAt + 1, text.length);
        else {
          if (isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
          endsInLine = true;
        }
      }
    }
    const piece = text.slice(start, end);
    pieces.push({ text: piece, estimatedLines: estimateLines(piece, lineLength), endsInLine });
    start = end;
  }
  return pieces;
}

// Whether `text` from `from` up to `to` holds a strong right-to-left letter (Hebrew, Arabic and
// their neighbours, their presentation forms, the right-to-left scripts beyond the first plane by
// their high surrogates), an Arabic digit or a direction control. A loop rather than a regular
// expression, which would keep its last input (and through it a text of megabytes) alive.
function holdsRightToLeft(text: string, from: number, to: number): boolean {
  for (let i = from; i < to; i++) {
    const u = text.charCodeAt(i);
    if (u < 0x0590) continue;
    if (u <= 0x08ff || u === 0x200f || (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069)) return true;
    if ((u >= 0xd802 && u <= 0xd803) || (u >= 0xd83a && u <= 0xd83b)) return true;
    if ((u >= 0xfb1d && u <= 0xfdff) || (u >= 0xfe70 && u <= 0xfefe)) return true;
  }
  return false;
}

// The position of the line break that ends the line holding `from`, or the text's length.
function lineEnd(text: string, from: number): number {
  const next = text.indexOf("\n", from);
  return next < 0 ? text.length : next;
}

function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

function estimateLines(piece: string, lineLength: number): number {
  let lines = 0;
  let from = 0;
  while (from <= piece.length) {
    const next = piece.indexOf("\n", from);
    const end = next < 0 ? piece.length : next;
    lines += Math.max(1, Math.ceil((end - from) / lineLength));
    if (next < 0) break;
    from = next + 1;
  }
  return lines;
}
