// Global shortcuts as key grabs on the root window, served by a thread with its own connection.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/linux/facilities.h"
#include "platform/linux/fd.h"
#include "platform/linux/x11_connection.h"

namespace linux_platform {
namespace {

using x11::Connection;
using Handler = std::function<void(const platform::Shortcut&, platform::ShortcutState)>;

constexpr unsigned kShortcutModifiers = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

std::string describe(const platform::Shortcut& s) {
  std::string text;
  if (s.control) text += "Ctrl+";
  if (s.alt) text += "Alt+";
  if (s.shift) text += "Shift+";
  if (s.super) text += "Super+";
  text += s.key;
  return text;
}

unsigned modifiers_of(const platform::Shortcut& s) {
  return (s.control ? ControlMask : 0u) | (s.shift ? ShiftMask : 0u) | (s.alt ? Mod1Mask : 0u) |
         (s.super ? Mod4Mask : 0u);
}

// The modifier bit that Num Lock sets, 0 when it sets none.
unsigned num_lock_mask(Display* display) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return 0;
  const KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && num_lock != 0; ++modifier) {
    for (int i = 0; i < map->max_keypermod; ++i) {
      if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) mask = 1u << modifier;
    }
  }
  XFreeModifiermap(map);
  return mask;
}

struct Grab {
  platform::Shortcut shortcut;
  KeyCode keycode;
  unsigned modifiers;
  bool down = false;
};

class X11Shortcuts final : public platform::GlobalShortcuts {
 public:
  X11Shortcuts(PostToMain post, Handler on_event)
      : post_(std::move(post)), on_event_(std::move(on_event)) {
    auto connection = Connection::open();
    auto wakeup = Wakeup::create();
    if (!connection || !wakeup) {
      start_error_ = !connection ? connection.error() : wakeup.error();
      return;
    }
    connection_ = std::move(*connection);
    wakeup_ = std::move(*wakeup);
    // Held keys then repeat as presses only, which `Grab::down` filters out.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(connection_->display(), True, &supported);
    connection_->sync();
    thread_ = std::thread([this] { serve(); });
  }

  ~X11Shortcuts() override {
    if (!thread_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wakeup_->signal();
    thread_.join();
  }
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  std::expected<void, std::string> register_shortcut(const platform::Shortcut& shortcut) override {
    if (!thread_.joinable()) return std::unexpected(start_error_);
    std::future<std::expected<void, std::string>> done;
    {
      std::lock_guard lock(mutex_);
      requests_.emplace_back(shortcut, std::promise<std::expected<void, std::string>>());
      done = requests_.back().second.get_future();
    }
    wakeup_->signal();
    if (done.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      return std::unexpected(std::string("the shortcut thread did not answer"));
    }
    return done.get();
  }

 private:
  void serve() {
    try {
      serve_until_stopped();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vellorin: global shortcuts stopped: %s\n", error.what());
    }
  }

  void serve_until_stopped() {
    Display* display = connection_->display();
    for (;;) {
      std::vector<Request> requests;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        requests.swap(requests_);
      }
      for (auto& [shortcut, promise] : requests) promise.set_value(grab(shortcut));

      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == KeyPress || event.type == KeyRelease) on_key(event.xkey);
      }
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeup_->read_fd(), POLLIN, 0}};
      ::poll(fds, 2, -1);
      wakeup_->drain();
    }
  }

  std::expected<void, std::string> grab(const platform::Shortcut& shortcut) {
    Display* display = connection_->display();
    const bool letter = shortcut.key >= 'A' && shortcut.key <= 'Z';
    const KeyCode keycode =
        letter ? XKeysymToKeycode(display, XK_a + static_cast<KeySym>(shortcut.key - 'A')) : 0;
    if (keycode == 0) {
      return std::unexpected("the keyboard map has no key for " + describe(shortcut));
    }
    const unsigned modifiers = modifiers_of(shortcut);
    // The grab must also hold while Caps Lock or Num Lock is on.
    const unsigned num_lock = num_lock_mask(display);
    std::vector<unsigned> variants = {0, LockMask};
    if (num_lock != 0) variants.insert(variants.end(), {num_lock, num_lock | LockMask});

    for (unsigned variant : variants) {
      XGrabKey(display, keycode, modifiers | variant, connection_->root(), False, GrabModeAsync,
               GrabModeAsync);
    }
    const int error = connection_->sync();
    if (error != 0) {
      for (unsigned variant : variants) {
        XUngrabKey(display, keycode, modifiers | variant, connection_->root());
      }
      connection_->sync();
      if (error == BadAccess) {
        return std::unexpected(describe(shortcut) + " is already taken by another program");
      }
      return std::unexpected("the X server refused to grab " + describe(shortcut) + " (error " +
                             std::to_string(error) + ")");
    }
    grabs_.push_back({shortcut, keycode, modifiers});
    return {};
  }

  void on_key(const XKeyEvent& key) {
    for (Grab& grab : grabs_) {
      if (key.keycode != grab.keycode) continue;
      if (key.type == KeyPress) {
        if ((key.state & kShortcutModifiers) != grab.modifiers || grab.down) continue;
        grab.down = true;
        deliver(grab.shortcut, platform::ShortcutState::Pressed);
      } else if (grab.down) {
        grab.down = false;
        deliver(grab.shortcut, platform::ShortcutState::Released);
      }
    }
  }

  void deliver(const platform::Shortcut& shortcut, platform::ShortcutState state) {
    post_([handler = on_event_, shortcut, state] { handler(shortcut, state); });
  }

  using Request = std::pair<platform::Shortcut, std::promise<std::expected<void, std::string>>>;

  PostToMain post_;
  Handler on_event_;
  std::string start_error_;
  std::unique_ptr<Connection> connection_;
  std::optional<Wakeup> wakeup_;

  std::mutex mutex_;  // guards requests_ and stopping_
  std::vector<Request> requests_;
  bool stopping_ = false;

  std::vector<Grab> grabs_;  // the serving thread's
  std::thread thread_;
};

}  // namespace

std::unique_ptr<platform::GlobalShortcuts> create_x11_shortcuts(PostToMain post, Handler on_event) {
  return std::make_unique<X11Shortcuts>(std::move(post), std::move(on_event));
}

}  // namespace linux_platform
