// The three back-end events. A subscription settles, once the host has registered it, to a
// release function; `deferRelease` turns that into a plain effect clean-up.
import { host, type HostEvent } from "./host";

export type Release = () => Promise<void>;
export type Subscription = Promise<Release>;

function subscribe(event: string, handler: (e: HostEvent) => void): Subscription {
  let active = true;
  const guarded = (e: HostEvent) => {
    if (active) handler(e);
  };
  try {
    const h = host();
    return h.listen(event, guarded).then((id) => () => {
      active = false;
      return h.unlisten(event, id);
    });
  } catch (e) {
    return Promise.reject(e);
  }
}

export const events = {
  onClipsChanged: (handler: (e: HostEvent) => void) => subscribe("clips://changed", handler),
  onPausedChanged: (handler: (paused: boolean) => void) =>
    subscribe("capture://paused", (e) => handler(e.payload as boolean)),
  onWindowShown: (handler: (e: HostEvent) => void) => subscribe("window://shown", handler),
};

export function deferRelease(pending: Subscription): () => void {
  return () => {
    pending.then(
      (release) => release().catch(() => {}),
      () => {}, // a refused subscription has nothing to release
    );
  };
}
