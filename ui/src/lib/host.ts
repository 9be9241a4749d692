// The host injects this object before any page script runs; it is the page's one way out.

export interface HostEvent {
  event: string;
  id: number;
  payload: unknown;
}

export interface VellorinHost {
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (e: HostEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<void>;
  // The page's word that its first view holds what it shows; the host shows its window for the
  // first time only after it.
  ready?(): void;
}

declare global {
  interface Window {
    __VELLORIN_HOST__?: VellorinHost;
  }
}

export function host(): VellorinHost {
  const h = window.__VELLORIN_HOST__;
  if (!h) throw "The Vellorin host is not available";
  return h;
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return host().invoke(command, args) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

// Tells the host that the page stands complete. A host without the word needs none.
export function tellReady() {
  window.__VELLORIN_HOST__?.ready?.();
}
