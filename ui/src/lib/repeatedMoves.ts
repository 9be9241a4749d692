// The moves that a held key's repeats ask for, applied together a few times a second. A key
// repeats faster than a loaded machine draws the page: drawn one by one, each repeat's render and
// frame queue up, and the key events behind them, and go on long after the key is let go. A press
// that is no repeat moves at once, and so do the repeats waiting with it.
export type RepeatedMoves = {
  // Asks for one move (+1 or -1); `repeat` is the key event's own flag.
  move(step: 1 | -1, repeat: boolean): void;
  // Applies the moves not applied yet, as the key is let go.
  flush(): void;
  // Drops them.
  cancel(): void;
};

// How often a held key's moves are drawn: a frame of a move costs the page's process and the
// program some 20 ms of processor together, so at this pace they stay well ahead of the key.
export const REPEAT_APPLY_MS = 80;

// `apply` gets the steps of the moves asked for since its last call, in order.
export function repeatedMoves(apply: (steps: (1 | -1)[]) => void, every = REPEAT_APPLY_MS): RepeatedMoves {
  let pending: (1 | -1)[] = [];
  let timer: ReturnType<typeof setTimeout> | undefined;
  const flush = () => {
    clearTimeout(timer);
    timer = undefined;
    const steps = pending;
    pending = [];
    if (steps.length) apply(steps);
  };
  return {
    move(step, repeat) {
      pending.push(step);
      if (!repeat) flush();
      else if (timer === undefined) timer = setTimeout(flush, every);
    },
    flush,
    cancel() {
      clearTimeout(timer);
      timer = undefined;
      pending = [];
    },
  };
}
