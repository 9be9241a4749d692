#pragma once
// What the tools that watch the screen share: the clock they report in, owners of X resources,
// the display they look at, and the loop that looks at it again and again until a deadline.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace screen_watch {

inline long long epoch_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
struct XFreer {
  void operator()(void* data) const { XFree(data); }
};

// Windows come and go while we look; their errors are expected.
inline int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The default display, its errors ignored; nothing (after a line that names `tool`) when it
// cannot be opened.
inline std::unique_ptr<Display, DisplayCloser> open_display(const char* tool) {
  std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
  if (!display) {
    std::fprintf(stderr, "%s: cannot open the display\n", tool);
    return nullptr;
  }
  XSetErrorHandler(&ignore_errors);
  return display;
}

// Calls `look` every `period` until it answers true (then true) or `deadline_ms`, in
// milliseconds since the epoch, has come (then false).
template <class Look>
bool look_until(long long deadline_ms, std::chrono::milliseconds period, Look look) {
  while (epoch_ms() < deadline_ms) {
    if (look()) return true;
    std::this_thread::sleep_for(period);
  }
  return false;
}

}  // namespace screen_watch
