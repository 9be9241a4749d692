// Tells the pointer's own movements from the moves that the engine reports when the page moves
// under a still pointer (after a scroll, or when new rows are laid out): those come at the place
// on the screen where the last one was. Every move over the document is followed, before any
// element sees it. The first move after `forget` only tells where the pointer is: the pointer
// entering a window that was shown under it is no movement.
export type PointerMoves = {
  // Follows the moves over `doc` until the returned function is called.
  follow(doc: Document): () => void;
  // Whether the move being dispatched is a movement of the pointer.
  moved(e: MouseEvent): boolean;
  forget(): void;
};

export function pointerMoves(): PointerMoves {
  let last: { x: number; y: number } | null = null;
  let seen: { event: MouseEvent; moved: boolean } | null = null;
  const note = (event: MouseEvent) => {
    const moved = last !== null && (last.x !== event.screenX || last.y !== event.screenY);
    last = { x: event.screenX, y: event.screenY };
    seen = { event, moved };
  };
  return {
    follow(doc) {
      doc.addEventListener("mousemove", note, true);
      return () => doc.removeEventListener("mousemove", note, true);
    },
    moved: (e) => seen?.event === e && seen.moved,
    forget() {
      last = null;
    },
  };
}
