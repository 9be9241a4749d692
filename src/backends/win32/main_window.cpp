#include "backends/win32/main_window.h"

#include <dwmapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "backends/win32/page_background.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

constexpr double kDefaultDpi = 96.0;
// A page that never tells it stands complete does not keep the window away for longer.
constexpr UINT kReadyDeadlineMs = 3000;
constexpr UINT_PTR kReadyTimer = 1;
// A runtime that has not made the first web view by then will not: a completion that never comes
// (another process holding the data folder, a runtime that hangs) ends the start instead of
// leaving a process without a window.
constexpr UINT kWebViewDeadlineMs = 10000;
constexpr UINT_PTR kWebViewTimer = 2;
// Nor does a page that never tells it has drawn keep the window off the screen.
constexpr UINT kDrawnDeadlineMs = 500;
constexpr UINT_PTR kDrawnTimer = 3;
// Posted to the window when the runtime's browser process has ended.
constexpr UINT kReplaceWebView = WM_APP + 1;
// Posted to the window to ask the page for its drawn word behind what a show's caller posts.
constexpr UINT kAskDrawnMessage = WM_APP + 2;

DWORD style_of(const config::WindowRecord& record) {
  // Without decorations the window is a pop-up; the thick frame only gives it resizing edges (its
  // non-client area is taken away in WM_NCCALCSIZE) and, with the frame margin, the shadow.
  DWORD style = record.decorations ? WS_OVERLAPPEDWINDOW : WS_POPUP;
  if (record.resizable) style |= WS_THICKFRAME;
  if (record.maximizable) style |= WS_MAXIMIZEBOX;
  if (record.minimizable) style |= WS_MINIMIZEBOX;
  if (record.closable) style |= WS_SYSMENU;
  return style;
}

DWORD ex_style_of(const config::WindowRecord& record) {
  DWORD style = 0;
  if (record.always_on_top) style |= WS_EX_TOPMOST;
  if (record.skip_taskbar) style |= WS_EX_TOOLWINDOW;  // no taskbar button
  return style;
}

UINT dpi_of_monitor(HMONITOR monitor) {
  UINT x = 0, y = 0;
  if (monitor != nullptr && SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y)) &&
      x != 0)
    return x;
  const UINT system = GetDpiForSystem();
  return system != 0 ? system : static_cast<UINT>(kDefaultDpi);
}

std::optional<MONITORINFO> work_area_of(HMONITOR monitor) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (monitor == nullptr || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

}  // namespace

MainWindow::MainWindow(const config::WindowRecord& record, Handlers handlers)
    : HostWindow(std::string(record.label), std::move(handlers)), record_(record) {}

MainWindow::~MainWindow() {
  web_view_.reset();
  window_.reset();
}

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(
    const host::AppContext& context, Handlers handlers) {
  const config::WindowRecord& record = context.main_window;
  std::unique_ptr<MainWindow> self(new MainWindow(record, std::move(handlers)));

  // The inner size is in logical pixels: scaled for the monitor that the window first appears on.
  const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  const double scale = dpi_of_monitor(primary) / kDefaultDpi;
  const int width = static_cast<int>(std::lround(record.width * scale));
  const int height = static_cast<int>(std::lround(record.height * scale));
  RECT bounds{0, 0, width, height};
  if (record.center) {
    if (auto info = work_area_of(primary)) {
      const RECT& wa = info->rcWork;
      bounds.left = wa.left + (wa.right - wa.left - width) / 2;
      bounds.top = wa.top + (wa.bottom - wa.top - height) / 2;
      bounds.right = bounds.left + width;
      bounds.bottom = bounds.top + height;
    }
  }
  const std::wstring title = os::win32::wide(record.title);
  self->background_ = page_background_before_the_page();
  MainWindow* raw = self.get();
  auto window = MessageWindow::create(
      {.class_name = L"com.vellorin.app-main",
       .title = title.c_str(),
       .ex_style = ex_style_of(record),
       .style = style_of(record),
       .bounds = bounds,
       .icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512),
                                             IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED))},
      [raw](HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        return raw->handle(hwnd, message, wparam, lparam);
      });
  if (!window) return std::unexpected(window.error());
  self->window_ = std::move(*window);

  if (record.shadow && !record.decorations) {
    // A one-pixel frame margin keeps the system's drop shadow on the frameless window; without
    // composition (or under a system that lacks it) there is simply no shadow.
    const MARGINS margins{1, 1, 1, 1};
    DwmExtendFrameIntoClientArea(self->hwnd(), &margins);
  }
  // Apply the frame change now that the procedure knows the window.
  SetWindowPos(self->hwnd(), nullptr, 0, 0, 0, 0,
               SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  return self;
}

