import { useEffect, useState } from "preact/hooks";
import { api } from "../lib/api";
import type { Settings } from "../lib/types";

export function AppShell() {
  const [settings, setSettings] = useState<Settings | null>(null);
  const [, setPaused] = useState(false);
  useEffect(() => {
    api.getSettings().then(setSettings, () => {});
    api.getPaused().then(setPaused, () => {});
  }, []);
  if (!settings) return <div class="h-full bg-bg" />;
  return <div class="h-full flex flex-col">Vellorin</div>;
}
