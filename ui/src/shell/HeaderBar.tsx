import { CloseIcon, IconButton, PauseCircleIcon } from "../components";
import { api } from "../lib/api";
import { modLabel } from "../lib/keys";
import { viewTabs, type View } from "./viewTabs";

const noop = () => {};

// The title bar of the frameless window. Presses on the header itself, the logo group and the
// spacer move the window; the tabs and buttons are left out of the drag regions.
export function HeaderBar({ view, onView, paused }: { view: View; onView: (v: View) => void; paused: boolean }) {
  return (
    <header
      data-vellorin-drag-region="true"
      class="h-12 shrink-0 flex items-center gap-3 px-3 border-b border-line bg-surface"
    >
      <div data-vellorin-drag-region="true" class="flex items-center gap-2 pr-2">
        <img src="/logo.png" alt="" draggable={false} class="size-[22px] pointer-events-none" />
        <span class="pointer-events-none text-[13.5px] font-semibold tracking-tight">Vellorin</span>
      </div>
      <nav class="flex items-center gap-0.5">
        {viewTabs.map((tab, i) => (
          <button
            type="button"
            key={tab.view}
            title={`${tab.label} (${modLabel}+${i + 1})`}
            onClick={() => onView(tab.view)}
            class={`h-7 px-2.5 rounded-lg flex items-center gap-1.5 text-[12.5px] font-medium transition-colors ${
              tab.view === view ? "bg-surface-2 text-fg" : "text-muted hover:text-fg"
            }`}
          >
            <tab.icon size={14} strokeWidth={1.75} />
            {tab.label}
          </button>
        ))}
      </nav>
      <div data-vellorin-drag-region="true" class="flex-1 self-stretch" />
      {paused && (
        <button
          type="button"
          title="Capture is paused — click to resume"
          onClick={() => api.setPaused(false).catch(noop)}
          class="h-6 px-2 rounded-full flex items-center gap-1 text-[11px] font-semibold bg-amber-500/12 text-amber-600 dark:text-amber-400"
        >
          <PauseCircleIcon size={12} strokeWidth={2} />
          Paused
        </button>
      )}
      <IconButton label="Close (Esc)" onClick={() => api.hideWindow().catch(noop)}>
        <CloseIcon size={16} strokeWidth={1.75} />
      </IconButton>
    </header>
  );
}
