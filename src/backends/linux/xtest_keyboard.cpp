// The paste keystroke through the XTest extension, typed the way the focused program pastes.
//
// Terminal emulators (known by their WM_CLASS) take Ctrl+V as a control character; they all paste
// the PRIMARY selection with Shift+Insert, so they get that, with the clip offered as PRIMARY too.
// Everything else gets Ctrl+V on the key that stands for "v" in the active group: the key that
// types "v" there, else the key in the place of V on a US keyboard. Programs that read the key
// (Chromium) then see V, and so that programs that read the symbol (GTK) see "v" too, a group
// without "v" has that key type "v" for the moment of the paste.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <iterator>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "backends/linux/facilities.h"
#include "backends/linux/x11_connection.h"
#include "backends/linux/x11_keymap.h"

namespace linux_backend {
namespace {

using x11::Connection;

// WM_CLASS names (either part, lower case) of terminal emulators.
constexpr std::string_view kTerminalClasses[] = {"xterm",
                                                 "uxterm",
                                                 "urxvt",
                                                 "rxvt",
                                                 "urxvt-unicode",
                                                 "st",
                                                 "st-256color",
                                                 "alacritty",
                                                 "kitty",
                                                 "foot",
                                                 "footclient",
                                                 "wezterm",
                                                 "org.wezfurlong.wezterm",
                                                 "gnome-terminal",
                                                 "gnome-terminal-server",
                                                 "konsole",
                                                 "xfce4-terminal",
                                                 "terminator",
                                                 "tilix",
                                                 "com.gexperts.tilix",
                                                 "mate-terminal",
                                                 "lxterminal",
                                                 "qterminal",
                                                 "sakura",
                                                 "terminology",
                                                 "guake",
                                                 "tilda",
                                                 "kgx",
                                                 "org.gnome.console",
                                                 "ptyxis",
                                                 "org.gnome.ptyxis",
                                                 "eterm",
                                                 "aterm",
                                                 "mlterm",
                                                 "yakuake",
                                                 "cool-retro-term",
                                                 "deepin-terminal",
                                                 "contour"};

bool is_terminal_class(std::string_view name) {
  std::string lower(name);
  std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::ranges::find(kTerminalClasses, lower) != std::end(kTerminalClasses);
}

// Whether the window with the keyboard focus (or, when the focus follows the pointer, the active
// window) belongs to a terminal emulator, by the WM_CLASS of it or its nearest ancestor.
bool focus_is_terminal(Connection& connection) {
  Display* display = connection.display();
  Window window = None;
  int revert = 0;
  XGetInputFocus(display, &window, &revert);
  if (window == None || window == PointerRoot) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, connection.root(), connection.atom("_NET_ACTIVE_WINDOW"), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      if (count == 1 && format == 32) window = *reinterpret_cast<Window*>(data);
      XFree(data);
    }
  }
  while (window != None && window != connection.root()) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
      const bool terminal = (hint.res_name != nullptr && is_terminal_class(hint.res_name)) ||
                            (hint.res_class != nullptr && is_terminal_class(hint.res_class));
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
      connection.sync();
      return terminal;
    }
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) break;
    if (children != nullptr) XFree(children);
    window = parent;
  }
  connection.sync();  // a window that went away meanwhile only raised BadWindow
  return false;
}

// A key made to type other symbols for a while, with what it typed before.
struct Rebound {
  KeyCode key;
  int group;
  KeySym lower;
  KeySym upper;
};

class XTestKeyboard final : public platform::KeyboardSimulator {
 public:
  XTestKeyboard(std::unique_ptr<Connection> connection, std::vector<KeyCode> modifiers, KeyCode key,
                std::optional<x11::Keymap> keymap, std::optional<Rebound> rebound)
      : connection_(std::move(connection)),
        modifiers_(std::move(modifiers)),
        key_(key),
        keymap_(std::move(keymap)),
        rebound_(rebound) {}

