// Window "main" as the packaged record gives it, its queries, and its close and focus events.

#include "backends/win32/main_window.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "host/app_context.h"
#include "os/win32/handles.h"
#include "pump.h"

namespace {

// Event kinds in arrival order. Separately, it keeps the focused flag of each FocusChanged event
// only, so focus.back() is the latest focus change.
struct Recorded {
  std::vector<platform::WindowEvent::Kind> kinds;
  std::vector<bool> focus;
};

class Win32MainWindow : public ::testing::Test {
 protected:
  // The handler records each event. While cancel_close is true, it cancels a close request and
  // hides the window instead. open_url reports success and does nothing.
  void SetUp() override {
    auto created = win32_backend::MainWindow::create(
        context,
        win32_backend::MainWindow::Handlers{
            .on_event =
                [this](platform::Window& w, const platform::WindowEvent& e) {
                  recorded.kinds.push_back(e.kind);
                  if (e.kind == platform::WindowEvent::Kind::FocusChanged)
                    recorded.focus.push_back(e.focused);
                  if (e.kind == platform::WindowEvent::Kind::CloseRequested && cancel_close) {
                    e.prevent_close();
                    w.hide();
                  }
                },
            .open_url = [](std::string_view) { return std::expected<void, std::string>{}; },
        });
    ASSERT_TRUE(created) << created.error();
    // created holds the window on success. Ownership moves into the fixture, which keeps the
    // window until the fixture is destroyed.
    window = std::move(*created);
  }

  // Member initializers run in the constructor, before SetUp, so context is ready when create uses
  // it.
  host::AppContext context = host::build_app_context(host::EmbeddedAssets{});
  std::unique_ptr<win32_backend::MainWindow> window;
  Recorded recorded;
  // This starts true, so the first WM_CLOSE in the focus test only hides the window. That test
  // then sets it to false so that a second close destroys the window.
  bool cancel_close = true;
};

TEST_F(Win32MainWindow, IsAHiddenFramelessTopmostPopUpWithoutTaskbarButtonAtItsSize) {
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window->hwnd(), GWL_STYLE));
  const auto ex_style = static_cast<DWORD>(GetWindowLongPtrW(window->hwnd(), GWL_EXSTYLE));
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(ex_style & WS_EX_TOPMOST);
  EXPECT_TRUE(ex_style & WS_EX_TOOLWINDOW);
  EXPECT_EQ(window->is_visible(), false);

  const double scale = GetDpiForWindow(window->hwnd()) / 96.0;
  auto size = window->outer_size();
  ASSERT_TRUE(size);
  // The window is 820 by 520 logical pixels, scaled by DPI and rounded to the nearest pixel. For
  // example, at 144 DPI the scale is 1.5, which gives 1230 by 780.
  EXPECT_EQ(size->width, static_cast<std::uint32_t>(820 * scale + 0.5));
  EXPECT_EQ(size->height, static_cast<std::uint32_t>(520 * scale + 0.5));
  // The client area is the whole window: no frame is drawn.
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  // The width is compared only against the client right edge, because GetClientRect always puts
  // left at 0.
  EXPECT_EQ(static_cast<std::uint32_t>(client.right), size->width);

  // Not below the minimum size.
  SetWindowPos(window->hwnd(), nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  size = window->outer_size();
  ASSERT_TRUE(size);
  EXPECT_GE(size->width, static_cast<std::uint32_t>(640 * scale));
  EXPECT_GE(size->height, static_cast<std::uint32_t>(400 * scale));
}

TEST_F(Win32MainWindow, TheMonitorUnderAPointCarriesItsWorkArea) {
  auto monitor = window->monitor_from_point(10, 10);
  ASSERT_TRUE(monitor);
  // The outer check is for a query error. The inner one requires that a monitor was found at the
  // point.
  ASSERT_TRUE(*monitor);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromPoint(POINT{10, 10}, MONITOR_DEFAULTTONULL), &info);
  EXPECT_EQ((*monitor)->work_area.position.x, info.rcWork.left);
  EXPECT_EQ((*monitor)->work_area.size.width,
            static_cast<std::uint32_t>(info.rcWork.right - info.rcWork.left));
  EXPECT_EQ((*monitor)->work_area.size.height,
            static_cast<std::uint32_t>(info.rcWork.bottom - info.rcWork.top));
  EXPECT_GT((*monitor)->scale_factor, 0);

  auto nowhere = window->monitor_from_point(-100000, -100000);
  ASSERT_TRUE(nowhere);
  // A point outside every monitor is a success with no monitor, not an error.
  EXPECT_FALSE(*nowhere);

  window->set_position({33, 44});
  RECT r{};
  GetWindowRect(window->hwnd(), &r);
  EXPECT_EQ(r.left, 33);
  EXPECT_EQ(r.top, 44);
}

TEST_F(Win32MainWindow, MaximisedItFillsItsMonitorsWorkAreaAndNoMore) {
  window->show();
  window->toggle_maximize();
  // Maximising completes through the window's messages, so the test pumps until the window reports
  // it is zoomed.
  ASSERT_TRUE(win32_test::pump_until([&] { return IsZoomed(window->hwnd()) != 0; }, 3000));
  RECT client{};
  GetClientRect(window->hwnd(), &client);
  // This converts the client rectangle's two corners to screen coordinates, so they can be
  // compared with the monitor's work area.
  MapWindowPoints(window->hwnd(), nullptr, reinterpret_cast<POINT*>(&client), 2);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window->hwnd(), MONITOR_DEFAULTTONEAREST), &info));
  EXPECT_EQ(client.left, info.rcWork.left);
  EXPECT_EQ(client.top, info.rcWork.top);
  EXPECT_EQ(client.right, info.rcWork.right);
  EXPECT_EQ(client.bottom, info.rcWork.bottom);

  window->toggle_maximize();
  EXPECT_TRUE(win32_test::pump_until([&] { return IsZoomed(window->hwnd()) == 0; }, 3000));
}

TEST_F(Win32MainWindow, ShownItTakesTheFocusLosingItAndClosingItAreReported) {
  window->unminimize();
  window->show();
  window->set_focus();
  EXPECT_EQ(window->is_visible(), true);
  // Activation arrives as messages, so the test pumps until the window reports the focus. The last
  // recorded focus change must then be a gain.
  EXPECT_TRUE(win32_test::pump_until([&] { return window->is_focused() == true; }, 3000));
  ASSERT_FALSE(recorded.focus.empty());
  EXPECT_TRUE(recorded.focus.back());

  // Another window takes the focus.
  os::win32::UniqueWindow other(
      CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  SetForegroundWindow(other.get());
  EXPECT_TRUE(win32_test::pump_until([&] { return !recorded.focus.back(); }, 3000));

  // A close request that the handler cancels leaves the window, hidden.
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  ASSERT_FALSE(recorded.kinds.empty());
  EXPECT_EQ(recorded.kinds.back(), platform::WindowEvent::Kind::CloseRequested);
  EXPECT_TRUE(window->exists());
  EXPECT_EQ(window->is_visible(), false);

  // One that nobody cancels closes it for good.
  cancel_close = false;
  SendMessageW(window->hwnd(), WM_CLOSE, 0, 0);
  // With no cancellation, the same message destroys the window, and exists() becomes false.
  EXPECT_FALSE(window->exists());
}

}  // namespace
