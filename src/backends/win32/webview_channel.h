#pragma once
// The page's message channel on this system, as the host's page script expects to find it: the
// call channel with one reply per call and the ready word without reply, over the web view's own
// messages; the drawn word is the answer to the host's ask. Run before the host's page script,
// before any script of the page.
//
// Page to host: {"id": N, "command": "...", "args": {...}},
// {"signal": "ready", "background": "<CSS colour>"} or
// {"signal": "drawn", "frame": N, "background": "<CSS colour>"} or, when the page's theme changes,
// {"signal": "background", "background": "<CSS colour>"}.
// Host to page: {"id": N, "reply": "<the reply's text>"},
// {"event": "...", "payload": <JSON>, "targets": [[listener, handler], ...]} or {"drawn": N}.

#include <string_view>

namespace win32_backend {

std::string_view page_channel_script();

}  // namespace win32_backend
