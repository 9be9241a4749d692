#pragma once
// The Win32 backend: its application host, and the implementations of the platform facilities
// that are not window "main" itself.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
#include "platform/tray.h"

namespace host {
class App;
}

namespace win32_backend {

// Builds the Win32 application (the message loop of the main thread, then the facilities in
// registration order), or hands a second start's command line to the running instance and ends
// the process with exit code 0.
std::expected<std::unique_ptr<host::Application>, host::RunFailure> build_application(
    host::Builder builder, host::AppContext context, std::vector<std::string> args);

// The program's icon from this executable (icon group 32512 at the system's icon size) as RGBA;
// nothing when it cannot be had.
std::optional<image::RgbaImage> load_default_window_icon();

// The process's command line (the program first) and working folder as UTF-8, from the system's
// UTF-16 forms: the C run time's narrow arguments are in the ANSI code page.
std::vector<std::string> command_line_utf8();
std::string working_folder_utf8();

// Runs a function on the main thread; callable from any thread.
using PostToMain = std::function<void(std::function<void()>)>;

// CF_UNICODETEXT, the registered "PNG" format and CF_DIBV5; six attempts 5 ms apart to open.
std::unique_ptr<platform::Clipboard> create_clipboard();

// SendInput, marked with extra information 100; keys still held are released on destruction.
std::unique_ptr<platform::KeyboardSimulator> create_keyboard();

// HKCU Run value `product_name` = the quoted executable and `args`; StartupApproved\Run where
// that key exists.
std::unique_ptr<platform::LaunchAtLogin> create_launch_at_login(
    std::string_view product_name, const std::filesystem::path& executable,
    const std::vector<std::string>& args);

// GetModuleFileNameW and FOLDERID_RoamingAppData joined with the identifier.
std::unique_ptr<platform::Paths> create_paths();
std::expected<std::filesystem::path, std::string> module_path();

// RegisterHotKey on a hidden window of the main thread: presses reach `on_event` there; the
// release is watched for on a thread of its own and posted through `post`.
std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string> create_hotkeys(
    PostToMain post,
    std::function<void(const platform::Shortcut&, platform::ShortcutState)> on_event);

// Held by the first instance for its whole run: the mutex and the window that later starts hand
// their command line to. Destroying it lets the next start be first.
class SingleInstanceGuard {
 public:
  virtual ~SingleInstanceGuard() = default;
};
// This process is a second start: the hand-over has been sent (or timed out).
struct SecondInstance {};
using SingleInstance = std::variant<std::unique_ptr<SingleInstanceGuard>, SecondInstance>;

// The mutex "<identifier>-sim"; the window of class "<identifier>-sic" and title
// "<identifier>-siw"; WM_COPYDATA 0x607 with `working_dir` and `args`. A first instance receives
// later starts' messages through `on_second_start`, run through `post`.
std::expected<SingleInstance, std::string> acquire_single_instance(
    std::string_view identifier, const std::string& working_dir,
    const std::vector<std::string>& args, PostToMain post,
    std::function<void(host::HandoverMessage)> on_second_start);

// The notification-area icon and its menu, for `app`'s handlers. Main thread.
class NotificationTray : public platform::Tray {
 public:
  // Takes the icon away (at exit).
  virtual void remove() = 0;
};
std::unique_ptr<NotificationTray> create_tray();

}  // namespace win32_backend
