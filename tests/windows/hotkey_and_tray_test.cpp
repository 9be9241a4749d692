// The global shortcut's registration and the notification-area icon.

#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>

#include "backends/win32/facilities.h"
#include "fakes/fake_platform.h"
#include "pump.h"

namespace {

constexpr platform::Shortcut kCtrlShiftV{.control = true, .shift = true, .key = 'V'};

TEST(Win32HotKeys, CtrlShiftVRegistersOnceAndAPressReachesTheHandler) {
  std::vector<platform::ShortcutState> states;
  std::vector<std::function<void()>> posted;
  auto hotkeys = win32_backend::create_hotkeys(
      [&](std::function<void()> work) { posted.push_back(std::move(work)); },
      [&](const platform::Shortcut& keys, platform::ShortcutState state) {
        EXPECT_EQ(keys, kCtrlShiftV);
        states.push_back(state);
      });
  ASSERT_TRUE(hotkeys) << hotkeys.error();
  ASSERT_TRUE((*hotkeys)->register_shortcut(kCtrlShiftV));

  // Held by us already: the system refuses a second registration with its own text.
  auto other = win32_backend::create_hotkeys(
      [](std::function<void()>) {}, [](const platform::Shortcut&, platform::ShortcutState) {});
  ASSERT_TRUE(other);
  auto refused = (*other)->register_shortcut(kCtrlShiftV);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().ends_with("(os error 1409)")) << refused.error();
  other->reset();

  // The system's press message, as it arrives on the facility's window.
  HWND window = FindWindowExW(HWND_MESSAGE, nullptr, L"com.vellorin.app-hotkeys", nullptr);
  ASSERT_NE(window, nullptr);
  PostMessageW(window, WM_HOTKEY, 1, MAKELPARAM(MOD_CONTROL | MOD_SHIFT, 'V'));
  EXPECT_TRUE(win32_test::pump_until([&] { return !states.empty(); }));
  ASSERT_EQ(states, std::vector{platform::ShortcutState::Pressed});
  // The keys are not down: the release follows through the main thread.
  EXPECT_TRUE(win32_test::pump_until([&] { return !posted.empty(); }));
  for (auto& work : posted) work();
  EXPECT_EQ(states.back(), platform::ShortcutState::Released);
}

// Keeps what the tray reports; the tray's handlers are plain functions that reach it through App.
struct RecordingBackend : fakes::FakeBackend {
  std::vector<platform::TrayEvent> tray_events;
};

HWND tray_window() { return FindWindowW(L"com.vellorin.app-tray", nullptr); }

// True while the notification area knows our icon: changing it succeeds only then.
bool icon_present(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  data.uFlags = NIF_TIP;
  wcscpy(data.szTip, L"Vellorin");
  return Shell_NotifyIconW(NIM_MODIFY, &data) != 0;
}

TEST(Win32Tray, TheIconIsAddedReportsClicksComesBackWithTheTaskbarAndIsRemoved) {
  RecordingBackend backend;
  auto tray = win32_backend::create_tray();
  auto open = tray->create_item("open", "Open Vellorin", true);
  auto pause = tray->create_check_item("pause", "Pause capture", true, false);
  auto separator = tray->create_separator();
  ASSERT_TRUE(open && pause && separator);
  auto menu = tray->create_menu({*open, *pause, *separator});
  ASSERT_TRUE(menu) << menu.error();
  EXPECT_TRUE((*pause)->set_checked(true));

  platform::TrayIconDesc desc;
  desc.id = "main";
  desc.tooltip = "Vellorin";
  desc.menu = *menu;
  desc.menu_on_left_click = false;
  desc.icon = image::RgbaImage{16, 16, std::vector<std::uint8_t>(16 * 16 * 4, 0xC0)};
  desc.on_event = [&backend](const platform::TrayEvent& event) {
    backend.tray_events.push_back(event);
  };
  ASSERT_TRUE(tray->build_icon(std::move(desc)));

  HWND window = tray_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(icon_present(window));

  // The notification area's mouse messages, as Explorer sends them.
  SendMessageW(window, WM_APP + 1, 1, WM_LBUTTONDOWN);
  SendMessageW(window, WM_APP + 1, 1, WM_LBUTTONUP);
  SendMessageW(window, WM_APP + 1, 1, WM_MOUSEMOVE);
  using platform::TrayEvent;
  ASSERT_EQ(backend.tray_events.size(), 3u);
  EXPECT_EQ(backend.tray_events[0].state, TrayEvent::ButtonState::Down);
  EXPECT_EQ(backend.tray_events[1].kind, TrayEvent::Kind::Click);
  EXPECT_EQ(backend.tray_events[1].button, TrayEvent::Button::Left);
  EXPECT_EQ(backend.tray_events[1].state, TrayEvent::ButtonState::Up);
  EXPECT_EQ(backend.tray_events[2].kind, TrayEvent::Kind::Move);

  // A new taskbar starts empty and announces itself: the icon is added again.
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
  EXPECT_FALSE(icon_present(window));
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_present(window));
  // Announced while the icon is still there, it leaves the icon ours to remove at exit.
  SendMessageW(window, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(icon_present(window));

  tray->remove();
  EXPECT_FALSE(icon_present(window));
  EXPECT_EQ(tray_window(), nullptr);
}

}  // namespace
