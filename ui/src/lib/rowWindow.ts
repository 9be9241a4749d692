// The History list makes only the rows in and near its view: 200 rows of which a dozen show
// would otherwise cost the engine a layout of all of them at every keystroke.

// A row's height in pixels (the rows' `h-11`).
export const ROW_HEIGHT = 44;
// Rows made beyond each edge of the view, so that a scroll or a key press rarely shows a gap.
export const OVERSCAN = 10;
// Rows made before the list's box has been measured: more than any window shows.
const UNMEASURED_ROWS = 30;

// The rows that the view shows, wholly or in part, from `from` up to but not including `to`; none
// before the list's box has been measured.
export type RowsInView = { from: number; to: number };

export function rowsInView(top: number, height: number): RowsInView {
  if (height <= 0) return { from: 0, to: 0 };
  return { from: Math.floor(top / ROW_HEIGHT), to: Math.ceil((top + height) / ROW_HEIGHT) };
}

// The rows to make, from `first` up to but not including `last`.
export function rowWindow(count: number, { from, to }: RowsInView): { first: number; last: number } {
  if (to <= from) return { first: 0, last: Math.min(count, UNMEASURED_ROWS) };
  const first = Math.max(0, from - OVERSCAN);
  const last = Math.min(count, to + OVERSCAN);
  return { first: Math.min(first, last), last };
}

// The scroll position that shows row `index` whole with the least movement from `top` (the
// "nearest" of scrolling into view); in a view lower than a row, its top.
export function scrollTopShowing(index: number, top: number, height: number): number {
  const rowTop = index * ROW_HEIGHT;
  if (rowTop < top || height < ROW_HEIGHT) return rowTop;
  if (rowTop + ROW_HEIGHT > top + height) return Math.max(0, rowTop + ROW_HEIGHT - height);
  return top;
}
