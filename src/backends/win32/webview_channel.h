#pragma once
// The page's message channel on this system, as the host's page script expects to find it: the
// call channel with one reply per call and the two signals without reply, over the web view's own
// messages. Run before the host's page script, before any script of the page.
//
// Page to host: {"id": N, "command": "...", "args": {...}} or {"signal": "ready" | "drawn"}.
// Host to page: {"id": N, "reply": "<the reply's text>"} or
// {"event": "...", "payload": <JSON>, "targets": [[listener, handler], ...]}.

#include <string_view>

namespace win32_backend {

std::string_view page_channel_script();

}  // namespace win32_backend
