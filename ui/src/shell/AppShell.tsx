import { useEffect, useState } from "preact/hooks";
import { api } from "../lib/api";
import { deferRelease, events } from "../lib/events";
import { bindKeydown, isModKey } from "../lib/keys";
import type { Settings } from "../lib/types";
import { HistoryView } from "../views/HistoryView";
import { SettingsView } from "../views/SettingsView";
import { SnippetsView } from "../views/SnippetsView";
import { HeaderBar } from "./HeaderBar";
import { applyTheme } from "./theme";
import { viewTabs, type View } from "./viewTabs";

const noop = () => {};

export function AppShell() {
  const [view, setView] = useState<View>("history");
  const [settings, setSettings] = useState<Settings | null>(null);
  const [paused, setPaused] = useState(false);

  applyTheme(settings?.theme);

  useEffect(() => {
    api.getSettings().then(setSettings, noop);
    api.getPaused().then(setPaused, noop);
    const releasePaused = deferRelease(events.onPausedChanged(setPaused));
    const releaseShown = deferRelease(events.onWindowShown(() => setView("history")));
    return () => {
      releasePaused();
      releaseShown();
    };
  }, []);

  bindKeydown((e) => {
    if (isModKey(e) && (e.key === "1" || e.key === "2" || e.key === "3")) {
      setView(viewTabs[Number(e.key) - 1].view);
      return true;
    }
    if (e.key === "Escape") {
      api.hideWindow().catch(noop);
      return true;
    }
    return false;
  }, true);

  // Shown at once, then replaced by what was stored (the back end clamps the history limit).
  const changeSettings = (next: Settings) => {
    setSettings(next);
    api.saveSettings(next).then(setSettings, noop);
  };

  if (!settings) return <div class="h-full bg-bg" />;
  return (
    <div class="h-full flex flex-col">
      <HeaderBar view={view} onView={setView} paused={paused} />
      <main class="flex-1 min-h-0">
        {view === "history" && <HistoryView settings={settings} />}
        {view === "snippets" && <SnippetsView settings={settings} />}
        {view === "settings" && <SettingsView settings={settings} onChange={changeSettings} paused={paused} />}
      </main>
    </div>
  );
}
