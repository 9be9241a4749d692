/*
 * At start-up, registers kShowShortcut with the backend's global-shortcut facility. Each later
 * Pressed state toggles the main window through toggle_main_window, and Released states are
 * ignored.
 */
#include "shortcut/show_window_shortcut.h"

#include <cstdio>

#include "host/app.h"
#include "window/window_control.h"

void register_global_shortcut(host::App& app) {
  auto registered = app.backend().global_shortcuts().register_shortcut(kShowShortcut);
  if (!registered) {
    // The program stays usable through the tray and a second start.
    std::fprintf(stderr, "vellorin: could not register shortcut: %s\n", registered.error().c_str());
  }
}

void handle_global_shortcut(host::App& app, const platform::Shortcut&,
                            platform::ShortcutState state) {
  if (state == platform::ShortcutState::Pressed) toggle_main_window(app);
}
