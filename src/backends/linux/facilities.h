#pragma once
// The Linux backend: its application host on GTK, and the X11 and XDG implementations of the
// platform facilities that are not the web-view host.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "host/builder.h"
#include "host/handover.h"
#include "image/image.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/launch_at_login.h"
#include "platform/paths.h"
#include "platform/shortcut.h"

namespace linux_backend {

// The application on GTK: the event loop, then the facilities in registration order. A second
// start hands its command line to the running instance and ends the process with exit code 0
// inside this call.
std::expected<std::unique_ptr<host::Application>, host::RunFailure> build_application(
    host::Builder builder, host::AppContext context, std::vector<std::string> args);

// The window icon that the build embedded as `embedded_png`, decoded; nothing when it does not
// decode.
std::optional<image::RgbaImage> load_default_window_icon(
    std::span<const std::uint8_t> embedded_png);

// Runs a function on the main loop; callable from any thread.
using PostToMain = std::function<void(std::function<void()>)>;

class X11ClipboardFacility : public platform::Clipboard {
 public:
  // Offers this program's last write as the PRIMARY selection too, until either selection passes
  // to another program or the next write; false when the clipboard no longer holds a write of
  // ours. Callable from any thread.
  virtual bool offer_as_primary() = 0;
};

// The CLIPBOARD selection. Reads (sequence_number, read_text, read_image) belong to one thread
// at a time, the watcher's; writes come from the main thread and are served by a thread of the
// facility until another program takes the clipboard over. Never null: without an X display every
// read is NotAvailable and every write fails.
std::unique_ptr<X11ClipboardFacility> create_x11_clipboard();

// Synthesized key events through XTest, on a connection of the simulator's own. The paste
// keystroke's modifier and key are the focused program's own: Shift+Insert for a terminal emulator,
// after `offer_clipboard_as_primary` (Ctrl+Shift+V when it fails), else Ctrl+V on the key that
// stands for "v" in the active group.
std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string> create_xtest_keyboard(
    const std::function<bool()>& offer_clipboard_as_primary);

// Key grabs on the root window, served by a thread of the facility; `on_event` runs on the main
// loop through `post`.
std::unique_ptr<platform::GlobalShortcuts> create_x11_shortcuts(
    PostToMain post,
    std::function<void(const platform::Shortcut&, platform::ShortcutState)> on_event);

// The XDG autostart entry `$XDG_CONFIG_HOME/autostart/<product_name>.desktop`, which starts
// `executable` with "--hidden".
std::unique_ptr<platform::LaunchAtLogin> create_autostart_entry(std::string product_name,
                                                                std::filesystem::path executable);

// /proc/self/exe and `$XDG_DATA_HOME/<identifier>`.
std::unique_ptr<platform::Paths> create_paths();

// An XDG base folder: `variable` when it holds an absolute path, else the home folder joined with
// `fallback_under_home` (such as ".config").
std::expected<std::filesystem::path, std::string> xdg_base_dir(
    const char* variable, std::string_view fallback_under_home);

// Held by the first instance for its whole run: the address on which later starts hand over their
// working folder and arguments. Destroying it lets the next start be first.
class SingleInstanceGuard {
 public:
  virtual ~SingleInstanceGuard() = default;
};

// This process is a second start: the hand-over has been sent (or timed out) and the caller exits
// with code 0.
struct SecondInstance {};

// The address is held by a process that is not this user's running copy; the caller writes the
// message and exits with code 1.
struct HeldByOther {
  std::string message;
};

using SingleInstance =
    std::variant<std::unique_ptr<SingleInstanceGuard>, SecondInstance, HeldByOther>;

// Decides whether this process is the first instance of `identifier` for this user, whatever its
// environment: the address depends on the identifier and the user's id alone (an abstract Unix
// socket, so one per network namespace). A first instance receives each later start's message
// through `on_second_start`, run on the main loop through `post`. The error is for a socket that
// cannot be made at all.
std::expected<SingleInstance, std::string> acquire_single_instance(
    std::string_view identifier, PostToMain post,
    std::function<void(host::HandoverMessage)> on_second_start);

}  // namespace linux_backend