void MainWindow::attach_web_view(const host::AppContext& context,
                                 std::filesystem::path user_data_folder, InvokeSink on_invoke,
                                 std::function<void(std::expected<void, std::string>)> done) {
  web_view_options_ = WebViewOptions{
      .parent = hwnd(),
      .context = &context,
      .user_data_folder = std::move(user_data_folder),
      .on_invoke = std::move(on_invoke),
      .on_page_ready = [this] { page_ready(); },
      .on_page_drawn = [this](unsigned frame) { page_drawn(frame); },
      .on_page_background = [this](COLORREF color) { set_background(color); },
      .on_browser_gone = [this] { PostMessageW(hwnd(), kReplaceWebView, 0, 0); },
  };
  web_view_done_ = std::move(done);
  SetTimer(hwnd(), kWebViewTimer, kWebViewDeadlineMs, nullptr);
  make_web_view();
}

void MainWindow::make_web_view() {
  page_ready_ = false;
  create_webview(web_view_options_, [this](WebViewResult made) { web_view_made(std::move(made)); });
}

void MainWindow::web_view_made(WebViewResult made) {
  if (exists()) KillTimer(hwnd(), kWebViewTimer);
  auto done = std::exchange(web_view_done_, nullptr);
  if (!made) {
    if (done)
      done(std::unexpected(made.error()));
    else
      std::fprintf(stderr, "vellorin: cannot make a new web view: %s\n", made.error().c_str());
    return;
  }
  if (web_view_given_up_) return;  // the start has failed already
  web_view_ = std::move(*made);
  web_view_->resize(web_view_bounds());
  web_view_->set_background(background_);
  // Visible while the page loads, though the window may not be: the runtime throttles the timers
  // and the drawing of a web view made invisible, and the page's road to its word that it stands
  // complete runs on both. Invisible again once it stands complete, unless the window is shown.
  web_view_->set_visible(true);
  if (done) done({});
}

void MainWindow::web_view_late() {
  if (exists()) KillTimer(hwnd(), kWebViewTimer);
  auto done = std::exchange(web_view_done_, nullptr);
  if (!done) return;
  web_view_given_up_ = true;
  done(std::unexpected("the web view's runtime did not make the web view within " +
                       std::to_string(kWebViewDeadlineMs / 1000) + " seconds"));
}

void MainWindow::replace_web_view() {
  if (!exists() || !web_view_) return;
  std::fprintf(stderr, "vellorin: the web view's browser process ended; making a new web view\n");
  // A reveal under way waits for the new page instead, as a show does while a page loads: the old
  // page will never tell it has drawn.
  if (std::exchange(reveal_pending_, false)) {
    KillTimer(hwnd(), kDrawnTimer);
    show_held_ = true;
    SetTimer(hwnd(), kReadyTimer, kReadyDeadlineMs, nullptr);
  }
  // Closed by the runtime already: only what the program holds of it is let go.
  web_view_.reset();
  make_web_view();
}

int MainWindow::scaled(double logical) const {
  const UINT dpi = hwnd() != nullptr ? GetDpiForWindow(hwnd()) : 0;
  return static_cast<int>(std::lround(logical * (dpi != 0 ? dpi : kDefaultDpi) / kDefaultDpi));
}

int MainWindow::resize_border() const {
  if (!record_.resizable || record_.decorations || !exists() || IsZoomed(hwnd()) ||
      IsIconic(hwnd()))
    return 0;
  const UINT dpi = GetDpiForWindow(hwnd());
  return GetSystemMetricsForDpi(SM_CXSIZEFRAME, dpi) +
         GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
}

RECT MainWindow::web_view_bounds() const {
  RECT client{};
  GetClientRect(hwnd(), &client);
  const int border = resize_border();
  if (client.right > 2 * border && client.bottom > 2 * border)
    InflateRect(&client, -border, -border);
  return client;
}

LRESULT MainWindow::hit_test(HWND hwnd, LPARAM lparam) const {
  const int edge = resize_border();
  if (edge == 0) return HTCLIENT;
  RECT r{};
  GetWindowRect(hwnd, &r);
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  const bool left = x < r.left + edge, right = x >= r.right - edge;
  const bool top = y < r.top + edge, bottom = y >= r.bottom - edge;
  if (top && left) return HTTOPLEFT;
  if (top && right) return HTTOPRIGHT;
  if (bottom && left) return HTBOTTOMLEFT;
  if (bottom && right) return HTBOTTOMRIGHT;
  if (left) return HTLEFT;
  if (right) return HTRIGHT;
  if (top) return HTTOP;
  if (bottom) return HTBOTTOM;
  return HTCLIENT;
}

