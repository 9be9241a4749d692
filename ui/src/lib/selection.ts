// The History list's selection is a position, not a clip.
import type { ClipFilter } from "./types";

export function moveDown(index: number, count: number): number {
  return Math.max(0, Math.min(index + 1, count - 1));
}

export function moveUp(index: number): number {
  return Math.max(index - 1, 0);
}

// An empty reply keeps the position, so the same row comes back selected with the rows.
export function indexAfterReply(index: number, count: number): number {
  return count > 0 && index >= count ? count - 1 : index;
}

export const filterOptions: { value: ClipFilter; label: string }[] = [
  { value: "all", label: "All" },
  { value: "pinned", label: "Pinned" },
  { value: "text", label: "Text" },
  { value: "link", label: "Links" },
  { value: "code", label: "Code" },
  { value: "color", label: "Colors" },
  { value: "image", label: "Images" },
];

export function cycleFilter(filter: ClipFilter, step: 1 | -1): ClipFilter {
  const n = filterOptions.length;
  const at = filterOptions.findIndex((o) => o.value === filter);
  return filterOptions[(at + step + n) % n].value;
}
