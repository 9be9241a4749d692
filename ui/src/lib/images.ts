// One request per clip picture for the whole page: the window is only hidden, never unloaded,
// so a picture once fetched is shown again from here. A failed request leaves the cache so that
// the next display asks again.
import { api } from "./api";

const cache = new Map<number, Promise<string>>();

export function loadClipImage(id: number): Promise<string> {
  const known = cache.get(id);
  if (known) return known;
  const request = api
    .getClipImage(id)
    .then((bytes) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: "image/png" })));
  cache.set(id, request);
  request.catch(() => {
    if (cache.get(id) === request) cache.delete(id);
  });
  return request;
}
