// Watches a part of the program's shown window and tells when it last changed, once it has been
// still for a while: how long a key press takes to show its result on the screen.
//
//   vellorin_screen_settle TIMEOUT_SECONDS STILL_MS LEFT TOP RIGHT BOTTOM
//
// LEFT TOP RIGHT BOTTOM are percent of the window's size. Prints "watching" once it has its first
// look, then, after the first change and STILL_MS without another, "FIRST_MS LAST_MS", both in
// milliseconds since the epoch. Exits 1 when nothing changed before the timeout.
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "screen_watch.h"

namespace {

using screen_watch::ImageDestroyer;
using screen_watch::XFreer;

struct Area {
  Window window;
  int x, y, width, height;
};

// The biggest viewable top-level window (the program's; the tray and the panel are small).
std::optional<Window> biggest_shown(Display* display) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
    return std::nullopt;
  std::unique_ptr<Window, XFreer> owned(children);
  std::optional<Window> best;
  long best_size = 300L * 200L;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable ||
        a.c_class != InputOutput)
      continue;
    if (static_cast<long>(a.width) * a.height >= best_size) {
      best_size = static_cast<long>(a.width) * a.height;
      best = children[i];
    }
  }
  return best;
}

// A digest of the area's pixels, or nothing when it cannot be read.
std::optional<std::size_t> look(Display* display, const Area& area) {
  std::unique_ptr<XImage, ImageDestroyer> image(
      XGetImage(display, area.window, area.x, area.y, static_cast<unsigned>(area.width),
                static_cast<unsigned>(area.height), AllPlanes, ZPixmap));
  if (!image) return std::nullopt;
  const std::size_t bytes =
      static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
  return std::hash<std::string_view>{}(std::string_view(image->data, bytes));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: vellorin_screen_settle TIMEOUT_SECONDS STILL_MS LEFT TOP RIGHT BOTTOM\n");
    return 2;
  }
  const long long timeout_ms = std::atoll(argv[1]) * 1000;
  const long long still_ms = std::atoll(argv[2]);
  const int left = std::atoi(argv[3]), top = std::atoi(argv[4]), right = std::atoi(argv[5]),
            bottom = std::atoi(argv[6]);
  const auto display = screen_watch::open_display("screen_settle");
  if (!display) return 2;
  const std::optional<Window> window = biggest_shown(display.get());
  XWindowAttributes a{};
  if (!window || !XGetWindowAttributes(display.get(), *window, &a)) {
    std::fprintf(stderr, "screen_settle: no window is shown\n");
    return 1;
  }
  const Area area{*window, a.width * left / 100, a.height * top / 100,
                  a.width * (right - left) / 100, a.height * (bottom - top) / 100};
  const std::optional<std::size_t> first = look(display.get(), area);
  if (!first) {
    std::fprintf(stderr, "screen_settle: the window cannot be read\n");
    return 1;
  }
  std::printf("watching\n");
  std::fflush(stdout);

  std::size_t last = *first;
  std::optional<long long> first_change, last_change;
  screen_watch::look_until(screen_watch::epoch_ms() + timeout_ms, std::chrono::milliseconds(2),
                           [&] {
                             const std::optional<std::size_t> now = look(display.get(), area);
                             const long long at = screen_watch::epoch_ms();
                             if (now && *now != last) {
                               last = *now;
                               if (!first_change) first_change = at;
                               last_change = at;
                             }
                             return last_change && at - *last_change >= still_ms;
                           });
  if (last_change) {
    std::printf("%lld %lld\n", *first_change, *last_change);
    return 0;
  }
  std::fprintf(stderr, "screen_settle: nothing changed within %lld s\n", timeout_ms / 1000);
  return 1;
}
