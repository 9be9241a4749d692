// A long text cut into pieces that the detail draws one block each, so that the engine lays out
// only the pieces in view (content-visibility) instead of megabytes at every selection.

export const PIECE_LENGTH = 16384;

export type TextPiece = { text: string; estimatedLines: number };

// Cuts after the last line break within each stretch of `size` code units where there is one,
// else at `size` itself, never between the two halves of a surrogate pair. Joined, the pieces
// give the text back unchanged.
export function textPieces(text: string, size: number = PIECE_LENGTH, lineLength: number = 72): TextPiece[] {
  const pieces: TextPiece[] = [];
  let start = 0;
  while (start < text.length) {
    let end = Math.min(start + size, text.length);
    let piece = text.slice(start, end);
    if (end < text.length) {
      // Searched within the stretch only: from its end the search would run back through every
      // earlier piece of a text without line breaks.
      const lastBreak = piece.lastIndexOf("\n");
      if (lastBreak >= 0) end = start + lastBreak + 1;
      else if (isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
      piece = text.slice(start, end);
    }
    pieces.push({ text: piece, estimatedLines: estimateLines(piece, lineLength) });
    start = end;
  }
  return pieces;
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
