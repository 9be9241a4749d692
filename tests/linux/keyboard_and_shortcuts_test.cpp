// GoogleTest comes before Xlib, whose macros (None, Bool, ...) it would not survive.
#include "x_server.h"
// clang-format off
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
// clang-format on

#include <cstring>
#include <ostream>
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

// Sets the keyboard layout of the test's server, as a user's desktop would.
void set_layout(const std::string& layout, const std::string& variant = "") {
  std::vector<std::string> args = {"setxkbmap", "-layout", layout};
  if (!variant.empty()) args.insert(args.end(), {"-variant", variant});
  ASSERT_EQ(testing_support::run({.args = args}).exit_code, 0) << "setxkbmap " << layout;
}

void lock_group(int group) {
  DisplayHandle display(XOpenDisplay(nullptr));
  XkbLockGroup(display.get(), XkbUseCoreKbd, static_cast<unsigned>(group));
  XSync(display.get(), False);
}

// The key with this XKB name (such as "AB04", the place of V on a US keyboard).
KeyCode key_named(const char* name) {
  DisplayHandle display(XOpenDisplay(nullptr));
  XkbDescPtr desc = XkbGetMap(display.get(), 0, XkbUseCoreKbd);
  KeyCode found = 0;
  if (desc != nullptr && XkbGetNames(display.get(), XkbKeyNamesMask, desc) == Success) {
    for (int key = desc->min_key_code; key <= desc->max_key_code; ++key) {
      if (std::strncmp(desc->names->keys[key].name, name, XkbKeyNameLength) == 0) found = key;
    }
  }
  if (desc != nullptr) XkbFreeKeyboard(desc, XkbAllComponentsMask, True);
  return found;
}

// What a key types in the first group, read afresh from the server.
KeySym first_sym(KeyCode key) {
  DisplayHandle display(XOpenDisplay(nullptr));
  return XkbKeycodeToKeysym(display.get(), key, 0, 0);
}

KeyCode key_for(KeySym sym) {
  DisplayHandle display(XOpenDisplay(nullptr));
  return XKeysymToKeycode(display.get(), sym);
}

