#pragma once
// How a command's reply reaches the page: one string, the JSON text as it stands, "b" and the
// bytes in base64, or "e" and a failure's text (no JSON text starts with either letter). Main
// thread only.

#include <webkit2/webkit2.h>

#include "host/invoke.h"

namespace linux_backend {

// Answers `message_reply` with `reply`, which it takes over, as a value of the page's own
// context. JSON text is handed to JavaScript in its own storage, not copied first. No reply is
// big: a list carries only the heads of its clips, and one clip is at most a few megabytes.
void send_page_reply(WebKitScriptMessageReply* message_reply, JSCContext* message_context,
                     host::Reply reply);

}  // namespace linux_backend
