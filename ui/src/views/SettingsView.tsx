import { useState } from "preact/hooks";
import { Button, Kbd, SegmentedControl, Switch } from "../components";
import { api } from "../lib/api";
import { modLabel } from "../lib/keys";
import type { Settings } from "../lib/types";
import { SettingsRow, SettingsSection } from "./SettingsLayout";

const noop = () => {};

export const historyLimitOptions = [100, 250, 500, 1000, 5000];

const grouping = new Intl.NumberFormat("en");
export const historyLimitLabel = (n: number) => `${grouping.format(n)} items`;

const themeOptions = [
  { value: "system", label: "System" },
  { value: "light", label: "Light" },
  { value: "dark", label: "Dark" },
];

export function SettingsView({
  settings,
  onChange,
  paused,
}: {
  settings: Settings;
  onChange: (settings: Settings) => void;
  paused: boolean;
}) {
  const [confirming, setConfirming] = useState(false);

  // Every change carries the whole record as shown, so quick changes build on each other.
  const set = <K extends keyof Settings>(key: K, value: Settings[K]) => onChange({ ...settings, [key]: value });

  // A stored limit that is not on offer shows the first entry; the list only sends a real pick.
  const limit = historyLimitOptions.includes(settings.historyLimit) ? settings.historyLimit : historyLimitOptions[0];

  const clear = () => api.clearHistory().then(() => setConfirming(false), noop);

  return (
    <div class="h-full overflow-y-auto overflow-x-hidden">
      <div class="max-w-[36rem] mx-auto p-6 flex flex-col gap-5">
        <SettingsSection title="General">
          <SettingsRow label="Open Vellorin" hint="Global shortcut, works from any app.">
            <div class="flex gap-1">
              <Kbd>{modLabel}</Kbd>
              <Kbd>Shift</Kbd>
              <Kbd>V</Kbd>
            </div>
          </SettingsRow>
          <SettingsRow label="Paste on select" hint="Enter pastes into the previous app. When off, it only copies.">
            <Switch label="Paste on select" checked={settings.pasteOnSelect} onChange={(on) => set("pasteOnSelect", on)} />
          </SettingsRow>
          <SettingsRow label="Launch at login" hint="Start Vellorin quietly in the tray.">
            <Switch label="Launch at login" checked={settings.launchAtLogin} onChange={(on) => set("launchAtLogin", on)} />
          </SettingsRow>
          <SettingsRow label="Appearance">
            <SegmentedControl value={settings.theme} options={themeOptions} onChange={(theme) => set("theme", theme)} />
          </SettingsRow>
        </SettingsSection>

        <SettingsSection title="History">
          <SettingsRow label="Capture clipboard" hint="Pause when copying sensitive data.">
            {/* Moves only when the back end reports the new state. */}
            <Switch label="Capture clipboard" checked={!paused} onChange={(on) => api.setPaused(!on).catch(noop)} />
          </SettingsRow>
          <SettingsRow label="Capture images">
            <Switch label="Capture images" checked={settings.captureImages} onChange={(on) => set("captureImages", on)} />
          </SettingsRow>
          <SettingsRow label="Keep the last" hint="Pinned items are never removed.">
            <span class="select-box">
              <select
                value={String(limit)}
                onChange={(e) => {
                  const picked = Number(e.currentTarget.value);
                  if (picked !== limit) set("historyLimit", picked);
                }}
                class="h-8 pl-2 pr-7 rounded-[10px] border border-line focus:border-brand-500 bg-surface text-[12.5px] outline-none"
              >
                {historyLimitOptions.map((n) => (
                  <option key={n} value={String(n)}>
                    {historyLimitLabel(n)}
                  </option>
                ))}
              </select>
            </span>
          </SettingsRow>
          <SettingsRow label="Clear history" hint="Deletes everything except pinned items.">
            {confirming ? (
              <div class="flex gap-1">
                <Button onClick={() => setConfirming(false)}>Cancel</Button>
                <Button variant="danger" className="bg-danger/10" onClick={clear}>
                  Yes, clear
                </Button>
              </div>
            ) : (
              <Button variant="danger" onClick={() => setConfirming(true)}>
                Clear…
              </Button>
            )}
          </SettingsRow>
        </SettingsSection>

        <SettingsSection title="About">
          <SettingsRow label="Vellorin 0.1.0" hint="Everything stays on this computer. No account, no tracking.">
            <Button onClick={() => api.quit().catch(noop)}>Quit Vellorin</Button>
          </SettingsRow>
        </SettingsSection>
      </div>
    </div>
  );
}
