import { afterEach, describe, expect, it, vi } from "vitest";
import { api, openUrl } from "../../src/lib/api";

function fakeHost() {
  const invoke = vi.fn((_command: string, _args?: Record<string, unknown>) => Promise.resolve(null));
  (globalThis as any).window = { __VELLORIN_HOST__: { invoke, listen: vi.fn(), unlisten: vi.fn() } };
  return invoke;
}

afterEach(() => delete (globalThis as any).window);

describe("api", () => {
  it("sends each command with its exact argument object", async () => {
    const invoke = fakeHost();
    const input = { id: 4, title: "t", keyword: null, content: "c", useCount: 2 };
    const settings = { historyLimit: 50, launchAtLogin: false, theme: "dark", pasteOnSelect: true, captureImages: false };
    const cases: [Promise<unknown>, string, Record<string, unknown>][] = [
      [api.listClips("  ab ", "code"), "list_clips", { query: "  ab ", filter: "code", limit: 200 }],
      [api.getClipImage(7), "get_clip_image", { id: 7 }],
      [api.useClip(7, false), "use_clip", { id: 7, paste: false }],
      [api.togglePin(7), "toggle_pin", { id: 7 }],
      [api.deleteClip(7), "delete_clip", { id: 7 }],
      [api.clearHistory(), "clear_history", {}],
      [api.listSnippets("x"), "list_snippets", { query: "x" }],
      [api.saveSnippet(input), "save_snippet", { input }],
      [api.deleteSnippet(3), "delete_snippet", { id: 3 }],
      [api.useSnippet(3, true), "use_snippet", { id: 3, paste: true }],
      [api.getSettings(), "get_settings", {}],
      [api.saveSettings(settings), "save_settings", { settings }],
      [api.getPaused(), "get_paused", {}],
      [api.setPaused(true), "set_paused", { paused: true }],
      [api.hideWindow(), "hide_window", {}],
      [api.quit(), "quit_app", {}],
      [openUrl("https://a.example/"), "host:opener.open_url", { url: "https://a.example/" }],
    ];
    await Promise.all(cases.map((c) => c[0]));
    expect(invoke.mock.calls).toEqual(cases.map(([, command, args]) => [command, args]));
  });

  it("passes a failure through as the host's error text", async () => {
    fakeHost().mockImplementationOnce(() => Promise.reject("Clip not found"));
    await expect(api.deleteClip(1)).rejects.toBe("Clip not found");
  });

  it("rejects instead of throwing when no host is present", async () => {
    (globalThis as any).window = {};
    await expect(api.getSettings()).rejects.toBeTruthy();
  });
});
