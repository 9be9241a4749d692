#include "window/window_control.h"

#include <cstdint>
#include <optional>

#include "host/app.h"
#include "host/event_names.h"

namespace window {

platform::PhysicalPosition place_on_work_area(const platform::Rect& work_area,
                                              platform::PhysicalSize outer) {
  // The sizes are taken as signed and the difference formed first, so a window larger than the
  // work area lands left of or above its corner; C++ division truncates toward zero.
  const auto area_width = static_cast<std::int32_t>(work_area.size.width);
  const auto area_height = static_cast<std::int32_t>(work_area.size.height);
  const auto width = static_cast<std::int32_t>(outer.width);
  const auto height = static_cast<std::int32_t>(outer.height);
  return {work_area.position.x + (area_width - width) / 2,
          work_area.position.y + (2 * (area_height - height)) / 5};
}

}  // namespace window

namespace {

// The monitor under the pointer; nothing when the pointer or its monitor cannot be had.
std::optional<platform::Monitor> monitor_under_pointer(platform::Window& window) {
  auto cursor = window.cursor_position();
  if (!cursor) return std::nullopt;
  auto monitor = window.monitor_from_point(cursor->x, cursor->y);
  if (!monitor) return std::nullopt;
  return *monitor;
}

}  // namespace

void show_main_window(host::App& app) {
  platform::Window* window = app.main_window();
  if (!window) return;

  std::optional<platform::Monitor> monitor = monitor_under_pointer(*window);
  auto size = window->outer_size();
  if (monitor && size) {
    window->set_position(window::place_on_work_area(monitor->work_area, *size));
    // Moved onto a monitor of another scale, the window took a size made for it: it is placed
    // again for that size, on the same work area.
    auto moved = window->outer_size();
    if (moved && (moved->width != size->width || moved->height != size->height))
      window->set_position(window::place_on_work_area(monitor->work_area, *moved));
  } else {
    window->center();
  }
  window->unminimize();
  window->show();
  window->set_focus();
  app.emit(host::event_names::window_shown, "null");
}

void hide_main_window(host::App& app) {
  if (platform::Window* window = app.main_window()) window->hide();
}

void toggle_main_window(host::App& app) {
  platform::Window* window = app.main_window();
  if (!window) return;
  // Both questions are asked every time; a failed answer counts as false.
  const bool visible = window->is_visible().value_or(false);
  const bool focused = window->is_focused().value_or(false);
  if (visible && focused) {
    hide_main_window(app);
  } else {
    show_main_window(app);
  }
}

void handle_window_event(platform::Window& window, const platform::WindowEvent& event) {
  switch (event.kind) {
    case platform::WindowEvent::Kind::CloseRequested:
      // Closing only hides: the program lives on in the notification area.
      if (event.prevent_close) event.prevent_close();
      window.hide();
      break;
    case platform::WindowEvent::Kind::FocusChanged:
      if (!event.focused) window.hide();
      break;
    case platform::WindowEvent::Kind::Other:
      break;
  }
}

void handle_second_instance(host::App& app, std::vector<std::string>, std::string) {
  // The other start's arguments do not matter: even "--hidden" brings the window up.
  show_main_window(app);
}
