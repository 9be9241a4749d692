import { ClockIcon, SlidersIcon, SparklesIcon, type Icon } from "../components";

export type View = "history" | "snippets" | "settings";

// Header order; a tab's position is also the digit of its key.
export const viewTabs: { view: View; label: string; icon: Icon }[] = [
  { view: "history", label: "History", icon: ClockIcon },
  { view: "snippets", label: "Snippets", icon: SparklesIcon },
  { view: "settings", label: "Settings", icon: SlidersIcon },
];
