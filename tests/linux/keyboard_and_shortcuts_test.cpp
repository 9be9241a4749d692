// GoogleTest comes before Xlib, whose macros (None, Bool, ...) it would not survive.
#include "x_server.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testing_support::eventually;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

struct KeySeen {
  bool press;
  KeySym sym;
  unsigned state;
  bool operator==(const KeySeen&) const = default;
};

// A small focused window of the test's own that records the keys it receives.
class KeyTarget {
 public:
  KeyTarget() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_.get(), DefaultRootWindow(display_.get()), 0, 0, 50, 50,
                                  0, 0, 0);
    XSelectInput(display_.get(), window_, KeyPressMask | KeyReleaseMask);
    XMapWindow(display_.get(), window_);
    XSync(display_.get(), False);
    XSetInputFocus(display_.get(), window_, RevertToParent, CurrentTime);
    XSync(display_.get(), False);
  }

  Display* display() const { return display_.get(); }

  std::vector<KeySeen> keys(std::size_t count) {
    eventually([&] {
      while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        seen_.push_back({event.type == KeyPress, XLookupKeysym(&event.xkey, 0),
                         event.xkey.state & (ControlMask | ShiftMask)});
      }
      return seen_.size() >= count;
    });
    return seen_;
  }

 private:
  DisplayHandle display_;
  Window window_;
  std::vector<KeySeen> seen_;
};

class XTestKeyboard : public testing_support::XServerTest {};

void type_paste(platform::KeyboardSimulator& keyboard) {
  ASSERT_TRUE(keyboard.send(platform::Key::Control, platform::Direction::Press));
  ASSERT_TRUE(keyboard.send(platform::Key::LetterV, platform::Direction::Click));
  ASSERT_TRUE(keyboard.send(platform::Key::Control, platform::Direction::Release));
}

const std::vector<KeySeen> kPaste = {{true, XK_Control_L, 0},
                                     {true, XK_v, ControlMask},
                                     {false, XK_v, ControlMask},
                                     {false, XK_Control_L, ControlMask}};

TEST_F(XTestKeyboard, TypesControlVIntoTheFocusedWindow) {
  KeyTarget target;
  auto keyboard = linux_platform::create_xtest_keyboard();
  ASSERT_TRUE(keyboard) << keyboard.error();
  type_paste(**keyboard);
  EXPECT_EQ(target.keys(4), kPaste);
}

TEST_F(XTestKeyboard, ReleasesHeldKeysWhenDiscarded) {
  KeyTarget target;
  {
    auto keyboard = linux_platform::create_xtest_keyboard();
    ASSERT_TRUE(keyboard) << keyboard.error();
    ASSERT_TRUE((*keyboard)->send(platform::Key::Control, platform::Direction::Press));
  }
  EXPECT_EQ(target.keys(2),
            (std::vector<KeySeen>{{true, XK_Control_L, 0}, {false, XK_Control_L, ControlMask}}));
}

TEST_F(XTestKeyboard, LayoutWithoutVBorrowsAFreeKeyForIt) {
  KeyTarget target;
  Display* display = target.display();
  const KeyCode v = XKeysymToKeycode(display, XK_v);
  ASSERT_NE(v, 0);
  int per_code = 0;
  KeySym* old_map = XGetKeyboardMapping(display, v, 1, &per_code);
  std::vector<KeySym> nothing(static_cast<std::size_t>(per_code), NoSymbol);
  XChangeKeyboardMapping(display, v, per_code, nothing.data(), 1);
  XSync(display, False);
  ASSERT_EQ(XKeysymToKeycode(display, XK_v), 0);
  {
    auto keyboard = linux_platform::create_xtest_keyboard();
    ASSERT_TRUE(keyboard) << keyboard.error();
    type_paste(**keyboard);
    EXPECT_EQ(target.keys(4), kPaste);
  }
  XSync(display, False);
  EXPECT_EQ(XKeysymToKeycode(display, XK_v), 0);  // the borrowed key is free again
  XChangeKeyboardMapping(display, v, per_code, old_map, 1);
  XFree(old_map);
}

// ---------------------------------------------------------------------------------------------

class X11Shortcuts : public testing_support::XServerTest {
 protected:
  static constexpr platform::Shortcut kShortcut{.control = true, .shift = true, .key = 'V'};
  using Event = std::pair<char, platform::ShortcutState>;

  void SetUp() override {
    XServerTest::SetUp();
    driver_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(driver_);
    shortcuts_ = linux_platform::create_x11_shortcuts(
        queue_.poster(), [this](const platform::Shortcut& s, platform::ShortcutState state) {
          events_.emplace_back(s.key, state);
        });
  }
  void TearDown() override {
    shortcuts_.reset();
    driver_.reset();
    XServerTest::TearDown();
  }

  void key(KeySym sym, bool press) {
    XTestFakeKeyEvent(driver_.get(), XKeysymToKeycode(driver_.get(), sym), press, CurrentTime);
    XSync(driver_.get(), False);
  }
  void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }

  // The events delivered since the last call, once `count` of them are there.
  std::vector<Event> next_events(std::size_t count) {
    queue_.run_until([&] { return events_.size() >= count; }, 5s);
    return std::exchange(events_, {});
  }

  DisplayHandle driver_;
  testing_support::PostQueue queue_;
  std::vector<Event> events_;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts_;
};

TEST_F(X11Shortcuts, OnePressWhileHeldWhateverTheLockKeysAndOnlyWithItsModifiers) {
  using State = platform::ShortcutState;
  const std::vector<Event> v_tapped = {{'V', State::Pressed}, {'V', State::Released}};
  ASSERT_TRUE(shortcuts_->register_shortcut(kShortcut));
  ASSERT_TRUE(shortcuts_->register_shortcut({.control = true, .shift = true, .key = 'X'}));

  // Held long enough for the server to repeat the key several times.
  XkbSetAutoRepeatRate(driver_.get(), XkbUseCoreKbd, 20, 10);
  key(XK_Control_L, true);
  key(XK_Shift_L, true);
  key(XK_v, true);
  std::this_thread::sleep_for(300ms);
  key(XK_v, false);
  EXPECT_EQ(next_events(2), v_tapped);

  tap(XK_Caps_Lock);
  tap(XK_Num_Lock);
  tap(XK_v);
  EXPECT_EQ(next_events(2), v_tapped);

  key(XK_Shift_L, false);
  tap(XK_v);  // Ctrl+V alone is not ours
  key(XK_Shift_L, true);
  tap(XK_x);  // comes after the Ctrl+V in order, so it shows nothing came for that
  EXPECT_EQ(next_events(2), (std::vector<Event>{{'X', State::Pressed}, {'X', State::Released}}));
}

TEST_F(X11Shortcuts, ACombinationTakenByAnotherProgramFailsWithAClearText) {
  Display* other = driver_.get();
  const KeyCode v = XKeysymToKeycode(other, XK_v);
  XGrabKey(other, v, ControlMask | ShiftMask, DefaultRootWindow(other), False, GrabModeAsync,
           GrabModeAsync);
  XSync(other, False);
  auto registered = shortcuts_->register_shortcut(kShortcut);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error(), "Ctrl+Shift+V is already taken by another program");
}

}  // namespace