struct KeySeen {
  bool press;
  KeyCode key;
  unsigned state;
  bool operator==(const KeySeen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const KeySeen& k) {
  return out << (k.press ? "press " : "release ") << int(k.key) << " state " << k.state;
}

// A small focused window of the test's own that records the keys it receives.
class KeyTarget {
 public:
  explicit KeyTarget(const char* wm_class = "vellorin-test") : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_.get(), DefaultRootWindow(display_.get()), 0, 0, 50, 50,
                                  0, 0, 0);
    std::string name = wm_class;
    XClassHint hint{name.data(), name.data()};
    XSetClassHint(display_.get(), window_, &hint);
    XSelectInput(display_.get(), window_, KeyPressMask | KeyReleaseMask);
    XMapWindow(display_.get(), window_);
    XSync(display_.get(), False);
    XSetInputFocus(display_.get(), window_, RevertToParent, CurrentTime);
    XSync(display_.get(), False);
  }

  std::vector<KeySeen> keys(std::size_t count) {
    eventually([&] {
      while (XPending(display_.get()) > 0) {
        XEvent event;
        XNextEvent(display_.get(), &event);
        if (event.type != KeyPress && event.type != KeyRelease) continue;
        seen_.push_back({event.type == KeyPress, static_cast<KeyCode>(event.xkey.keycode),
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
  ASSERT_TRUE(keyboard.send(platform::PasteKey::Modifier, platform::Direction::Press));
  ASSERT_TRUE(keyboard.send(platform::PasteKey::Key, platform::Direction::Click));
  ASSERT_TRUE(keyboard.send(platform::PasteKey::Modifier, platform::Direction::Release));
}

// A modifier, a key clicked with it, the modifier let go.
std::vector<KeySeen> chord(KeyCode modifier, unsigned mask, KeyCode key) {
  return {{true, modifier, 0}, {true, key, mask}, {false, key, mask}, {false, modifier, mask}};
}

const auto no_primary = [] { return false; };

TEST_F(XTestKeyboard, TypesControlAndTheKeyThatStandsForVInTheActiveLayout) {
  struct Case {
    const char* layout;
    const char* variant;
    int group;
    const char* key;  // by its place on the keyboard
  };
  const Case cases[] = {
      {"us", "", 0, "AB04"},
      {"de", "", 0, "AB04"},
      {"us", "dvorak", 0, "AB09"},  // where Dvorak has "v"
      {"ru", "", 0, "AB04"},        // no "v" at all: the place of V
      {"us,ru", "", 1, "AB04"},
      {"us,us", "dvorak,", 1, "AB04"},  // the second group, plain US, is the active one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + c.variant);
    set_layout(c.layout, c.variant);
    lock_group(c.group);
    KeyTarget target;
    auto keyboard = linux_backend::create_xtest_keyboard(no_primary);
    ASSERT_TRUE(keyboard) << keyboard.error();
    type_paste(**keyboard);
    EXPECT_EQ(target.keys(4), chord(key_for(XK_Control_L), ControlMask, key_named(c.key)));
  }
}

TEST_F(XTestKeyboard, AGroupWithoutVHasTheKeyInItsPlaceTypeVForThePasteOnly) {
  set_layout("ru");
  const KeyCode place = key_named("AB04");
  ASSERT_EQ(first_sym(place), XK_Cyrillic_em);
  {
    KeyTarget target;
    auto keyboard = linux_backend::create_xtest_keyboard(no_primary);
    ASSERT_TRUE(keyboard) << keyboard.error();
    EXPECT_EQ(first_sym(place), XK_v);  // programs that read the symbol see Ctrl+V too
    type_paste(**keyboard);
    EXPECT_EQ(target.keys(4), chord(key_for(XK_Control_L), ControlMask, place));
  }
  EXPECT_EQ(first_sym(place), XK_Cyrillic_em);
}

TEST_F(XTestKeyboard, ATerminalGetsShiftInsertWithTheClipAsPrimaryElseControlShiftV) {
  const KeyCode control = key_for(XK_Control_L);
  const KeyCode shift = key_for(XK_Shift_L);
  for (const bool primary_offered : {true, false}) {
    SCOPED_TRACE(primary_offered ? "PRIMARY offered" : "PRIMARY not to be had");
    KeyTarget terminal("xterm");
    int offers = 0;
    auto keyboard = linux_backend::create_xtest_keyboard([&] {
      ++offers;
      return primary_offered;
    });
    ASSERT_TRUE(keyboard) << keyboard.error();
    type_paste(**keyboard);
    EXPECT_EQ(offers, 1);
    if (primary_offered) {
      EXPECT_EQ(terminal.keys(4), chord(shift, ShiftMask, key_for(XK_Insert)));
    } else {
      const KeyCode v = key_named("AB04");
      const unsigned both = ControlMask | ShiftMask;
      EXPECT_EQ(terminal.keys(6), (std::vector<KeySeen>{{true, control, 0},
                                                        {true, shift, ControlMask},
                                                        {true, v, both},
                                                        {false, v, both},
                                                        {false, shift, both},
                                                        {false, control, ControlMask}}));
    }
  }
}

TEST_F(XTestKeyboard, ReleasesHeldKeysWhenDiscarded) {
  KeyTarget target;
  {
    auto keyboard = linux_backend::create_xtest_keyboard(no_primary);
    ASSERT_TRUE(keyboard) << keyboard.error();
    ASSERT_TRUE((*keyboard)->send(platform::PasteKey::Modifier, platform::Direction::Press));
  }
  const KeyCode control = key_for(XK_Control_L);
  EXPECT_EQ(target.keys(2),
            (std::vector<KeySeen>{{true, control, 0}, {false, control, ControlMask}}));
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
    start_facility();
  }
  void start_facility() {
    shortcuts_.reset();
    shortcuts_ = linux_backend::create_x11_shortcuts(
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

  void press_code(KeyCode code, bool press) {
    XTestFakeKeyEvent(driver_.get(), code, press, CurrentTime);
    XSync(driver_.get(), False);
  }
  // Ctrl+Shift with the key in this place on the keyboard.
  void chord_at(const char* place) {
    const KeyCode control = key_for(XK_Control_L);
    const KeyCode shift = key_for(XK_Shift_L);
    const KeyCode code = key_named(place);
    for (KeyCode down : {control, shift, code}) press_code(down, true);
    for (KeyCode up : {code, shift, control}) press_code(up, false);
  }
  // The first events that Ctrl+Shift at `place` brings, pressed again until some come: the
  // facility may still be catching up with a change of the keyboard.
  std::vector<Event> events_from(const char* place) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      chord_at(place);
      if (queue_.run_until([&] { return !events_.empty(); }, 300ms)) return next_events(2);
    }
    return {};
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

// One layout and group, the place of the key that must bring the shortcut up there, and, when
// it differs, the place of V on a US keyboard, which must not (`sentinel` is where "x" is).
struct LayoutStep {
  const char* layout;
  const char* variant;
  int group;
  const char* fires;
  const char* silent;
  const char* sentinel;
};

class X11ShortcutLayouts : public X11Shortcuts {
 protected:
  void expect_shortcut_at(const LayoutStep& step) {
    using State = platform::ShortcutState;
    EXPECT_EQ(events_from(step.fires),
              (std::vector<Event>{{'V', State::Pressed}, {'V', State::Released}}))
        << "at " << step.fires;
    if (step.silent == nullptr) return;
    chord_at(step.silent);
    // Events keep their order, so the sentinel's coming first shows that nothing came before it.
    EXPECT_EQ(events_from(step.sentinel),
              (std::vector<Event>{{'X', State::Pressed}, {'X', State::Released}}))
        << step.silent << " is not the shortcut";
  }
  void register_both() {
    ASSERT_TRUE(shortcuts_->register_shortcut(kShortcut));
    ASSERT_TRUE(shortcuts_->register_shortcut({.control = true, .shift = true, .key = 'X'}));
  }
};

TEST_F(X11ShortcutLayouts, AStartUnderAnyLayoutHasTheShortcutOnTheKeyThatStandsForV) {
  const LayoutStep steps[] = {
      {"us", "", 0, "AB04", nullptr, nullptr},
      {"de", "", 0, "AB04", nullptr, nullptr},
      {"ru", "", 0, "AB04", nullptr, nullptr},  // no "v": the place of V
      {"us", "dvorak", 0, "AB09", "AB04", "AB05"},
  };
  for (const LayoutStep& step : steps) {
    SCOPED_TRACE(std::string(step.layout) + " " + step.variant);
    set_layout(step.layout, step.variant);
    start_facility();
    register_both();
    expect_shortcut_at(step);
  }
}

TEST_F(X11ShortcutLayouts, TheShortcutMovesWithEachChangeOfLayoutOrGroupAfterTheStart) {
  set_layout("ru");
  start_facility();
  register_both();
  const LayoutStep steps[] = {
      {"ru", "", 0, "AB04", nullptr, nullptr},
      {"us", "", 0, "AB04", nullptr, nullptr},
      {"us", "dvorak", 0, "AB09", "AB04", "AB05"},
      {"us,us", "dvorak,", 0, "AB09", "AB04", "AB05"},
      {"us,us", "dvorak,", 1, "AB04", "AB09", "AB02"},  // the plain US group
      {"de", "", 0, "AB04", nullptr, nullptr},
  };
  for (const LayoutStep& step : steps) {
    SCOPED_TRACE(std::string(step.layout) + " " + step.variant + " group " +
                 std::to_string(step.group));
    set_layout(step.layout, step.variant);
    lock_group(step.group);
    expect_shortcut_at(step);
  }
}

}  // namespace
