#pragma once
// The web view set up for a small page that stays resident for the whole run: the caches, the
// memory-pressure handling and the engine features are chosen for it. Main thread only.

#include <webkit2/webkit2.h>

#include "platform/linux/gobject.h"

namespace linux_host {

// A web context for the one page, with its memory-pressure settings and cache model.
GObjectPtr<WebKitWebContext> create_web_context();

// Turns off what the page does not use.
void apply_page_settings(WebKitSettings* settings);

}  // namespace linux_host
