// Global shortcuts as key grabs on the root window, served by a thread with its own connection.
// A letter shortcut follows the keyboard: it is grabbed on the key that stands for the letter in
// the active group and moves when the layout, the group or the map changes.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "backends/linux/facilities.h"
#include "backends/linux/x11_connection.h"
#include "backends/linux/x11_keymap.h"
#include "backends/linux/x11_service_thread.h"

namespace linux_backend {
namespace {

using x11::Connection;
using x11::ServiceThread;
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

// A grab on the server: a key with one set of modifiers.
using KeyGrab = std::pair<KeyCode, unsigned>;

struct Grab {
  platform::Shortcut shortcut;
  std::vector<KeyGrab> placed;  // what the server holds for it now
  KeyCode down = 0;             // the key pressed, until its release
};

class X11Shortcuts final : public platform::GlobalShortcuts, x11::ConnectionService {
 public:
  X11Shortcuts(PostToMain post, Handler on_event)
      : post_(std::move(post)), on_event_(std::move(on_event)) {
    auto service = ServiceThread::open();
    if (!service) {
      start_error_ = service.error();
      return;
    }
    service_ = std::move(*service);
    connection_ = &service_->connection();
    // Held keys then repeat as presses only, which `Grab::down` filters out.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(connection_->display(), True, &supported);
    xkb_event_base_ = x11::watch_keyboard_changes(connection_->display());
    connection_->sync();
    service_->start(*this, "global shortcuts");
  }

  ~X11Shortcuts() override {
    if (service_) service_->stop();
  }
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  std::expected<void, std::string> register_shortcut(const platform::Shortcut& shortcut) override {
    if (!service_) return std::unexpected(start_error_);
    auto added =
        service_->ask<std::expected<void, std::string>>([this, shortcut] { return add(shortcut); });
    if (!added) return std::unexpected(std::string("the shortcut thread did not answer"));
    return *added;
  }

 private:
  void begin() override { load_keymap(); }

  std::optional<std::chrono::milliseconds> serve_events() override {
    Display* display = connection_->display();
    bool keyboard_changed = false;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == KeyPress || event.type == KeyRelease) {
        on_key(event.xkey);
      } else if (x11::is_keyboard_change(event, xkb_event_base_)) {
        if (event.type == MappingNotify) XRefreshKeyboardMapping(&event.xmapping);
        keyboard_changed = true;
      }
    }
    if (keyboard_changed) follow_keyboard();
    // Grabbing reads replies, which may queue events that the socket no longer announces.
    if (XQLength(display) > 0) return std::chrono::milliseconds(0);
    return std::nullopt;
  }

  void load_keymap() {
    auto keymap = x11::Keymap::load(connection_->display());
    if (keymap) keymap_.emplace(std::move(*keymap));
  }

  // The key of a letter shortcut in the active group of the current map.
  KeyCode key_of(const platform::Shortcut& shortcut) {
    Display* display = connection_->display();
    if (!keymap_) {  // a server without XKB: the core map's key for the letter
      const bool letter = shortcut.key >= 'A' && shortcut.key <= 'Z';
      return letter ? XKeysymToKeycode(display, XK_a + static_cast<KeySym>(shortcut.key - 'A')) : 0;
    }
    return keymap_->key_for_letter(shortcut.key, x11::active_group(display));
  }

  // What the server must hold for the shortcut: its key with its modifiers, also while Caps Lock
  // or Num Lock is on.
  std::vector<KeyGrab> wanted_grabs(const platform::Shortcut& shortcut) {
    const KeyCode key = key_of(shortcut);
    if (key == 0) return {};
    const unsigned modifiers = modifiers_of(shortcut);
    const unsigned num_lock = num_lock_mask(connection_->display());
    std::vector<unsigned> variants = {0, LockMask};
    if (num_lock != 0) variants.insert(variants.end(), {num_lock, num_lock | LockMask});
    std::vector<KeyGrab> grabs;
    for (unsigned variant : variants) grabs.emplace_back(key, modifiers | variant);
    return grabs;
  }

  std::expected<void, std::string> add(const platform::Shortcut& shortcut) {
    Grab grab{shortcut, {}};
    if (auto placed = place(grab); !placed) return placed;
    grabs_.push_back(std::move(grab));
    return {};
  }

  // Grabs the shortcut's key as the current map and group have it.
  std::expected<void, std::string> place(Grab& grab) {
    Display* display = connection_->display();
    const std::vector<KeyGrab> wanted = wanted_grabs(grab.shortcut);
    if (wanted.empty()) {
      return std::unexpected("the keyboard map has no key for " + describe(grab.shortcut));
    }
    for (const auto& [key, modifiers] : wanted) {
      XGrabKey(display, key, modifiers, connection_->root(), False, GrabModeAsync, GrabModeAsync);
    }
    const int error = connection_->sync();
    if (error != 0) {
      for (const auto& [key, modifiers] : wanted)
        XUngrabKey(display, key, modifiers, connection_->root());
      connection_->sync();
      if (error == BadAccess) {
        return std::unexpected(describe(grab.shortcut) + " is already taken by another program");
      }
      return std::unexpected("the X server refused to grab " + describe(grab.shortcut) +
                             " (error " + std::to_string(error) + ")");
    }
    grab.placed = wanted;
    return {};
  }

  void release(Grab& grab) {
    for (const auto& [key, modifiers] : grab.placed) {
      XUngrabKey(connection_->display(), key, modifiers, connection_->root());
    }
    connection_->sync();
    grab.placed.clear();
    grab.down = 0;
  }

  // The layout or the map changed: each shortcut moves to the key that now stands for its letter.
  void follow_keyboard() {
    load_keymap();
    for (Grab& grab : grabs_) {
      if (!grab.placed.empty() && grab.placed == wanted_grabs(grab.shortcut)) continue;
      release(grab);
      if (auto placed = place(grab); !placed) {
        // It is tried again at the next change of the keyboard.
        std::fprintf(stderr, "vellorin: could not register shortcut: %s\n", placed.error().c_str());
      }
    }
  }

  void on_key(const XKeyEvent& key) {
    for (Grab& grab : grabs_) {
      if (grab.placed.empty() || key.keycode != grab.placed.front().first) continue;
      if (key.type == KeyPress) {
        if ((key.state & kShortcutModifiers) != modifiers_of(grab.shortcut) || grab.down != 0)
          continue;
        grab.down = static_cast<KeyCode>(key.keycode);
        deliver(grab.shortcut, platform::ShortcutState::Pressed);
      } else if (grab.down == key.keycode) {
        grab.down = 0;
        deliver(grab.shortcut, platform::ShortcutState::Released);
      }
    }
  }

  void deliver(const platform::Shortcut& shortcut, platform::ShortcutState state) {
    post_([handler = on_event_, shortcut, state] { handler(shortcut, state); });
  }

  PostToMain post_;
  Handler on_event_;
  std::string start_error_;
  std::unique_ptr<ServiceThread> service_;
  Connection* connection_ = nullptr;  // the service thread's
  int xkb_event_base_ = -1;

  // The serving thread's.
  std::optional<x11::Keymap> keymap_;
  std::vector<Grab> grabs_;
};

}  // namespace

std::unique_ptr<platform::GlobalShortcuts> create_x11_shortcuts(PostToMain post, Handler on_event) {
  return std::make_unique<X11Shortcuts>(std::move(post), std::move(on_event));
}

}  // namespace linux_backend
