// The application host on GTK: the event loop, window "main" with its web view, the tray, the
// facilities in registration order, events to the page and the exit.

#include <gtk/gtk.h>

#include <cstdlib>
#include <optional>

#include "host/app.h"
#include "host/builder.h"
#include "host/invoke_router.h"
#include "platform/linux/gobject.h"
#include "platform/linux/interim_facilities.h"
#include "platform/linux/main_window.h"
#include "platform/linux/status_icon.h"

namespace linux_host {
namespace {

// Serves both as the backend the shared host code calls into and as the application that run
// drives. build must succeed before run. emit and request_exit hand their work to the main loop
// instead of touching the window directly.
class GtkHost final : public host::Backend, public host::Application {
 public:
  // tray_ is built from app_, which works only because app_ is declared before tray_; keep that
  // field order.
  GtkHost(host::Builder builder, host::AppContext context, std::vector<std::string> args)
      : builder_(std::move(builder)), context_(std::move(context)), args_(std::move(args)), app_(*this), tray_(app_) {}

  std::expected<void, host::RunFailure> build();

  // host::Application
  std::expected<int, host::RunFailure> run() override;

  // host::Backend
  platform::Window* find_window(std::string_view label) override {
    // There is a single window, so any other label, or any lookup before run has created the
    // window, yields null.
    return window_ && window_->label() == label ? window_.get() : nullptr;
  }
  void emit(std::string_view event, std::string payload_json) override {
    // The event name is copied because the view may not outlive this call; window_ is checked when
    // the task runs, so events emitted before the window exists are dropped.
    post_to_main_loop([this, event = std::string(event), payload = std::move(payload_json)] {
      if (window_) window_->web_view().deliver(event, payload);
    });
  }
  void request_exit(int code) override {
    post_to_main_loop([this, code] {
      // run returns exit_code_ once gtk_main comes back, so the code is stored before the loop is
      // told to quit.
      exit_code_ = code;
      gtk_main_quit();
    });
  }
  platform::Clipboard& clipboard() override { return *clipboard_; }
  std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string> create_keyboard() override {
    // This backend has no keyboard, so every request for a simulator gets this error.
    return std::unexpected(std::string("keyboard simulation is not available"));
  }
  platform::LaunchAtLogin& launch_at_login() override { return *launch_at_login_; }
  platform::GlobalShortcuts& global_shortcuts() override { return *shortcuts_; }
  platform::Tray& tray() override { return tray_; }
  platform::Paths& paths() override { return *paths_; }
  std::optional<image::RgbaImage> default_window_icon() override { return context_.default_window_icon; }

 private:
  void invoke(std::string command, std::variant<json::Value, host::RawBytes> body, host::Resolver resolver);
  std::expected<void, std::string> open_url(std::string_view url);
  void clean_up();

