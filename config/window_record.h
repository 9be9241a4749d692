#pragma once
// The one window, "main", as the host creates it at start-up.

#include <string_view>

namespace config {

struct WindowRecord {
  std::string_view label;
  std::string_view title;
  std::string_view url;  // an application path served from the embedded page
  double width, height;  // inner size, logical pixels
  double min_width, min_height;
  bool center, visible, decorations, always_on_top, skip_taskbar;
  bool resizable, maximizable, minimizable, closable;
  bool focus, focusable, shadow;
  bool transparent, fullscreen, maximized;
  bool zoom_hotkeys_enabled, drag_drop_enabled;
};

inline constexpr WindowRecord kMainWindow{
    .label = "main",
    .title = "Vellorin",
    .url = "index.html",
    .width = 820,
    .height = 520,
    .min_width = 640,
    .min_height = 400,
    .center = true,
    .visible = false,
    .decorations = false,
    .always_on_top = true,
    .skip_taskbar = true,
    .resizable = true,
    .maximizable = true,
    .minimizable = true,
    .closable = true,
    .focus = true,
    .focusable = true,
    .shadow = true,
    .transparent = false,
    .fullscreen = false,
    .maximized = false,
    .zoom_hotkeys_enabled = false,
    .drag_drop_enabled = true,
};

}  // namespace config