std::optional<LRESULT> MainWindow::handle(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE: {
      // No title bar and no frame: the client area is the whole window. Maximised, the system
      // makes the window overhang its monitor by the frame it would have: the client area is then
      // the monitor's work area.
      if (record_.decorations || wparam != TRUE) return std::nullopt;
      if (IsZoomed(hwnd)) {
        auto* sizes = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
        if (auto info = work_area_of(MonitorFromRect(&sizes->rgrc[0], MONITOR_DEFAULTTONEAREST)))
          sizes->rgrc[0] = info->rcWork;
      }
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT: {
      // What shows where the page has not drawn (before its first frame, or while it resizes):
      // the page's own background.
      PAINTSTRUCT paint{};
      if (HDC dc = BeginPaint(hwnd, &paint)) {
        SetDCBrushColor(dc, background_);
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        EndPaint(hwnd, &paint);
      }
      return 0;
    }
    case kAskDrawnMessage:
      ask_drawn(wparam);
      return 0;
    case WM_NCHITTEST:
      if (record_.decorations) return std::nullopt;
      return hit_test(hwnd, lparam);
    case WM_GETMINMAXINFO: {
      auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
      limits->ptMinTrackSize.x = scaled(record_.min_width);
      limits->ptMinTrackSize.y = scaled(record_.min_height);
      return 0;
    }
    case WM_DPICHANGED: {
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    case WM_MOVE:
      if (web_view_) web_view_->parent_moved();
      return std::nullopt;
    case WM_TIMER:
      if (wparam == kReadyTimer) {
        page_ready();
        return 0;
      }
      if (wparam == kWebViewTimer) {
        web_view_late();
        return 0;
      }
      if (wparam == kDrawnTimer) {
        reveal();
        return 0;
      }
      return std::nullopt;
    case kReplaceWebView:
      replace_web_view();
      return 0;
    case WM_SIZE:
      if (web_view_) web_view_->resize(web_view_bounds());
      return std::nullopt;
    case WM_ACTIVATE:
      tell(platform::WindowEvent{.kind = platform::WindowEvent::Kind::FocusChanged,
                                 .focused = LOWORD(wparam) != WA_INACTIVE,
                                 .prevent_close = {}});
      return std::nullopt;
    case WM_CLOSE: {
      bool prevented = false;
      tell(platform::WindowEvent{.kind = platform::WindowEvent::Kind::CloseRequested,
                                 .focused = false,
                                 .prevent_close = [&prevented] { prevented = true; }});
      if (prevented) return 0;
      return std::nullopt;  // closed for good
    }
    case WM_NCDESTROY:
      destroyed_ = true;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::expected<platform::CursorPosition, std::string> MainWindow::cursor_position() {
  POINT at{};
  if (!GetCursorPos(&at)) return std::unexpected(os::win32::last_error_text());
  return platform::CursorPosition{static_cast<double>(at.x), static_cast<double>(at.y)};
}

std::expected<std::optional<platform::Monitor>, std::string> MainWindow::monitor_from_point(
    double x, double y) {
  const POINT at{static_cast<LONG>(std::floor(x)), static_cast<LONG>(std::floor(y))};
  HMONITOR monitor = MonitorFromPoint(at, MONITOR_DEFAULTTONULL);
  if (monitor == nullptr) return std::optional<platform::Monitor>{};
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return std::unexpected(os::win32::last_error_text());
  auto rect_of = [](const RECT& r) {
    return platform::Rect{{r.left, r.top},
                          {static_cast<std::uint32_t>(r.right - r.left),
                           static_cast<std::uint32_t>(r.bottom - r.top)}};
  };
  platform::Monitor result;
  result.name = os::win32::utf8(info.szDevice);
  const platform::Rect whole = rect_of(info.rcMonitor);
  result.position = whole.position;
  result.size = whole.size;
  result.work_area = rect_of(info.rcWork);
  result.scale_factor = dpi_of_monitor(monitor) / kDefaultDpi;
  return std::optional<platform::Monitor>(std::move(result));
}

std::expected<platform::PhysicalSize, std::string> MainWindow::outer_size() {
  RECT r{};
  if (!exists() || !GetWindowRect(hwnd(), &r)) return std::unexpected(os::win32::last_error_text());
  return platform::PhysicalSize{static_cast<std::uint32_t>(r.right - r.left),
                                static_cast<std::uint32_t>(r.bottom - r.top)};
}

std::expected<bool, std::string> MainWindow::is_visible() {
  if (!exists()) return std::unexpected(std::string("the window is gone"));
  return IsWindowVisible(hwnd()) != 0;
}

std::expected<bool, std::string> MainWindow::is_focused() {
  if (!exists()) return std::unexpected(std::string("the window is gone"));
  return GetForegroundWindow() == hwnd();
}

void MainWindow::set_position(platform::PhysicalPosition position) {
  if (exists())
    SetWindowPos(hwnd(), nullptr, position.x, position.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::center() {
  if (!exists()) return;
  auto info = work_area_of(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST));
  RECT r{};
  if (!info || !GetWindowRect(hwnd(), &r)) return;
  const RECT& wa = info->rcWork;
  const int x = wa.left + (wa.right - wa.left - (r.right - r.left)) / 2;
  const int y = wa.top + (wa.bottom - wa.top - (r.bottom - r.top)) / 2;
  SetWindowPos(hwnd(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::unminimize() {
  if (exists() && IsIconic(hwnd())) ShowWindow(hwnd(), SW_RESTORE);
}

void MainWindow::show() {
  if (!exists()) return;
  if (!page_ready_) {
    // Shown once the page stands complete, so that the first frame is the whole page instead of
    // a blank window while the runtime loads it.
    show_held_ = true;
    SetTimer(hwnd(), kReadyTimer, kReadyDeadlineMs, nullptr);
    return;
  }
  show_now();
}

void MainWindow::show_now() {
  if (!web_view_) {
    ShowWindow(hwnd(), SW_SHOW);
    set_focus();
    return;
  }
  begin_reveal();
}

void MainWindow::page_ready() {
  if (exists()) KillTimer(hwnd(), kReadyTimer);
  if (page_ready_) return;
  page_ready_ = true;
  if (std::exchange(show_held_, false) && exists()) {
    show_now();
  } else if (web_view_ && !reveal_pending_ && exists() && !IsWindowVisible(hwnd())) {
    web_view_->set_visible(false);  // loaded: hidden with its window until the next show
  }
}

void MainWindow::begin_reveal() {
  reveal_pending_ = true;
  web_view_->set_visible(true);
  SetTimer(hwnd(), kDrawnTimer, kDrawnDeadlineMs, nullptr);
  PostMessageW(hwnd(), kAskDrawnMessage, 0, 0);
}

// A show is followed, in the same turn of the loop, by the events its caller emits (the page
// resets its view at one of them), each posted to the loop: the ask is posted once more from the
// loop, so that it goes to the page behind them.
void MainWindow::ask_drawn(WPARAM stage) {
  if (!reveal_pending_ || !web_view_) return;
  if (stage == 0) {
    PostMessageW(hwnd(), kAskDrawnMessage, 1, 0);
    return;
  }
  web_view_->ask_drawn(++drawn_asked_);
}

void MainWindow::page_drawn(unsigned frame) {
  // The window is revealed from the loop, not from within the runtime's event.
  if (reveal_pending_ && frame == drawn_asked_ && exists())
    SetTimer(hwnd(), kDrawnTimer, 0, nullptr);
}

void MainWindow::reveal() {
  if (exists()) KillTimer(hwnd(), kDrawnTimer);
  if (!std::exchange(reveal_pending_, false) || !exists()) return;
  ShowWindow(hwnd(), SW_SHOW);
  set_focus();
}

void MainWindow::set_background(COLORREF color) {
  if (color == background_) return;
  background_ = color;
  if (web_view_) web_view_->set_background(color);
  if (exists()) InvalidateRect(hwnd(), nullptr, TRUE);
}

void MainWindow::hide() {
  show_held_ = false;
  reveal_pending_ = false;
  if (!exists()) return;
  KillTimer(hwnd(), kDrawnTimer);
  ShowWindow(hwnd(), SW_HIDE);
  if (web_view_) web_view_->set_visible(false);
}

void MainWindow::set_focus() {
  // The held show (or the reveal) takes the focus when it happens.
  if (!exists() || show_held_ || reveal_pending_) return;
  SetForegroundWindow(hwnd());
  SetFocus(hwnd());
  // The keys go to the page.
  if (web_view_) web_view_->focus();
}

void MainWindow::start_dragging() {
  if (!exists()) return;
  // The system's move loop runs until the button is released: posted, it starts once the page's
  // call has been answered instead of holding the answer until the drag ends.
  ReleaseCapture();
  POINT at{};
  GetCursorPos(&at);
  PostMessageW(hwnd(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
}

void MainWindow::toggle_maximize() {
  if (exists()) ShowWindow(hwnd(), IsZoomed(hwnd()) ? SW_RESTORE : SW_MAXIMIZE);
}

}  // namespace win32_backend
