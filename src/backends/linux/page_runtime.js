// The host's side inside the page: the page's only way to reach the program. Injected before any
// page script runs.
(() => {
  'use strict';
  if (window.__VELLORIN_HOST__) return;
  const channel = window.webkit.messageHandlers.vellorin;

  // Replies come back as one text: JSON as it stands, "b" + base64 bytes, or "e" + an error text
  // (no JSON text starts with either letter, and a big text is not copied to strip a tag).
  const decode = (reply) => {
    const tag = reply.charAt(0);
    if (tag !== 'b' && tag !== 'e') return JSON.parse(reply);
    const body = reply.slice(1);
    if (tag === 'b') {
      const binary = atob(body);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
      return bytes;
    }
    throw body;
  };

  // Calls not answered yet, and when the last one went out or came back: the first show waits
  // until the page's start-up calls are answered and their answers drawn.
  let inFlight = 0;
  let lastCallAt = performance.now();

  const invoke = (command, args) => {
    inFlight++;
    lastCallAt = performance.now();
    return channel
      .postMessage({ command: String(command), args: args === undefined ? {} : args })
      .then(decode, (error) => {
        throw error instanceof Error ? error.message : String(error);
      })
      .finally(() => {
        inFlight--;
        lastCallAt = performance.now();
      });
  };

  let nextHandler = 1;
  const handlers = new Map(); // handler number -> function
  const listenerHandlers = new Map(); // listener id -> handler number

  const listen = (event, handler) => {
    const number = nextHandler++;
    handlers.set(number, handler);
    return invoke('host:event.listen', { event, handler: number }).then(
      (id) => {
        listenerHandlers.set(id, number);
        return id;
      },
      (error) => {
        handlers.delete(number);
        throw error;
      },
    );
  };

  const unlisten = (event, id) => {
    const number = listenerHandlers.get(id);
    listenerHandlers.delete(id);
    if (number !== undefined) handlers.delete(number);
    return invoke('host:event.unlisten', { event, id }).then(() => undefined);
  };

  // Called by the host with the listeners of one event.
  const deliver = (event, payload, targets) => {
    for (const [id, number] of targets) {
      const handler = handlers.get(number);
      if (!handler) continue;
      try {
        handler({ event, id, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };

  // The page's word that its first view holds what it shows: its start-up calls may begin on
  // timers of its own, which no quiet time can wait for.
  let tellPageReady;
  const pageReady = new Promise((resolve) => {
    tellPageReady = () => resolve();
  });

  const host = {};
  Object.defineProperties(host, {
    invoke: { value: invoke, enumerable: true },
    listen: { value: listen, enumerable: true },
    unlisten: { value: unlisten, enumerable: true },
    ready: { value: () => tellPageReady(), enumerable: true },
    __deliver: { value: deliver },
  });
  Object.defineProperty(window, '__VELLORIN_HOST__', { value: Object.freeze(host) });

  // The host shows its window for the first time once the page stands complete, so that the
  // first frame drawn is the whole page: the document parsed, the page's word given, the calls
  // answered with none for QUIET_MS (an answer's effects may make further calls), the layout
  // done, the fonts loaded and the images decoded.
  const QUIET_MS = 10;
  // Runs `then` in a task of its own, after the tasks queued so far.
  const inNextTask = (then) => {
    const { port1, port2 } = new MessageChannel();
    port1.onmessage = () => {
      port1.close();
      then();
    };
    port2.postMessage(null);
  };
  // A hidden page slows timers set from timers, so each wait starts from a task of its own.
  const wait = (ms) => new Promise((resolve) => inNextTask(() => setTimeout(resolve, ms)));
  const quiet = async () => {
    for (;;) {
      const still = inFlight > 0 ? QUIET_MS : QUIET_MS - (performance.now() - lastCallAt);
      if (still <= 0) return;
      await wait(still);
    }
  };
  const standComplete = async () => {
    await quiet();
    void document.documentElement.getBoundingClientRect();
    await document.fonts.ready;
    await Promise.all(Array.from(document.images, (image) => image.decode().catch(() => {})));
  };
  const ready = window.webkit.messageHandlers.vellorinReady;
  if (ready) {
    const parsed = new Promise((resolve) =>
      document.addEventListener('DOMContentLoaded', () => resolve(), { once: true }),
    );
    const tell = () => ready.postMessage(null);
    Promise.all([parsed, pageReady]).then(standComplete).then(tell, tell);
  }

  // Each time the page becomes visible the host keeps its window off the screen until the page
  // has drawn. A frame is drawn in the task that runs its animation-frame callbacks, so a task
  // queued from such a callback runs once the frame has gone to the host.
  const drawn = window.webkit.messageHandlers.vellorinDrawn;
  if (drawn) {
    const tellDrawn = () => inNextTask(() => drawn.postMessage(null));
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') requestAnimationFrame(tellDrawn);
    });
  }

  // Drag regions: a first press with the left button moves the window, a second one toggles
  // maximised. Clickable elements without the marker keep their presses.
  const MARKER = 'data-vellorin-drag-region';
  const CLICKABLE_TAGS = new Set(['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY']);
  const CLICKABLE_ROLES = new Set(['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option']);
  const isClickable = (el) =>
    CLICKABLE_TAGS.has(el.tagName) ||
    el.isContentEditable ||
    (el.hasAttribute('tabindex') && el.getAttribute('tabindex') !== '-1') ||
    CLICKABLE_ROLES.has(el.getAttribute('role'));

  const inDragRegion = (target) => {
    for (let el = target; el instanceof Element; el = el.parentElement) {
      if (el.hasAttribute(MARKER)) {
        const value = el.getAttribute(MARKER);
        if (value === 'deep') return true;
        if (value === 'false') return false;
        if (value === 'true' || value === '') return el === target;
      } else if (isClickable(el)) {
        return false;
      }
    }
    return false;
  };

  // A window manager that takes over the first press for the move breaks the page's own click
  // count, so presses are also counted here: close in time and place, they continue a sequence.
  const SEQUENCE_MS = 500;
  const SEQUENCE_PX = 4;
  let last = { time: -Infinity, x: 0, y: 0, count: 0 };
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    const continues =
      e.timeStamp - last.time <= SEQUENCE_MS &&
      Math.abs(e.clientX - last.x) <= SEQUENCE_PX &&
      Math.abs(e.clientY - last.y) <= SEQUENCE_PX;
    const count = Math.max(e.detail, continues ? last.count + 1 : 1);
    last = { time: e.timeStamp, x: e.clientX, y: e.clientY, count };
    if (count > 2 || !inDragRegion(e.target)) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    invoke(count === 1 ? 'host:window.start_dragging' : 'host:window.toggle_maximize').catch(() => {});
  });

  // Links that would open a new window, or are clicked with Ctrl or Shift, go to the system's
  // handler instead.
  const OPENABLE = new Set(['http:', 'https:', 'mailto:', 'tel:']);
  window.addEventListener('click', (e) => {
    if (e.button !== 0 || e.defaultPrevented || e.metaKey || e.altKey) return;
    const link = e.target instanceof Element ? e.target.closest('a') : null;
    if (!link || !link.href) return;
    if (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey) return;
    let url;
    try {
      url = new URL(link.href);
    } catch {
      return;
    }
    if (!OPENABLE.has(url.protocol)) return;
    e.preventDefault();
    invoke('host:opener.open_url', { url: link.href }).catch(() => {});
  });
})();
