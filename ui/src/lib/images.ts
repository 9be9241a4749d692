// One request per clip picture while the picture is kept: the window is only hidden, never
// unloaded, so a picture once fetched is shown again from here. A failed request leaves the cache
// so that the next display asks again.
//
// The page lives as long as the program, for weeks, and each picture is a whole PNG: the pictures
// on display are all kept, and of the others only the most recently used, up to KEPT_BYTES of PNG
// in all. A picture let go has its object URL revoked; displays hold theirs (holdClipImage), so
// none loses the picture it shows.
import { api } from "./api";

export const KEPT_BYTES = 4 << 20;

interface Entry {
  request: Promise<string>;
  url?: string; // once the request is fulfilled
  bytes: number;
  holds: number;
}

// In the order of last use, least recent first.
const cache = new Map<number, Entry>();

function touch(id: number, entry: Entry) {
  cache.delete(id);
  cache.set(id, entry);
}

// Lets go of the least recently used pictures that nothing displays until the rest fit; `spared`
// (a picture just come, not yet handed to its caller) stays.
function trim(spared?: Entry) {
  let kept = 0;
  for (const entry of cache.values()) if (entry.url && !entry.holds) kept += entry.bytes;
  for (const [id, entry] of cache) {
    if (kept <= KEPT_BYTES) return;
    if (!entry.url || entry.holds || entry === spared) continue;
    cache.delete(id);
    URL.revokeObjectURL(entry.url);
    kept -= entry.bytes;
  }
}

export function loadClipImage(id: number): Promise<string> {
  const known = cache.get(id);
  if (known) {
    touch(id, known);
    return known.request;
  }
  const entry: Entry = { request: undefined as unknown as Promise<string>, bytes: 0, holds: 0 };
  entry.request = api.getClipImage(id).then((bytes) => {
    const blob = new Blob([bytes as BlobPart], { type: "image/png" });
    const url = URL.createObjectURL(blob);
    entry.url = url;
    entry.bytes = blob.size;
    trim(entry);
    return url;
  });
  cache.set(id, entry);
  entry.request.catch(() => {
    if (cache.get(id) === entry) cache.delete(id);
  });
  return entry.request;
}

// Keeps the picture of `id`, once it is loaded, until the returned release is called: for as long
// as something displays it or is about to.
export function holdClipImage(id: number): () => void {
  const entry = cache.get(id);
  if (!entry) return () => {};
  entry.holds++;
  let held = true;
  return () => {
    if (!held) return;
    held = false;
    entry.holds--;
    if (cache.get(id) === entry) trim();
  };
}
