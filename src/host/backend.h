#pragma once
// What the application handle needs of the platform's web-view host. The Linux host implements
// it with GTK and WebKitGTK; tests use an in-memory one.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "image/image.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/launch_at_login.h"
#include "platform/paths.h"
#include "platform/shortcut.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace host {

class Backend {
 public:
  virtual ~Backend() = default;

  // The web-view window with that label, or nullptr. Main thread.
  virtual platform::Window* find_window(std::string_view label) = 0;

  // Sends an event to every page. Safe from any thread; delivery happens on the main loop.
  virtual void emit(std::string_view event, std::string payload_json) = 0;

  // Asks the event loop to end with `code`; when the loop cannot be reached, runs the clean-up
  // and ends the process with `code` at once.
  virtual void request_exit(int code) = 0;

  virtual platform::Clipboard& clipboard() = 0;
  // A new simulator for one paste; may be called from any thread.
  virtual std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string>
  create_keyboard() = 0;
  virtual platform::LaunchAtLogin& launch_at_login() = 0;
  virtual platform::GlobalShortcuts& global_shortcuts() = 0;
  virtual platform::Tray& tray() = 0;
  virtual platform::Paths& paths() = 0;

  // The packaged configuration's default window icon, when it has one.
  virtual std::optional<image::RgbaImage> default_window_icon() = 0;
};

}  // namespace host
