#pragma once
// The web view set up for a small page that stays resident for the whole run: the caches, the
// memory-pressure handling and the engine features are chosen for it. Main thread only.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "backends/linux/gobject.h"

namespace linux_backend {

// Tunes the toolkit and the page's engine through their environment variables; called before
// the toolkit starts, since they are read then (and by the engine's processes, which inherit
// them). A variable that the user set keeps its value. Returns the names of those it set.
std::vector<std::string> tune_engine_environment();

// A web context for the one page, with its memory-pressure settings and cache model.
GObjectPtr<WebKitWebContext> create_web_context();

// Turns off what the page does not use.
void apply_page_settings(WebKitSettings* settings);

}  // namespace linux_backend
