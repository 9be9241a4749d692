import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { HostEvent } from "../../src/lib/host";

// A host whose listen and get_clip_image replies the test settles by hand.
function installHost() {
  const handlers = new Map<number, (e: HostEvent) => void>();
  const confirmations: (() => void)[] = [];
  const images: { id: number; resolve: (b: Uint8Array) => void; reject: (e: string) => void }[] = [];
  let next = 1;
  const host = {
    invoke: vi.fn((command: string, args: Record<string, unknown> = {}) => {
      if (command !== "get_clip_image") return Promise.resolve(null);
      return new Promise((resolve, reject) => images.push({ id: args.id as number, resolve, reject }));
    }),
    listen: vi.fn((_event: string, handler: (e: HostEvent) => void) => {
      const id = next++;
      return new Promise<number>((resolve) =>
        confirmations.push(() => {
          handlers.set(id, handler);
          resolve(id);
        }),
      );
    }),
    unlisten: vi.fn((_event: string, id: number) => {
      handlers.delete(id);
      return Promise.resolve();
    }),
  };
  (globalThis as any).window = { __VELLORIN_HOST__: host };
  const send = (payload: unknown) => [...handlers].forEach(([id, h]) => h({ event: "e", id, payload }));
  return { host, confirmations, images, send };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => vi.resetModules());
afterEach(() => delete (globalThis as any).window);

describe("events", () => {
  it("hands onPausedChanged the bare payload", async () => {
    const { confirmations, send } = installHost();
    const { events } = await import("../../src/lib/events");
    const seen: unknown[] = [];
    events.onPausedChanged((p) => seen.push(p));
    confirmations.shift()!();
    await flush();
    send(true);
    send(false);
    expect(seen).toEqual([true, false]);
  });

  it("releases a subscription cleaned up before the host confirmed it", async () => {
    const { host, confirmations, send } = installHost();
    const { events, deferRelease } = await import("../../src/lib/events");
    const seen: unknown[] = [];
    const cleanUp = deferRelease(events.onClipsChanged((e) => seen.push(e)));
    cleanUp();
    confirmations.shift()!();
    await flush();
    expect(host.unlisten).toHaveBeenCalledWith("clips://changed", 1);
    send("late");
    expect(seen).toEqual([]);
  });

  it("ignores a refused subscription and a failed release", async () => {
    const { host } = installHost();
    host.listen.mockImplementationOnce(() => Promise.reject("Command host:event.listen not allowed by ACL"));
    const { events, deferRelease } = await import("../../src/lib/events");
    deferRelease(events.onWindowShown(() => {}))();
    await flush();
    expect(host.unlisten).not.toHaveBeenCalled();
  });
});

describe("loadClipImage", () => {
  it("shares one request per id, forgets a failure and keeps a success", async () => {
    const { host, images } = installHost();
    const { loadClipImage } = await import("../../src/lib/images");
    const a = loadClipImage(7);
    const b = loadClipImage(7);
    expect(a).toBe(b);
    expect(images).toHaveLength(1);

    images.shift()!.reject("Clip has no image");
    await expect(a).rejects.toBe("Clip has no image");
    await flush();

    const retry = loadClipImage(7);
    expect(images).toHaveLength(1); // asked again after the failure
    images.shift()!.resolve(new Uint8Array([137, 80, 78, 71]));
    const url = await retry;
    expect(url).toMatch(/^blob:/);
    expect(await loadClipImage(7)).toBe(url);
    expect(host.invoke.mock.calls.filter(([c]) => c === "get_clip_image")).toHaveLength(2);
  });

  it("keeps the pictures held, and of the others the most recently used up to the bound", async () => {
    const { host, images } = installHost();
    const { loadClipImage, holdClipImage, KEPT_BYTES } = await import("../../src/lib/images");
    const revoked = vi.spyOn(URL, "revokeObjectURL");
    const fetched = async (id: number) => {
      const request = loadClipImage(id);
      images.pop()!.resolve(new Uint8Array(KEPT_BYTES / 2 - 1)); // two fit in the bound, not three
      return request;
    };
    const shown = await fetched(1);
    const releaseShown = holdClipImage(1);
    const second = await fetched(2);
    const third = await fetched(3);
    expect(revoked).not.toHaveBeenCalled();
    await loadClipImage(2); // used again: the third is now the least recent
    const fourth = await fetched(4);
    expect(revoked.mock.calls).toEqual([[third]]); // not the held one, though the oldest
    releaseShown();
    releaseShown(); // a release counts once
    expect(revoked.mock.calls).toEqual([[third], [shown]]);
    expect(await loadClipImage(2)).toBe(second);
    expect(await loadClipImage(4)).toBe(fourth);
    loadClipImage(3);
    expect(images.map((i) => i.id)).toEqual([3]); // a picture let go is asked for again
    expect(host.invoke.mock.calls.filter(([c]) => c === "get_clip_image")).toHaveLength(5);
    revoked.mockRestore();
  });
});
