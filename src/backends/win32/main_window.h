#pragma once
// Window "main": a frameless, resizable pop-up from the packaged window record, sized for the DPI
// of its monitor, with the web view filling it but for the band along its edges that resizes it.
// Main thread only.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "backends/win32/message_window.h"
#include "backends/win32/webview.h"
#include "host/app_context.h"
#include "host/host_window.h"

namespace win32_backend {

class MainWindow final : public host::HostWindow {
 public:
  using Handlers = host::WindowHandlers;

  // Creates the window hidden and centred on the primary monitor, without its web view yet.
  static std::expected<std::unique_ptr<MainWindow>, std::string> create(
      const host::AppContext& context, Handlers handlers);
  // Makes the web view that fills the window, its runtime's data in `user_data_folder`; `done` is
  // called once, from the message loop, when it loads the page or could not be made.
  void attach_web_view(const host::AppContext& context, std::filesystem::path user_data_folder,
                       InvokeSink on_invoke,
                       std::function<void(std::expected<void, std::string>)> done);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  HWND hwnd() const { return window_ ? window_->hwnd() : nullptr; }
  // False once the window was closed for good (a close that nobody cancelled).
  bool exists() const { return window_ != nullptr && !destroyed_; }
  WebView* web_view() { return web_view_.get(); }
  bool shows_own_page() const { return web_view_ && web_view_->shows_own_page(); }

  // platform::Window
  void disable_browser_accelerator_keys() override {
    if (web_view_) web_view_->disable_browser_accelerator_keys();
  }
  std::expected<platform::CursorPosition, std::string> cursor_position() override;
  std::expected<std::optional<platform::Monitor>, std::string> monitor_from_point(
      double x, double y) override;
  std::expected<platform::PhysicalSize, std::string> outer_size() override;
  std::expected<bool, std::string> is_visible() override;
  std::expected<bool, std::string> is_focused() override;
  void set_position(platform::PhysicalPosition position) override;
  void center() override;
  void unminimize() override;
  void show() override;
  void hide() override;
  void set_focus() override;

  // host::HostOperations
  host::EventListeners& listeners() override {
    return web_view_ ? web_view_->listeners() : no_listeners_;
  }
  void start_dragging() override;
  void toggle_maximize() override;

 private:
  MainWindow(const config::WindowRecord& record, Handlers handlers);
  std::optional<LRESULT> handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  // Makes the web view from `web_view_options_`; `web_view_made` takes what comes.
  void make_web_view();
  void web_view_made(WebViewResult made);
  // The wait for the first web view is over: the start fails.
  void web_view_late();
  // The runtime's browser process ended: its web view is closed for good, a new one is made.
  void replace_web_view();
  // The page stands complete, or the wait for it is over: a held show happens now.
  void page_ready();
  void show_now();
  // A show with the page made visible and the window kept off the screen until the page has
  // drawn what it shows after everything sent to it at the show (or a deadline is over).
  void begin_reveal();
  void ask_drawn(WPARAM stage);
  void page_drawn(unsigned frame);
  void reveal();
  void set_background(COLORREF color);
  LRESULT hit_test(HWND hwnd, LPARAM lparam) const;
  // The band along the edges where the window is resized; none when it cannot be.
  int resize_border() const;
  // The client area less the resize band: the runtime's child window takes every mouse hit test
  // over the web view's bounds, so the band is left to the window's own.
  RECT web_view_bounds() const;
  int scaled(double logical) const;

  const config::WindowRecord& record_;
  std::unique_ptr<MessageWindow> window_;
  std::unique_ptr<WebView> web_view_;
  WebViewOptions web_view_options_;
  // Called once with the first web view or why there is none; empty after.
  std::function<void(std::expected<void, std::string>)> web_view_done_;
  // The first web view did not come in time: one that comes after is dropped.
  bool web_view_given_up_ = false;
  host::EventListeners no_listeners_;
  bool destroyed_ = false;
  // A show waits only for a page being loaded.
  bool page_ready_ = true;
  bool show_held_ = false;
  // The number of the last ask for the page's drawn word; a reveal waits for its answer.
  unsigned drawn_asked_ = 0;
  bool reveal_pending_ = false;
  COLORREF background_ = 0;
};

}  // namespace win32_backend
