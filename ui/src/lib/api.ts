// One wrapper per back-end command. Callers never spell a command name themselves, and no
// wrapper catches a failure: the caller decides what a failed reply means for its view.
import { invoke } from "./host";
import type { Clip, ClipFilter, Settings, Snippet, SnippetInput } from "./types";

export const api = {
  listClips: (query: string, filter: ClipFilter, limit = 200) =>
    invoke<Clip[]>("list_clips", { query, filter, limit }),
  getClip: (id: number) => invoke<Clip>("get_clip", { id }),
  getClipImage: (id: number) => invoke<Uint8Array>("get_clip_image", { id }),
  useClip: (id: number, paste: boolean) => invoke<void>("use_clip", { id, paste }),
  togglePin: (id: number) => invoke<boolean>("toggle_pin", { id }),
  deleteClip: (id: number) => invoke<void>("delete_clip", { id }),
  clearHistory: () => invoke<void>("clear_history"),
  listSnippets: (query: string) => invoke<Snippet[]>("list_snippets", { query }),
  saveSnippet: (input: SnippetInput) => invoke<Snippet>("save_snippet", { input }),
  deleteSnippet: (id: number) => invoke<void>("delete_snippet", { id }),
  useSnippet: (id: number, paste: boolean) => invoke<void>("use_snippet", { id, paste }),
  getSettings: () => invoke<Settings>("get_settings"),
  saveSettings: (settings: Settings) => invoke<Settings>("save_settings", { settings }),
  getPaused: () => invoke<boolean>("get_paused"),
  setPaused: (paused: boolean) => invoke<void>("set_paused", { paused }),
  hideWindow: () => invoke<void>("hide_window"),
  quit: () => invoke<void>("quit_app"),
};

// Opens a link with the system's default handler for its scheme.
export function openUrl(url: string): Promise<unknown> {
  return invoke("host:opener.open_url", { url });
}
