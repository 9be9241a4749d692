// The application host on GTK: the event loop, window "main" with its web view, the tray, the
// facilities in registration order, events to the page and the exit.

#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "backends/linux/facilities.h"
#include "backends/linux/gobject.h"
#include "backends/linux/main_loop.h"
#include "backends/linux/main_window.h"
#include "backends/linux/status_icon.h"
#include "backends/linux/uri_opener.h"
#include "backends/linux/webview_tuning.h"
#include "host/host_base.h"

namespace linux_backend {
namespace {

class GtkHost final : public host::HostBase {
 public:
  GtkHost(host::Builder builder, host::AppContext context, std::vector<std::string> args)
      : HostBase(std::move(builder), std::move(context), std::move(args)) {
    context_.default_window_icon = load_default_window_icon(context_.assets.window_icon_png);
  }

  std::expected<void, host::RunFailure> build();

  // host::Application
  std::expected<int, host::RunFailure> run() override;

  // host::Backend
  platform::Window* find_window(std::string_view label) override {
    return window_ && window_->label() == label ? window_.get() : nullptr;
  }
  void emit(std::string_view event, std::string payload_json) override {
    post_to_main_loop([this, event = std::string(event), payload = std::move(payload_json)] {
      if (window_) window_->web_view().deliver(event, payload);
    });
  }
  void request_exit(int code) override {
    post_to_main_loop([this, code] {
      exit_code_ = code;
      gtk_main_quit();
    });
  }
  platform::Clipboard& clipboard() override { return *clipboard_; }
  std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string> create_keyboard()
      override {
    return linux_backend::create_xtest_keyboard([this] { return clipboard_->offer_as_primary(); });
  }
  platform::Tray& tray() override { return tray_; }

 private:
  // host::FacilityMaker
  std::expected<void, std::string> hold_single_instance(
      host::HandoverReceiver on_second_start) override;
  std::expected<std::unique_ptr<platform::LaunchAtLogin>, std::string> make_launch_at_login(
      const std::vector<std::string>& args) override;
  std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string> make_shortcuts(
      host::ShortcutReceiver on_shortcut) override;

  static linux_backend::PostToMain post_to_main() {
    return [](std::function<void()> work) { post_to_main_loop(std::move(work)); };
  }
  std::expected<void, std::string> open_with_system(std::string_view url) override;
  void clean_up();
  void end_on_signals();

  StatusIconTray tray_;
  std::unique_ptr<linux_backend::X11ClipboardFacility> clipboard_;
  std::unique_ptr<linux_backend::SingleInstanceGuard> single_instance_;
  std::unique_ptr<MainWindow> window_;
  int exit_code_ = 0;
  std::vector<std::string> tuned_environment_;  // what tune_engine_environment set
};

std::expected<void, host::RunFailure> GtkHost::build() {
  auto failed = [](std::string message) {
    return std::unexpected(host::RunFailure{host::RunFailure::Kind::Build, std::move(message)});
  };
  // The clipboard, the key grabs and the focus handling speak X11; on Wayland that is XWayland.
  gdk_set_allowed_backends("x11");
  tuned_environment_ = tune_engine_environment();
  if (!gtk_init_check(nullptr, nullptr)) return failed("cannot open the X display");

  if (auto made = make_facilities(linux_backend::create_paths()); !made)
    return std::unexpected(made.error());
  clipboard_ = linux_backend::create_x11_clipboard();
  end_on_signals();
  return {};
}

// SIGTERM (a log-out), SIGINT and SIGHUP only ask the loop to end, as Quit does: the exit then
// takes the road of every orderly exit, the exit hook. The loop's own dispatch runs the handler,
// never the signal.
std::expected<void, std::string> GtkHost::hold_single_instance(
    host::HandoverReceiver on_second_start) {
  auto instance = linux_backend::acquire_single_instance(
      context_.package.identifier, post_to_main(), std::move(on_second_start));
  if (!instance) return std::unexpected(instance.error());
  if (auto* held = std::get_if<linux_backend::HeldByOther>(&*instance)) {
    std::fprintf(stderr, "vellorin: %s\n", held->message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  if (std::holds_alternative<linux_backend::SecondInstance>(*instance)) {
    // The running instance has the command line now; nothing of this one was set up.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  single_instance_ =
      std::move(std::get<std::unique_ptr<linux_backend::SingleInstanceGuard>>(*instance));
  return {};
}

std::expected<std::unique_ptr<platform::LaunchAtLogin>, std::string> GtkHost::make_launch_at_login(
    const std::vector<std::string>&) {
  auto executable = paths_->executable_path();
  if (!executable) return std::unexpected(executable.error());
  return linux_backend::create_autostart_entry(std::string(context_.package.product_name),
                                               *executable);
}

std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string> GtkHost::make_shortcuts(
    host::ShortcutReceiver on_shortcut) {
  return linux_backend::create_x11_shortcuts(post_to_main(), std::move(on_shortcut));
}

void GtkHost::end_on_signals() {
  const auto on_signal = [](gpointer self) -> gboolean {
    auto* host = static_cast<GtkHost*>(self);
    // Once the loop has ended the exit is under way already.
    if (gtk_main_level() > 0) {
      host->exit_code_ = 0;
      gtk_main_quit();
    }
    return G_SOURCE_CONTINUE;
  };
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal, on_signal, this);
}

std::expected<int, host::RunFailure> GtkHost::run() {
  // The loop is ready once it runs: create the window, then call the set-up hook, both from the
  // loop itself.
  std::optional<host::RunFailure> failure;
  post_to_main_loop([this, &failure] {
    failure = host::create_window_then_set_up(
        [this]() -> std::expected<void, std::string> {
          auto window = MainWindow::create(
              context_,
              [this](host::InvokeRequest request, host::InvokeOrigin origin) {
                route_page_call(std::move(request), origin, window_.get());
              },
              window_handlers());
          if (!window) return std::unexpected(window.error());
          window_ = std::move(*window);
          return {};
        },
        builder_, app_, args_);
    if (failure) gtk_main_quit();
  });
  gtk_main();
  if (failure) return std::unexpected(*failure);
  clean_up();
  call_exit_hook(exit_code_);
  return exit_code_;
}

void GtkHost::clean_up() {
  tray_.remove();
  single_instance_.reset();
  if (window_) window_->hide();
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

std::expected<void, std::string> GtkHost::open_with_system(std::string_view url) {
  return open_with_default_handler(std::string(url), tuned_environment_);
}

}  // namespace

std::expected<std::unique_ptr<host::Application>, host::RunFailure> build_application(
    host::Builder builder, host::AppContext context, std::vector<std::string> args) {
  return host::build_host<GtkHost>(std::move(builder), std::move(context), std::move(args));
}

}  // namespace linux_backend
