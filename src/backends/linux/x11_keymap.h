#pragma once
// The keyboard map as XKB describes it, for the keys that the shortcut and the paste keystroke
// use: a Latin letter is the key that types it in the active group, else the key in its place on
// a US keyboard (as the Windows virtual keys behave under layouts without Latin letters).

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace linux_backend::x11 {

class Keymap {
 public:
  // The current map of the core keyboard.
  static std::expected<Keymap, std::string> load(Display* display);

  // The groups (layouts) of the map, at least 1.
  int group_count() const { return group_count_; }

  // The key for an upper-case Latin `letter` in `group`: the key that types it there, else the
  // key in its place on a US keyboard; 0 when the map has neither.
  KeyCode key_for_letter(char letter, int group) const;

  // The symbol of `key` in `group` at `level`, NoSymbol when it has none.
  KeySym sym(KeyCode key, int group, int level) const;

  // Makes `key` type `lower` and `upper` in `group` on the server (the key's type stays). The
  // description is kept, so that `set_syms` with the old symbols restores them.
  bool set_syms(Display* display, KeyCode key, int group, KeySym lower, KeySym upper);

 private:
  struct Free {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, XkbAllComponentsMask, True); }
  };
  explicit Keymap(std::unique_ptr<XkbDescRec, Free> desc);
  int effective_group(KeyCode key, int group) const;

  std::unique_ptr<XkbDescRec, Free> desc_;
  int group_count_ = 1;
};

// The active group of the core keyboard, 0 when it cannot be read.
int active_group(Display* display);

// The XKB extension's event base, after asking for the notices of changes to the keyboard map
// and to the active group; -1 when the server has no XKB.
int watch_keyboard_changes(Display* display);

// Whether `event` says the keyboard map or the active group changed (`xkb_event_base` from
// watch_keyboard_changes).
bool is_keyboard_change(const XEvent& event, int xkb_event_base);

}  // namespace linux_backend::x11
