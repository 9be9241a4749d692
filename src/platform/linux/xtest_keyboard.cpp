// The paste keystroke through the XTest extension.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/facilities.h"
#include "platform/linux/x11_connection.h"

namespace linux_platform {
namespace {

using x11::Connection;

// Frees the array that XGetKeyboardMapping returns through XFree, so the unique_ptr in
// find_spare_keycode releases it on every return path; a null result is never passed to XFree.
struct KeySymsDeleter {
  void operator()(KeySym* syms) const {
    if (syms != nullptr) XFree(syms);
  }
};

// A key code that no key symbol is bound to, which we may borrow.
std::optional<KeyCode> find_spare_keycode(Display* display) {
  int min_code = 0;
  int max_code = 0;
  XDisplayKeycodes(display, &min_code, &max_code);
  int per_code = 0;
  std::unique_ptr<KeySym, KeySymsDeleter> map(XGetKeyboardMapping(
      display, static_cast<KeyCode>(min_code), max_code - min_code + 1, &per_code));
  if (!map) return std::nullopt;
  // The map holds per_code consecutive KeySyms for each code: with min_code 8 and per_code 4, code
  // 10 starts at index 8. The search runs from the highest code down and takes the first code
  // whose every column is NoSymbol.
  for (int code = max_code; code >= min_code; --code) {
    const KeySym* syms = map.get() + (code - min_code) * per_code;
    if (std::all_of(syms, syms + per_code, [](KeySym s) { return s == NoSymbol; })) {
      return static_cast<KeyCode>(code);
    }
  }
  return std::nullopt;
}

class XTestKeyboard final : public platform::KeyboardSimulator {
 public:
  XTestKeyboard(std::unique_ptr<Connection> connection, KeyCode control, KeyCode letter_v,
                std::optional<KeyCode> borrowed)
      : connection_(std::move(connection)),
        control_(control),
        letter_v_(letter_v),
        borrowed_(borrowed) {}

  ~XTestKeyboard() override {
    Display* display = connection_->display();
    // Releases every code still recorded as down, so a failure between a press and its release
    // leaves no key stuck.
    for (KeyCode code : held_) XTestFakeKeyEvent(display, code, False, CurrentTime);
    connection_->sync();
    if (borrowed_) {
      // Give the receiving program time to read the key with our mapping before it goes.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      KeySym nothing[2] = {NoSymbol, NoSymbol};
      // Binding two NoSymbol columns to the borrowed code undoes the "v" binding made in
      // create_xtest_keyboard.
      XChangeKeyboardMapping(display, *borrowed_, 2, nothing, 1);
      connection_->sync();
    }
  }

  // Press sends only the down event, Release only the up event, and any other direction sends
  // both. The release is skipped when the press was refused.
  std::expected<void, std::string> send(platform::Key key, platform::Direction direction) override {
    const KeyCode code = key == platform::Key::Control ? control_ : letter_v_;
    Display* display = connection_->display();
    bool sent = true;
    if (direction != platform::Direction::Release) {
      sent = XTestFakeKeyEvent(display, code, True, CurrentTime) != 0;
      // held_ records each code that was pressed, so the destructor can release it. std::erase
      // removes every copy: pressing Control twice and releasing it once clears both entries.
      if (sent) held_.push_back(code);
    }
    if (direction != platform::Direction::Press && sent) {
      sent = XTestFakeKeyEvent(display, code, False, CurrentTime) != 0;
      if (sent) std::erase(held_, code);
    }
    // Either a non-zero sync result or a refused event gives the error.
    if (connection_->sync() != 0 || !sent) {
      return std::unexpected(
          std::string("simulating input failed: (the X server refused the key event)"));
    }
    return {};
  }

 private:
  std::unique_ptr<Connection> connection_;
  KeyCode control_;
  KeyCode letter_v_;
  std::optional<KeyCode> borrowed_;
  std::vector<KeyCode> held_;
};

}  // namespace

// Opens a fresh connection, checks that XTest is present, and finds the codes for left Control and
// "v". When "v" has no code, it borrows a spare one; the XTestKeyboard takes ownership of the
// connection.
std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string> create_xtest_keyboard() {
  auto connection = Connection::open();
  if (!connection) return std::unexpected(connection.error());
  Display* display = (*connection)->display();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    return std::unexpected(std::string("the X server has no XTest extension"));
  }
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  if (control == 0) return std::unexpected(std::string("the keyboard map has no Control key"));

  KeyCode letter_v = XKeysymToKeycode(display, XK_v);
  std::optional<KeyCode> borrowed;
  if (letter_v == 0) {
    // The layout has no key for "v": bind it to a free key code for the life of the simulator.
    borrowed = find_spare_keycode(display);
    if (!borrowed) return std::unexpected(std::string("the keyboard map has no key for \"v\""));
    // Two columns for the code: "v" unshifted and "V" shifted.
    KeySym v[2] = {XK_v, XK_V};
    XChangeKeyboardMapping(display, *borrowed, 2, v, 1);
    // A sync error after remapping is reported with the same message as a missing key.
    if ((*connection)->sync() != 0) {
      return std::unexpected(std::string("the keyboard map has no key for \"v\""));
    }
    letter_v = *borrowed;
  }
  // The borrowed code is handed over so that the destructor can clear its mapping.
  return std::make_unique<XTestKeyboard>(std::move(*connection), control, letter_v, borrowed);
}

}  // namespace linux_platform
