// The shared components and formatting functions the views are built from.
export { Kbd, Button, IconButton, Switch, SegmentedControl, EmptyState } from "./controls";
export type { ButtonVariant, SegmentOption } from "./controls";
export { kindMeta, KindBadge, ImageThumb } from "./clips";
export * from "./icons";
export { loadClipImage } from "../lib/images";
export { formatRelativeTime, formatDateTime, countWords } from "../lib/format";
