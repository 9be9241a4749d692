// Global shortcuts through RegisterHotKey on a hidden window of the main thread.

#include <windows.h>

#include <map>

#include "backends/win32/facilities.h"
#include "backends/win32/message_window.h"
#include "os/thread.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

// How often the release watcher looks at the key.
constexpr DWORD kReleasePollMs = 15;
constexpr std::size_t kReleaseWatcherStack = 64 * 1024;

UINT modifiers_of(const platform::Shortcut& keys) {
  UINT modifiers = MOD_NOREPEAT;  // holding the keys gives one press
  if (keys.control) modifiers |= MOD_CONTROL;
  if (keys.shift) modifiers |= MOD_SHIFT;
  if (keys.alt) modifiers |= MOD_ALT;
  if (keys.super) modifiers |= MOD_WIN;
  return modifiers;
}

class HotKeys final : public platform::GlobalShortcuts {
 public:
  using OnEvent = std::function<void(const platform::Shortcut&, platform::ShortcutState)>;
  HotKeys(PostToMain post, OnEvent on_event)
      : post_(std::move(post)), on_event_(std::move(on_event)) {}

  std::expected<void, std::string> attach() {
    auto window = MessageWindow::create(
        {.class_name = L"com.vellorin.app-hotkeys", .parent = HWND_MESSAGE},
        [this](HWND, UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
          if (message != WM_HOTKEY) return std::nullopt;
          pressed(static_cast<int>(wparam));
          return 0;
        });
    if (!window) return std::unexpected(window.error());
    window_ = std::move(*window);
    return {};
  }

  ~HotKeys() override {
    for (const auto& [id, keys] : registered_) UnregisterHotKey(window_->hwnd(), id);
  }

  std::expected<void, std::string> register_shortcut(const platform::Shortcut& keys) override {
    const int id = next_id_;
    if (!RegisterHotKey(window_->hwnd(), id, modifiers_of(keys), static_cast<UINT>(keys.key)))
      return std::unexpected(os::win32::last_error_text());
    registered_.emplace(id, keys);
    ++next_id_;
    return {};
  }

 private:
  void pressed(int id) {
    const auto found = registered_.find(id);
    if (found == registered_.end()) return;
    const platform::Shortcut keys = found->second;
    on_event_(keys, platform::ShortcutState::Pressed);
    // The release has no message of its own: a short-lived thread waits for the key to go up.
    auto watched =
        os::spawn_detached(kReleaseWatcherStack, [post = post_, on_event = on_event_, keys] {
          while (GetAsyncKeyState(static_cast<unsigned char>(keys.key)) & 0x8000)
            Sleep(kReleasePollMs);
          post([on_event, keys] { on_event(keys, platform::ShortcutState::Released); });
        });
    if (!watched) {
      // Without the watcher the release is reported at once; nothing acts on it.
      on_event_(keys, platform::ShortcutState::Released);
    }
  }

  PostToMain post_;
  OnEvent on_event_;
  std::unique_ptr<MessageWindow> window_;
  std::map<int, platform::Shortcut> registered_;
  int next_id_ = 1;
};

}  // namespace

std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string> create_hotkeys(
    PostToMain post,
    std::function<void(const platform::Shortcut&, platform::ShortcutState)> on_event) {
  auto hotkeys = std::make_unique<HotKeys>(std::move(post), std::move(on_event));
  if (auto attached = hotkeys->attach(); !attached) return std::unexpected(attached.error());
  return hotkeys;
}

}  // namespace win32_backend
