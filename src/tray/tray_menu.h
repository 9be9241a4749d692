#pragma once
#include <expected>
#include <string>
#include <string_view>

#include "platform/tray.h"

namespace host {
class App;
}

// Builds the icon and its menu (a step of the set-up hook) and stores the "pause" item in the
// application state. Main thread.
std::expected<void, std::string> build_tray(host::App& app);

void handle_tray_menu(host::App& app, std::string_view item_id);
void handle_tray_click(host::App& app, const platform::TrayEvent& event);
