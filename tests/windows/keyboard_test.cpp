// The paste keystrokes reach the focused control of another window, and no key stays down.

#include <windows.h>
#include <gtest/gtest.h>

#include "backends/win32/facilities.h"
#include "os/win32/handles.h"
#include "pump.h"

namespace {

// A top-level window with an EDIT control that has the keyboard focus.
class EditWindow {
 public:
  EditWindow() {
    frame_.reset(CreateWindowExW(0, L"STATIC", L"paste target", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 100, 100, 400, 200, nullptr, nullptr, GetModuleHandleW(nullptr),
                                 nullptr));
    // EDIT needs a frame that forwards messages: STATIC does, and the edit is its child.
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 300,
                            30, frame_.get(), nullptr, GetModuleHandleW(nullptr), nullptr);
    SetForegroundWindow(frame_.get());
    SetFocus(edit_);
    win32_test::pump_until([&] { return GetFocus() == edit_; }, 3000);
  }
  bool focused() const { return GetFocus() == edit_; }
  std::wstring text() const {
    std::wstring buffer(256, L'\0');
    buffer.resize(static_cast<std::size_t>(
        GetWindowTextW(edit_, buffer.data(), static_cast<int>(buffer.size()))));
    return buffer;
  }

 private:
  os::win32::UniqueWindow frame_;
  HWND edit_ = nullptr;
};

// The keyboard events as the system sees them, through a low-level hook of this thread.
struct SeenKey {
  DWORD key;
  bool up;
  ULONG_PTR extra;
  bool operator==(const SeenKey&) const = default;
};
std::vector<SeenKey>* g_seen = nullptr;  // the hook procedure has no data pointer of its own

LRESULT CALLBACK record_key(int code, WPARAM message, LPARAM data) {
  if (code == HC_ACTION && g_seen != nullptr) {
    const auto* key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
    g_seen->push_back(
        {key->vkCode, message == WM_KEYUP || message == WM_SYSKEYUP, key->dwExtraInfo});
  }
  return CallNextHookEx(nullptr, code, message, data);
}

TEST(Win32Keyboard, CtrlVPastesTheClipboardIntoTheFocusedControl) {
  EditWindow target;
  ASSERT_TRUE(target.focused()) << "the edit control did not get the focus";
  auto clipboard = win32_backend::create_clipboard();
  ASSERT_TRUE(clipboard->write_text("pasted by the simulator"));

  {
    // The paste thread's sequence: Control down, "v" clicked, Control up.
    auto keyboard = win32_backend::create_keyboard();
    ASSERT_TRUE(keyboard->send(platform::PasteKey::Modifier, platform::Direction::Press));
    ASSERT_TRUE(keyboard->send(platform::PasteKey::Key, platform::Direction::Click));
    ASSERT_TRUE(keyboard->send(platform::PasteKey::Modifier, platform::Direction::Release));
  }
  EXPECT_TRUE(win32_test::pump_until([&] { return target.text() == L"pasted by the simulator"; }))
      << "the edit control holds: " << target.text().size() << " characters";
}

TEST(Win32Keyboard, EachEventCarriesTheExtraInformationAndTheKeysComeInOrder) {
  EditWindow target;
  std::vector<SeenKey> seen;
  g_seen = &seen;
  HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, record_key, GetModuleHandleW(nullptr), 0);
  ASSERT_NE(hook, nullptr);
  {
    auto keyboard = win32_backend::create_keyboard();
    ASSERT_TRUE(keyboard->send(platform::PasteKey::Modifier, platform::Direction::Press));
    ASSERT_TRUE(keyboard->send(platform::PasteKey::Key, platform::Direction::Click));
    ASSERT_TRUE(keyboard->send(platform::PasteKey::Modifier, platform::Direction::Release));
  }
  win32_test::pump_until([&] { return seen.size() >= 4; }, 3000);
  UnhookWindowsHookEx(hook);
  g_seen = nullptr;
  const std::vector<SeenKey> expected = {
      {VK_CONTROL, false, 100}, {'V', false, 100}, {'V', true, 100}, {VK_CONTROL, true, 100}};
  EXPECT_EQ(seen, expected);
}

TEST(Win32Keyboard, KeysStillHeldAreReleasedWhenTheSimulatorGoes) {
  EditWindow target;
  ASSERT_TRUE(target.focused());
  {
    auto keyboard = win32_backend::create_keyboard();
    ASSERT_TRUE(keyboard->send(platform::PasteKey::Modifier, platform::Direction::Press));
    win32_test::pump_until([] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }, 2000);
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL) & 0x8000, 0);
  }
  EXPECT_TRUE(
      win32_test::pump_until([] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) == 0; }, 2000));
}

}  // namespace
