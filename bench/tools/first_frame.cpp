// Watches the X display for a program's first window and tells when it was mapped and when its
// content was first drawn, as seen on the screen.
//
//   vellorin_first_frame [TIMEOUT_SECONDS]
//
// Prints "watching" once connected, then, when a shown window of at least 300x200 has more than
// 20 colours: "MAPPED_MS DRAWN_MS BLANK_LOOKS", both times in milliseconds since the epoch, and
// the number of looks (one every few milliseconds) that found the shown window a flat colour.
// The window looked at is the program's own (the one holding WM_STATE under a window manager's
// frame), not the frame, so a title bar does not count as content; a window shaped to nothing
// is not shown. Exits 1 at the timeout.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_set>

#include "screen_watch.h"

namespace {

using screen_watch::ImageDestroyer;
using screen_watch::XFreer;

constexpr int kMinWidth = 300;
constexpr int kMinHeight = 200;
constexpr std::size_t kDrawnColours = 20;

bool has_wm_state(Display* display, Window window, Atom wm_state) {
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, wm_state, 0, 0, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) != Success)
    return false;
  if (data) XFree(data);
  return type != None;
}

// The client window inside a window manager's frame, if there is one within a few levels.
std::optional<Window> client_of(Display* display, Window window, Atom wm_state, int depth) {
  if (has_wm_state(display, window, wm_state)) return window;
  if (depth == 0) return std::nullopt;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
  std::unique_ptr<Window, XFreer> owned(children);
  for (unsigned int i = 0; i < count; ++i)
    if (auto client = client_of(display, children[i], wm_state, depth - 1)) return client;
  return std::nullopt;
}

// A window whose shape holds nothing shows nothing on the screen, mapped or not.
bool shaped_to_nothing(Display* display, Window window) {
  Bool bounding = False, clip = False;
  int x = 0, y = 0, clip_x = 0, clip_y = 0;
  unsigned int width = 0, height = 0, clip_width = 0, clip_height = 0;
  if (!XShapeQueryExtents(display, window, &bounding, &x, &y, &width, &height, &clip, &clip_x,
                          &clip_y, &clip_width, &clip_height))
    return false;
  return bounding && (width == 0 || height == 0);
}

struct Shown {
  Window window;
  int width;
  int height;
};

// The first big top-level window that is viewable, as its client window.
std::optional<Shown> find_shown(Display* display, Atom wm_state) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::unique_ptr<Window, XFreer> owned(children);
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes top{};
    if (!XGetWindowAttributes(display, children[i], &top)) continue;
    if (top.map_state != IsViewable || top.c_class != InputOutput) continue;
    if (top.width < kMinWidth || top.height < kMinHeight) continue;
    Window client = client_of(display, children[i], wm_state, 3).value_or(children[i]);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, client, &attributes) || attributes.map_state != IsViewable)
      continue;
    if (shaped_to_nothing(display, children[i]) || shaped_to_nothing(display, client)) continue;
    return Shown{client, attributes.width, attributes.height};
  }
  return std::nullopt;
}

// Whether the window shows more than a flat colour (a few colours of anti-aliasing aside). Every
// pixel of every other row and column is looked at, so that a look stays short.
std::optional<bool> drawn(Display* display, const Shown& shown) {
  std::unique_ptr<XImage, ImageDestroyer> image(
      XGetImage(display, shown.window, 0, 0, static_cast<unsigned>(shown.width),
                static_cast<unsigned>(shown.height), AllPlanes, ZPixmap));
  if (!image) return std::nullopt;
  std::unordered_set<unsigned long> colours;
  for (int y = 0; y < shown.height; y += 2)
    for (int x = 0; x < shown.width; x += 2) {
      colours.insert(XGetPixel(image.get(), x, y));
      if (colours.size() > kDrawnColours) return true;
    }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const long long timeout_ms = (argc > 1 ? std::atoll(argv[1]) : 30) * 1000;
  const auto display = screen_watch::open_display("first_frame");
  if (!display) return 2;
  const Atom wm_state = XInternAtom(display.get(), "WM_STATE", False);
  std::printf("watching\n");
  std::fflush(stdout);

  std::optional<long long> mapped;
  int blank_looks = 0;
  const bool seen_drawn = screen_watch::look_until(
      screen_watch::epoch_ms() + timeout_ms, std::chrono::milliseconds(3), [&] {
        auto shown = find_shown(display.get(), wm_state);
        if (!shown) return false;
        const long long seen = screen_watch::epoch_ms();
        if (!mapped) mapped = seen;
        const std::optional<bool> is_drawn = drawn(display.get(), *shown);
        if (!is_drawn) return false;
        if (*is_drawn) {
          std::printf("%lld %lld %d\n", *mapped, seen, blank_looks);
          return true;
        }
        ++blank_looks;
        return false;
      });
  if (seen_drawn) return 0;
  std::fprintf(stderr, "first_frame: no window was drawn within %lld s\n", timeout_ms / 1000);
  return 1;
}
