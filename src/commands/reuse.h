#pragma once
// Putting a clip or snippet back on the clipboard, then hiding the window and typing Ctrl+V.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard.h"
#include "platform/keyboard.h"

namespace host {
class App;
}
struct AppState;
namespace host {
class Backend;
}

namespace commands {

inline constexpr int kPasteDelayMs = 140;

inline constexpr std::string_view kClipboardHeldText =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr std::string_view kClipboardPlaceText =
    "Unknown error while interacting with the clipboard: Could not place the specified text to the "
    "clipboard";

// Page command: writes the clip's text or image to the clipboard, counts the use, tells the page
// and hides the window, then pastes when asked.
std::expected<void, std::string> use_clip(host::App& app, AppState& state, std::int64_t id,
                                          bool paste);

// Places the text as Unicode text; gives its content hash.
std::expected<std::string, std::string> write_clipboard_text(platform::Clipboard& clipboard,
                                                             std::string_view text);

// Hides the window; with `paste`, starts the detached paste thread and returns at once.
void hide_and_paste(host::App& app, bool paste);

// The paste thread's body: waits for the focus to go back, then types the focused program's paste
// keystroke. Failures go to standard error only.
void simulate_paste(host::Backend& backend);

// The paste modifier down, the paste key clicked, the modifier up. The error reported is the
// first of: the press, the release, the click.
std::expected<void, std::string> type_paste_keys(platform::KeyboardSimulator& keyboard);

// Marks a clipboard write as the program's own before it happens, so that a watcher poll that
// sees the new content at once does not record it. Unless kept, it gives the previous value
// back (when the watcher has not taken ours meanwhile): a failed write put nothing of ours on
// the clipboard.
class OwnClipboardWrite {
 public:
  OwnClipboardWrite(AppState& state, std::string hash);
  ~OwnClipboardWrite();
  OwnClipboardWrite(const OwnClipboardWrite&) = delete;
  OwnClipboardWrite& operator=(const OwnClipboardWrite&) = delete;

  void keep() { kept_ = true; }

 private:
  AppState& state_;
  std::string hash_;
  std::optional<std::string> previous_;
  bool kept_ = false;
};

}  // namespace commands