  host::Builder builder_;
  host::AppContext context_;
  std::vector<std::string> args_;
  App app_;
  StatusIconTray tray_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<platform::LaunchAtLogin> launch_at_login_;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts_;
  std::unique_ptr<platform::Paths> paths_;
  bool url_opener_ = false;
  std::unique_ptr<MainWindow> window_;
  int exit_code_ = 0;
};

// Fails with a Build error when GTK cannot open the display. The paths and clipboard facilities
// are created unconditionally, the others only as registered.
std::expected<void, host::RunFailure> GtkHost::build() {
  if (!gtk_init_check(nullptr, nullptr))
    return std::unexpected(host::RunFailure{host::RunFailure::Kind::Build, "cannot open the display"});

  paths_ = interim::paths();
  clipboard_ = interim::clipboard();
  for (const host::Facility& facility : builder_.facilities()) {
    if (std::holds_alternative<host::SingleInstanceFacility>(facility)) {
      // Until the hand-over channel exists every start runs as the first instance.
    } else if (std::holds_alternative<host::LaunchAtLoginFacility>(facility)) {
      launch_at_login_ = interim::launch_at_login();
    } else if (std::holds_alternative<host::GlobalShortcutFacility>(facility)) {
      shortcuts_ = interim::shortcuts();
    } else if (std::holds_alternative<host::UrlOpenerFacility>(facility)) {
      url_opener_ = true;
    }
  }
  // Launch-at-login and shortcuts get an object even when not registered, so the accessors that
  // dereference these pointers never meet null.
  if (!launch_at_login_) launch_at_login_ = interim::launch_at_login();
  if (!shortcuts_) shortcuts_ = interim::shortcuts();
  return {};
}

std::expected<int, host::RunFailure> GtkHost::run() {
  // The loop is ready once it runs: create the window, then call the set-up hook, both from the
  // loop itself.
  std::optional<host::RunFailure> failure;
  // failure is captured by reference; that holds because gtk_main below blocks until the loop
  // quits, which happens after this task has run.
  post_to_main_loop([this, &failure] {
    auto window = MainWindow::create(
        context_,
        [this](std::string command, std::variant<json::Value, host::RawBytes> body, host::Resolver resolver) {
          invoke(std::move(command), std::move(body), std::move(resolver));
        },
        MainWindow::Handlers{
            .on_event =
                [handler = builder_.window_event_handler()](platform::Window& w, const platform::WindowEvent& e) {
                  if (handler) handler(w, e);
                },
            .open_url = [this](std::string_view url) { return open_url(url); },
        });
    // The loop is quit before the setup hook or anything else runs, and run reports the window
    // error instead of an exit code.
    if (!window) {
      failure = host::RunFailure{host::RunFailure::Kind::Window, window.error()};
      gtk_main_quit();
      return;
    }
    window_ = std::move(*window);
    // The setup hook runs only after window_ is set, so commands and events it triggers find the
    // window.
    if (auto hook = builder_.setup_hook()) {
      if (auto done = hook(app_, args_); !done) {
        failure = host::RunFailure{host::RunFailure::Kind::SetupHook, done.error()};
        gtk_main_quit();
      }
    }
  });
  gtk_main();
  // A failed start returns here, before clean_up and without an exit code.
  if (failure) return std::unexpected(*failure);
  clean_up();
  return exit_code_;
}

// Removes the tray icon and hides the window, then runs pending events without blocking so these
// changes reach the display before run returns.
void GtkHost::clean_up() {
  tray_.remove();
  if (window_) window_->hide();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void GtkHost::invoke(std::string command, std::variant<json::Value, host::RawBytes> body, host::Resolver resolver) {
  // A command that arrives while there is no window is answered as not found rather than left
  // unresolved.
  if (!window_) {
    resolver.resolve(host::ErrorReply{host::not_found_text(command)});
    return;
  }
  // The origin records the window's label and whether it shows its own page; route_invoke gets it
  // together with the permissions and the command handler.
  const host::InvokeOrigin origin{.window_label = std::string(window_->label()), .local = window_->shows_own_page()};
  host::InvokeRequest request{
      .command = std::move(command), .body = std::move(body), .app = &app_, .resolver = std::move(resolver)};
  host::route_invoke(std::move(request), origin, context_.permissions, builder_.command_handler(), *window_);
}

std::expected<void, std::string> GtkHost::open_url(std::string_view url) {
  // Without a registered opener facility the call fails with not-found text, like an unknown
  // command.
  if (!url_opener_) return std::unexpected(host::not_found_text("host:opener.open_url"));
  // Copied to get the NUL-terminated string that GIO takes.
  const std::string uri(url);
  ErrorOut error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, error.out())) return std::unexpected(error.message());
  return {};
}

}  // namespace
}  // namespace linux_host

namespace host {

std::expected<std::unique_ptr<Application>, RunFailure> build_application(Builder builder, AppContext context,
                                                                          std::vector<std::string> args) {
  // Without this WebKit keeps a second, GPU-side copy of every frame that Xvfb and most X11
  // sessions cannot use.
  if (setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0) != 0) {
    // Only memory is at stake; the web view works either way.
  }
  // The environment variable is set before the host and its web view are built; the overwrite flag
  // 0 keeps any value the user already set.
  auto gtk_host = std::make_unique<linux_host::GtkHost>(std::move(builder), std::move(context), std::move(args));
  if (auto built = gtk_host->build(); !built) return std::unexpected(built.error());
  return gtk_host;
}

}  // namespace host
