#pragma once
// An Xlib connection of our own, used by one thread at a time, whose protocol errors are kept
// here rather than reaching the process-wide error handler (which belongs to the toolkit, or
// without one ends the process).

#include <X11/Xlib.h>

#include <expected>
#include <memory>
#include <string>

namespace linux_backend::x11 {

class Connection {
 public:
  // Opens the display named by $DISPLAY.
  static std::expected<std::unique_ptr<Connection>, std::string> open();

 private:
  struct Token {};

 public:
  Connection(Token, Display* display) : display_(display) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Display* display() const { return display_; }
  Window root() const { return DefaultRootWindow(display_); }
  Atom atom(const char* name) const { return XInternAtom(display_, name, False); }

  // Waits until the server has handled every request sent so far and returns the first error
  // code they raised (0 when none), forgetting it. Errors are only caught this way: call it right
  // after any request that can fail, before events are read again.
  int sync();

  // Called from the error hook.
  void record_error(int code) {
    if (first_error_ == 0) first_error_ = code;
  }

 private:
  Display* display_;
  int first_error_ = 0;
};

}  // namespace linux_backend::x11