  ~XTestKeyboard() override {
    Display* display = connection_->display();
    for (KeyCode code : held_) XTestFakeKeyEvent(display, code, False, CurrentTime);
    connection_->sync();
    if (rebound_ && keymap_) {
      // The receiving program looks the key up when it reads the event, which may be a moment
      // after we sent it.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      keymap_->set_syms(display, rebound_->key, rebound_->group, rebound_->lower, rebound_->upper);
      connection_->sync();
    }
  }
  XTestKeyboard(const XTestKeyboard&) = delete;
  XTestKeyboard& operator=(const XTestKeyboard&) = delete;

  std::expected<void, std::string> send(platform::PasteKey key,
                                        platform::Direction direction) override {
    std::vector<KeyCode> codes =
        key == platform::PasteKey::Modifier ? modifiers_ : std::vector{key_};
    Display* display = connection_->display();
    bool sent = true;
    if (direction != platform::Direction::Release) {
      for (KeyCode code : codes) {
        sent = sent && XTestFakeKeyEvent(display, code, True, CurrentTime) != 0;
        if (sent) held_.push_back(code);
      }
    }
    if (direction != platform::Direction::Press) {
      for (auto code = codes.rbegin(); code != codes.rend() && sent; ++code) {
        sent = XTestFakeKeyEvent(display, *code, False, CurrentTime) != 0;
        if (sent) std::erase(held_, *code);
      }
    }
    if (connection_->sync() != 0 || !sent) {
      return std::unexpected(
          std::string("simulating input failed: (the X server refused the key event)"));
    }
    return {};
  }

 private:
  std::unique_ptr<Connection> connection_;
  std::vector<KeyCode> modifiers_;  // what the paste modifier stands for, pressed in this order
  KeyCode key_;                     // what the paste key stands for
  std::optional<x11::Keymap> keymap_;
  std::optional<Rebound> rebound_;
  std::vector<KeyCode> held_;
};

}  // namespace

std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string> create_xtest_keyboard(
    const std::function<bool()>& offer_clipboard_as_primary) {
  auto opened = Connection::open();
  if (!opened) return std::unexpected(opened.error());
  std::unique_ptr<Connection> connection = std::move(*opened);
  Display* display = connection->display();
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    return std::unexpected(std::string("the X server has no XTest extension"));
  }
  const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  if (control == 0) return std::unexpected(std::string("the keyboard map has no Control key"));

  // Ctrl+Shift+V is what most terminals take when PRIMARY cannot be had.
  std::vector<KeyCode> modifiers = {control};
  if (focus_is_terminal(*connection)) {
    const KeyCode insert = XKeysymToKeycode(display, XK_Insert);
    if (shift != 0 && insert != 0 && offer_clipboard_as_primary && offer_clipboard_as_primary()) {
      return std::make_unique<XTestKeyboard>(std::move(connection), std::vector{shift}, insert,
                                             std::nullopt, std::nullopt);
    }
    if (shift != 0) modifiers.push_back(shift);
  }

  auto keymap = x11::Keymap::load(display);
  if (!keymap) {  // a server without XKB: the core map's "v"
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    if (v == 0) return std::unexpected(std::string("the keyboard map has no key for \"v\""));
    return std::make_unique<XTestKeyboard>(std::move(connection), std::move(modifiers), v,
                                           std::nullopt, std::nullopt);
  }
  const int group = x11::active_group(display);
  const KeyCode v = keymap->key_for_letter('V', group);
  if (v == 0) return std::unexpected(std::string("the keyboard map has no key for \"v\""));
  // Programs match Ctrl+V on a key that types "v" in another group themselves.
  bool types_v = false;
  for (int g = 0; g < keymap->group_count(); ++g) {
    types_v = types_v || keymap->sym(v, g, 0) == XK_v || keymap->sym(v, g, 1) == XK_v;
  }
  std::optional<Rebound> rebound;
  const KeySym lower = keymap->sym(v, group, 0);
  if (!types_v) {
    rebound = Rebound{v, group, lower, keymap->sym(v, group, 1)};
    if (!keymap->set_syms(display, v, group, XK_v, XK_V) || connection->sync() != 0) {
      rebound.reset();  // Chromium and the like still paste on the key itself
    }
  }
  return std::make_unique<XTestKeyboard>(std::move(connection), std::move(modifiers), v,
                                         std::move(*keymap), rebound);
}

}  // namespace linux_backend
