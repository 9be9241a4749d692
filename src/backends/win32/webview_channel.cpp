#include "backends/win32/webview_channel.h"

namespace win32_backend {

std::string_view page_channel_script() {
  return R"js((() => {
  'use strict';
  const view = window.chrome && window.chrome.webview;
  if (!view || window.webkit) return;
  let nextCall = 1;
  const pending = new Map(); // call number -> resolve
  view.addEventListener('message', (message) => {
    const data = message.data;
    if (data === null || typeof data !== 'object') return;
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
  const signal = (name) => Object.freeze({ postMessage: () => view.postMessage({ signal: name }) });
  const handlers = Object.freeze({ vellorin: call, vellorinReady: signal('ready'), vellorinDrawn: signal('drawn') });
  Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: handlers }) });
})();
)js";
}

}  // namespace win32_backend
