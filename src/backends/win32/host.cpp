// The application host on Win32: the message loop of the main thread, window "main", the tray,
// the facilities in registration order, events to the page and the exit.

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "backends/win32/com.h"
#include "backends/win32/facilities.h"
#include "backends/win32/main_window.h"
#include "backends/win32/message_window.h"
#include "host/host_base.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

// The system's UTF-16 command line, as UTF-8, is preferred to the given arguments; they are used
// only when it yields nothing, as when the system cannot split it.
std::vector<std::string> command_line_or(std::vector<std::string> fallback) {
  std::vector<std::string> args = command_line_utf8();
  return args.empty() ? fallback : args;
}

// post() and clipboard() rely on queue_ and clipboard_, which only build() sets.
class Win32Host final : public host::HostBase {
 public:
  Win32Host(host::Builder builder, host::AppContext context, std::vector<std::string> args)
      : HostBase(std::move(builder), std::move(context), command_line_or(std::move(args))),
        tray_(create_tray()) {
    // Stored in the shared context; it stays empty when the executable has no usable icon.
    context_.default_window_icon = load_default_window_icon();
  }

  std::expected<void, host::RunFailure> build();

  // host::Application
  std::expected<int, host::RunFailure> run() override;

  // host::Backend
  platform::Window* find_window(std::string_view label) override {
    // Only window "main" is found, and only once its web view is attached: pending_window_ is
    // never returned, nor a destroyed window.
    return window_ && window_->exists() && window_->label() == label ? window_.get() : nullptr;
  }
  void emit(std::string_view event, std::string payload_json) override {
    // The event name is copied, as the view may not outlive the call. Delivery runs on the main
    // thread and is dropped if by then there is no window or web view.
    post([this, event = std::string(event), payload = std::move(payload_json)] {
      if (window_ && window_->web_view()) window_->web_view()->deliver(event, payload);
    });
  }
  void request_exit(int code) override {
    // PostQuitMessage from the loop's thread makes GetMessageW in run() return 0 with this code,
    // and run() then cleans up and calls the exit hook; e.g. request_exit(3) ends run() with 3.
    if (!queue_->post([code] { PostQuitMessage(code); })) {
      // The loop cannot be reached: clean up from here and end.
      clean_up();
      call_exit_hook(code);
      // _Exit runs no destructors or atexit handlers and need not flush stdio, so pending output
      // is flushed first.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(code);
    }
  }
  platform::Clipboard& clipboard() override { return *clipboard_; }
  std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string> create_keyboard()
      override {
    return win32_backend::create_keyboard();
  }
  platform::Tray& tray() override { return *tray_; }

 private:
  // host::FacilityMaker
  std::expected<void, std::string> hold_single_instance(
      host::HandoverReceiver on_second_start) override;
  std::expected<std::unique_ptr<platform::LaunchAtLogin>, std::string> make_launch_at_login(
      const std::vector<std::string>& args) override;
  std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string> make_shortcuts(
      host::ShortcutReceiver on_shortcut) override;

  void post(std::function<void()> work) { queue_->post(std::move(work)); }
  PostToMain post_to_main() {
    return [this](std::function<void()> work) { post(std::move(work)); };
  }
  std::expected<void, std::string> open_with_system(std::string_view url) override;
  void clean_up();
  void create_window(std::function<void(std::expected<void, std::string>)> done);
  std::expected<std::filesystem::path, std::string> web_view_data_folder();

  // Declared first, so destroyed last: COM is left only after the tray, queue, clipboard, guard
  // and windows are gone.
  std::optional<ComApartment> apartment_;
  std::unique_ptr<NotificationTray> tray_;
  std::unique_ptr<MainThreadQueue> queue_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<SingleInstanceGuard> single_instance_;
  std::unique_ptr<MainWindow> window_;
  // Window "main" while its web view is being made.
  std::unique_ptr<MainWindow> pending_window_;
};

// The DPI mode is set before any window exists, COM is entered before anything uses it, and the
// queue is made before the facilities, whose callbacks post through it.
std::expected<void, host::RunFailure> Win32Host::build() {
  auto failed = [](std::string message) {
    return std::unexpected(host::RunFailure{host::RunFailure::Kind::Build, std::move(message)});
  };
  // Positions and sizes in physical pixels on every monitor; the window scales itself.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The web view and the shell's calls want a single-threaded apartment on the main thread.
  auto apartment = ComApartment::enter();
  if (!apartment) return failed(apartment.error());
  apartment_.emplace(std::move(*apartment));

  auto queue = MainThreadQueue::create();
  if (!queue) return failed(queue.error());
  queue_ = std::move(*queue);
  // A facility error is already a RunFailure and is passed on unchanged.
  if (auto made = make_facilities(create_paths()); !made) return std::unexpected(made.error());
  clipboard_ = create_clipboard();
  return {};
}

