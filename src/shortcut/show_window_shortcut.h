#pragma once
// Ctrl+Shift+V: the global shortcut that shows and hides window "main".
#include "platform/shortcut.h"

namespace host {
class App;
}

inline constexpr platform::Shortcut kShowShortcut{.control = true, .shift = true, .key = 'V'};

// Registers Ctrl+Shift+V; a failure writes "vellorin: could not register shortcut: " and the
// error to standard error and start-up goes on.
void register_global_shortcut(host::App& app);

void handle_global_shortcut(host::App& app, const platform::Shortcut& shortcut,
                            platform::ShortcutState state);
