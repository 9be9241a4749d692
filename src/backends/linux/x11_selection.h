#pragma once
// What the CLIPBOARD reader and owners share: the atoms, their hidden windows, the answer to a
// request and the wait for a connection's next data.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "backends/linux/x11_connection.h"

namespace linux_backend::x11 {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

struct XFreeDeleter {
  void operator()(unsigned char* data) const {
    if (data != nullptr) XFree(data);
  }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

struct Atoms {
  explicit Atoms(const Connection& c)
      : clipboard(c.atom("CLIPBOARD")),
        targets(c.atom("TARGETS")),
        incr(c.atom("INCR")),
        multiple(c.atom("MULTIPLE")),
        utf8(c.atom("UTF8_STRING")),
        text_plain_utf8(c.atom("text/plain;charset=utf-8")),
        text_plain(c.atom("text/plain")),
        text(c.atom("TEXT")),
        compound_text(c.atom("COMPOUND_TEXT")),
        png(c.atom("image/png")),
        bmp(c.atom("image/bmp")),
        transfer(c.atom("VELLORIN_SELECTION")) {}
  Atom clipboard, targets, incr, multiple, utf8, text_plain_utf8, text_plain, text, compound_text,
      png, bmp, transfer;
  Atom string = XA_STRING;
};

// A 1x1 input-only window off screen that reports changes of its properties.
Window create_hidden_window(const Connection& c);

// Tells the requestor that its conversion is done: the data is in `property`, or the request was
// refused when it is None.
void send_selection_notify(Display* display, const XSelectionRequestEvent& request, Atom property);

// Waits until the connection has data or the deadline passes; false when it passed.
bool wait_readable(Display* display, Clock::time_point deadline);

}  // namespace linux_backend::x11
