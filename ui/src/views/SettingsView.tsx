import { EmptyState, SlidersIcon } from "../components";
import type { Settings } from "../lib/types";

export function SettingsView(_props: { settings: Settings; onChange: (settings: Settings) => void; paused: boolean }) {
  return <EmptyState icon={<SlidersIcon size={20} />} title="Settings" />;
}
