/*
 * Builds the tray icon and its menu, and routes menu choices and icon clicks to the window and
 * capture-pause actions.
 */
#include "tray/tray_menu.h"

#include <memory>
#include <vector>

#include "host/app.h"
#include "state/app_state.h"
#include "state/capture_pause.h"
#include "window/window_control.h"

std::expected<void, std::string> build_tray(host::App& app) {
  platform::Tray& tray = app.backend().tray();

  // These ids are the strings handle_tray_menu compares against.
  auto open = tray.create_item("open", "Open Vellorin", true);
  if (!open) return std::unexpected(open.error());
  auto pause = tray.create_check_item("pause", "Pause capture", true, false);
  if (!pause) return std::unexpected(pause.error());
  auto quit = tray.create_item("quit", "Quit Vellorin", true);
  if (!quit) return std::unexpected(quit.error());
  auto separator = tray.create_separator();
  if (!separator) return std::unexpected(separator.error());

  // The separator sits between "Pause capture" and "Quit Vellorin".
  auto menu = tray.create_menu({*open, *pause, *separator, *quit});
  if (!menu) return std::unexpected(menu.error());

  // apply_paused sets the check mark through this handle later; the menu keeps its own.
  app.state<AppState>().pause_item.with([&](auto& stored) { stored = *pause; });

  platform::TrayIconDesc desc;
  desc.id = "main";
  desc.tooltip = "Vellorin";
  desc.menu = *menu;
  // A left click does not open the menu. handle_tray_click toggles the main window on left release
  // instead.
  desc.menu_on_left_click = false;
  // Both callbacks hold `app` by reference, so the App must outlive the icon.
  desc.on_menu = [&app](std::string_view item_id) { handle_tray_menu(app, item_id); };
  desc.on_event = [&app](const platform::TrayEvent& event) { handle_tray_click(app, event); };
  desc.icon = app.backend().default_window_icon();
  return tray.build_icon(std::move(desc));
}

void handle_tray_menu(host::App& app, std::string_view item_id) {
  if (item_id == "open") {
    show_main_window(app);
  } else if (item_id == "pause") {
    // The current flag is read and its opposite applied, so each click flips the pause state.
    const bool paused = app.state<AppState>().capture_paused.load(std::memory_order_relaxed);
    apply_paused(app, !paused);
  } else if (item_id == "quit") {
    app.request_exit(0);
  }
}

void handle_tray_click(host::App& app, const platform::TrayEvent& event) {
  using platform::TrayEvent;
  if (event.kind == TrayEvent::Kind::Click && event.button == TrayEvent::Button::Left &&
      event.state == TrayEvent::ButtonState::Up) {
    toggle_main_window(app);
  }
}