std::expected<void, std::string> Win32Host::hold_single_instance(
    host::HandoverReceiver on_second_start) {
  // On a second start the working folder and arguments go to the running instance; in a first
  // instance, hand-overs run on the main thread through post_to_main.
  auto instance = acquire_single_instance(context_.package.identifier, working_folder_utf8(), args_,
                                          post_to_main(), std::move(on_second_start));
  if (!instance) return std::unexpected(instance.error());
  if (std::holds_alternative<SecondInstance>(*instance)) {
    // The running instance has the command line now; nothing of this one was set up.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(0);
  }
  // Kept until clean_up() resets it, which lets a later start become the first.
  single_instance_ = std::move(std::get<std::unique_ptr<SingleInstanceGuard>>(*instance));
  return {};
}

std::expected<std::unique_ptr<platform::LaunchAtLogin>, std::string>
Win32Host::make_launch_at_login(const std::vector<std::string>& args) {
  auto executable = paths_->executable_path();
  if (!executable) return std::unexpected(executable.error());
  return create_launch_at_login(context_.package.product_name, *executable, args);
}

std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string> Win32Host::make_shortcuts(
    host::ShortcutReceiver on_shortcut) {
  return create_hotkeys(post_to_main(), std::move(on_shortcut));
}

std::expected<int, host::RunFailure> Win32Host::run() {
  // The loop is ready once it runs: the window and its web view, then the set-up hook, all from
  // the loop itself.
  std::optional<host::RunFailure> failure;
  // Posted before the loop starts, so it runs on the loop's first turns. failure lives in this
  // frame and is written while the loop below runs; a failed set-up quits with code 1.
  post([this, &failure] {
    create_window([this, &failure](std::expected<void, std::string> made) {
      failure = host::create_window_then_set_up([&made] { return made; }, builder_, app_, args_);
      if (failure) PostQuitMessage(1);
    });
  });

  MSG message{};
  int code = 0;
  for (;;) {
    // 0 means WM_QUIT, whose wParam carries the code given to PostQuitMessage; -1 means the call
    // itself failed.
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      code = static_cast<int>(message.wParam);
      break;
    }
    if (got == -1)
      return std::unexpected(
          host::RunFailure{host::RunFailure::Kind::Build, os::win32::last_error_text()});
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // A failed start skips clean_up() and the exit hook and reports the failure instead of code 1.
  if (failure) return std::unexpected(*failure);
  clean_up();
  call_exit_hook(code);
  return code;
}

// done is called once: at once if the window or data folder cannot be had, else when attaching
// completes. pending_window_ keeps the window alive meanwhile and moves to window_ only on
// success, so earlier page calls are routed with a null window.
void Win32Host::create_window(std::function<void(std::expected<void, std::string>)> done) {
  auto window = MainWindow::create(context_, window_handlers());
  if (!window) return done(std::unexpected(window.error()));
  auto data = web_view_data_folder();
  if (!data) return done(std::unexpected(data.error()));
  pending_window_ = std::move(*window);
  pending_window_->attach_web_view(
      context_, std::move(*data),
      [this](host::InvokeRequest request, host::InvokeOrigin origin) {
        route_page_call(std::move(request), origin, window_.get());
      },
      [this, done = std::move(done)](std::expected<void, std::string> attached) {
        if (attached) window_ = std::move(pending_window_);
        done(std::move(attached));
      });
}

std::expected<std::filesystem::path, std::string> Win32Host::web_view_data_folder() {
  // The builder's data_folder function wins when set; otherwise the package's app data folder.
  // E.g. a base of ...\<identifier> gives ...\<identifier>\WebView2.
  auto data = builder_.data_folder() ? builder_.data_folder()(*paths_)
                                     : paths_->app_data_dir(context_.package.identifier);
  if (!data) return std::unexpected(data.error());
  return *data / "WebView2";
}

// Used at the loop's normal end and by request_exit's fallback: the tray icon goes, the guard is
// released so a later start can be first, and the window is hidden.
void Win32Host::clean_up() {
  tray_->remove();
  single_instance_.reset();
  if (window_) window_->hide();
}

std::expected<void, std::string> Win32Host::open_with_system(std::string_view url) {
  const std::wstring target = os::win32::wide(url);
  // The extended call tells a failure by the system's own error code (the plain one's results up
  // to 32 are codes of its own), and shows no dialog of its own about it.
  SHELLEXECUTEINFOW request{};
  request.cbSize = sizeof request;
  // NOASYNC makes the call finish the launch before returning; lpFile points into target, which
  // lives until then.
  request.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  request.lpVerb = L"open";
  request.lpFile = target.c_str();
  request.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&request)) return std::unexpected(os::win32::last_error_text());
  return {};
}

}  // namespace

std::expected<std::unique_ptr<host::Application>, host::RunFailure> build_application(
    host::Builder builder, host::AppContext context, std::vector<std::string> args) {
  return host::build_host<Win32Host>(std::move(builder), std::move(context), std::move(args));
}

}  // namespace win32_backend
