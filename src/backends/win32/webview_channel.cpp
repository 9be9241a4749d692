/*
 * Returns, as a raw string literal, the script that puts a frozen window.webkit.messageHandlers
 * holding vellorin and vellorinReady onto the page, backed by window.chrome.webview messages. Each
 * call gets the next number and leaves its resolver in a map; the host's reply carrying that
 * number settles the promise with the reply as text, and replies to unknown or already answered
 * numbers are dropped. A host message with a numeric drawn field starts a frame report, and one
 * with a string event goes to window.__VELLORIN_HOST__.__deliver when that exists. The script does
 * nothing where chrome.webview is missing or window.webkit already exists.
 */
#include "backends/win32/webview_channel.h"

namespace win32_backend {

// The view points into a string literal with static storage, so a caller may keep it for the whole
// run.
std::string_view page_channel_script() {
  return R"js((() => {
  'use strict';
  const view = window.chrome && window.chrome.webview;
  if (!view || window.webkit) return;
  let nextCall = 1;
  const pending = new Map(); // call number -> resolve
  // The page's background, which the host paints where the page has not drawn.
  const background = () => getComputedStyle(document.body || document.documentElement).backgroundColor;
  // A frame is drawn in the task that runs its animation-frame callbacks, so a task queued from
  // such a callback runs once the frame has gone to the host; a hidden page draws no frame.
  const tellDrawn = (frame) =>
    requestAnimationFrame(() => {
      const { port1, port2 } = new MessageChannel();
      port1.onmessage = () => {
        port1.close();
        view.postMessage({ signal: 'drawn', frame, background: background() });
      };
      port2.postMessage(null);
    });
  view.addEventListener('message', (message) => {
    const data = message.data;
    if (data === null || typeof data !== 'object') return;
    if (typeof data.drawn === 'number') {
      tellDrawn(data.drawn);
      return;
    }
    if (typeof data.event === 'string') {
      const host = window.__VELLORIN_HOST__;
      if (host) host.__deliver(data.event, data.payload, data.targets);
      return;
    }
    const resolve = pending.get(data.id);
    if (!resolve) return;
    pending.delete(data.id);
    resolve(String(data.reply));
  });
  const call = Object.freeze({
    postMessage: (message) =>
      new Promise((resolve) => {
        const id = nextCall++;
        pending.set(id, resolve);
        view.postMessage({ id, command: message.command, args: message.args });
      }),
  });
  // The host asks for the drawn word itself, after what it sent at a show.
  const ready = Object.freeze({
    postMessage: () => view.postMessage({ signal: 'ready', background: background() }),
  });
  const handlers = Object.freeze({ vellorin: call, vellorinReady: ready });
  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: handlers }) });
  // The page's theme is a class on its root (which exists once the document is parsed): a change
  // of it tells the new background.
  document.addEventListener(
    'DOMContentLoaded',
    () =>
      new MutationObserver(() => view.postMessage({ signal: 'background', background: background() })).observe(
        document.documentElement,
        { attributes: true, attributeFilter: ['class'] },
      ),
    { once: true },
  );
})();
)js";
}

}  // namespace win32_backend
