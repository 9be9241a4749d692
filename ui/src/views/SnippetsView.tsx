import { EmptyState, SparklesIcon } from "../components";
import type { Settings } from "../lib/types";

export function SnippetsView(_props: { settings: Settings }) {
  return <EmptyState icon={<SparklesIcon size={20} />} title="Snippets" />;
}
