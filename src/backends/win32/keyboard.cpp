// Synthesized keystrokes through SendInput, with the scan codes of the foreground window's
// keyboard layout.

#include <windows.h>

#include <array>
#include <vector>

#include "backends/win32/facilities.h"

namespace win32_backend {
namespace {

// Marks our own events, so that a hook can tell them from the user's.
constexpr ULONG_PTR kExtraInfo = 100;
constexpr std::string_view kNotAllSent =
    "simulating input failed: (not all input events were sent. they may have been blocked by UIPI)";

HKL foreground_layout() {
  HWND foreground = GetForegroundWindow();
  const DWORD thread = foreground != nullptr ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  return GetKeyboardLayout(thread);
}

INPUT key_input(WORD virtual_key, WORD scan, DWORD flags) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtual_key;
  // The extended form's 0xE0/0xE1 prefix is a flag of its own in an input record.
  if ((scan & 0xFF00) == 0xE000 || (scan & 0xFF00) == 0xE100) flags |= KEYEVENTF_EXTENDEDKEY;
  input.ki.wScan = static_cast<WORD>(scan & 0xFF);
  input.ki.dwFlags = flags;
  input.ki.dwExtraInfo = kExtraInfo;
  return input;
}

class SendInputKeyboard final : public platform::KeyboardSimulator {
 public:
  SendInputKeyboard() = default;
  SendInputKeyboard(const SendInputKeyboard&) = delete;
  SendInputKeyboard& operator=(const SendInputKeyboard&) = delete;

  ~SendInputKeyboard() override {
    // What is still down (Control whose release failed, or a click cut in half) goes up now.
    for (const INPUT& down : held_) {
      INPUT up = down;
      up.ki.dwFlags |= KEYEVENTF_KEYUP;
      SendInput(1, &up, sizeof(INPUT));
    }
  }

  std::expected<void, std::string> send(platform::PasteKey key,
                                        platform::Direction direction) override {
    const HKL layout = foreground_layout();
    std::vector<INPUT> inputs;
    if (key == platform::PasteKey::Modifier) {
      const auto scan = static_cast<WORD>(MapVirtualKeyExW(VK_CONTROL, MAPVK_VK_TO_VSC_EX, layout));
      // No scan-code flag: the virtual key counts.
      const INPUT down = key_input(VK_CONTROL, scan, 0);
      INPUT up = down;
      up.ki.dwFlags |= KEYEVENTF_KEYUP;
      if (direction != platform::Direction::Release) inputs.push_back(down);
      if (direction != platform::Direction::Press) inputs.push_back(up);
    } else {
      const SHORT found = VkKeyScanExW(L'v', layout);
      if (found == -1) {
        // The layout has no key for "v": the character itself.
        INPUT down{};
        down.type = INPUT_KEYBOARD;
        down.ki.wScan = L'v';
        down.ki.dwFlags = KEYEVENTF_UNICODE;
        down.ki.dwExtraInfo = kExtraInfo;
        INPUT up = down;
        up.ki.dwFlags |= KEYEVENTF_KEYUP;
        if (direction != platform::Direction::Release) inputs.push_back(down);
        if (direction != platform::Direction::Press) inputs.push_back(up);
      } else {
        const auto virtual_key = static_cast<WORD>(LOBYTE(found));
        const auto scan =
            static_cast<WORD>(MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC_EX, layout));
        // The scan code counts: the key at that place of the layout.
        const INPUT down = key_input(virtual_key, scan, KEYEVENTF_SCANCODE);
        INPUT up = down;
        up.ki.dwFlags |= KEYEVENTF_KEYUP;
        if (direction != platform::Direction::Release) inputs.push_back(down);
        if (direction != platform::Direction::Press) inputs.push_back(up);
      }
    }

    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    track(inputs, sent);
    if (sent != inputs.size()) return std::unexpected(std::string(kNotAllSent));
    return {};
  }

 private:
  // Keeps account of the keys that the events which went out left pressed.
  void track(const std::vector<INPUT>& inputs, UINT sent) {
    for (UINT i = 0; i < sent && i < inputs.size(); ++i) {
      const INPUT& input = inputs[i];
      std::erase_if(held_, [&](const INPUT& down) {
        return down.ki.wVk == input.ki.wVk && down.ki.wScan == input.ki.wScan;
      });
      if ((input.ki.dwFlags & KEYEVENTF_KEYUP) == 0) held_.push_back(input);
    }
  }

  std::vector<INPUT> held_;
};

}  // namespace

std::unique_ptr<platform::KeyboardSimulator> create_keyboard() {
  return std::make_unique<SendInputKeyboard>();
}

}  // namespace win32_backend
