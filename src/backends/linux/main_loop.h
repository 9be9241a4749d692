#pragma once
// Work handed to the GLib main loop.

#include <functional>

namespace linux_backend {

// Runs `work` on the GLib main loop (the default main context) as soon as it is idle. Safe from
// any thread.
void post_to_main_loop(std::function<void()> work);

}  // namespace linux_backend
