/*
 * Runs a CLIPBOARD owner on a thread with its own X connection and answers selection requests as
 * an OwnerScript prescribes: a TARGETS list, the data in one property written in pieces, or an
 * INCR transfer handed out chunk by chunk each time the requestor deletes the property. The
 * constructor waits until the thread has its window and, if owning, the selection. take_ is read
 * on every pass of the loop, so a true stored there later makes the window take the selection
 * again. stop_ ends the loop, and the destructor joins the thread.
 */
#include "scripted_owner.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <future>

#include "backends/linux/x11_connection.h"
#include "backends/linux/x11_selection.h"

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// An INCR transfer to one requestor.
struct Transfer {
  Window requestor;
  Atom property;
  Atom type;
  // Where the next chunk starts in script_.data; it is set past the end once the empty closing
  // chunk has been written.
  std::size_t offset = 0;
  std::optional<Clock::time_point> asked_at;  // when the requestor deleted the last chunk
};

}  // namespace

ScriptedOwner::ScriptedOwner(OwnerScript script, bool owning)
    : script_(std::move(script)), take_(owning) {
  // ready is set even when the connection fails, so the constructor never waits forever.
  std::promise<void> ready;
  auto started = ready.get_future();
  thread_ = std::thread([this, &ready] {
    auto connection = linux_backend::x11::Connection::open();
    if (!connection) {
      ready.set_value();
      return;
    }
    Display* display = (*connection)->display();
    const Window window = XCreateSimpleWindow(display, (*connection)->root(), 0, 0, 1, 1, 0, 0, 0);
    const Atom clipboard = (*connection)->atom("CLIPBOARD");
    // Cleared by the exchange, so the loop does not take the selection a second time.
    if (take_.exchange(false)) XSetSelectionOwner(display, clipboard, window, CurrentTime);
    (*connection)->sync();
    ready.set_value();

    const Atom targets = (*connection)->atom("TARGETS");
    const Atom incr = (*connection)->atom("INCR");
    const Atom given = (*connection)->atom(script_.target.c_str());
    const Atom answer_type =
        script_.answer_type.empty() ? given : (*connection)->atom(script_.answer_type.c_str());
    std::vector<Transfer> transfers;
    // The largest request the server takes, with room for the request's own fields.
    const long units = XExtendedMaxRequestSize(display) > 0 ? XExtendedMaxRequestSize(display)
                                                            : XMaxRequestSize(display);
    // Sizes are in 4-byte units: with 65535 units, a piece is 262140 - 1024 = 261116 bytes.
    const std::size_t piece = static_cast<std::size_t>(units) * 4 - 1024;
    auto write = [&](Window to, Atom property, Atom type, int mode, std::string_view bytes) {
      XChangeProperty(display, to, property, type, 8, mode,
                      reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<int>(bytes.size()));
    };
    while (!stop_.load()) {
      if (take_.exchange(false)) XSetSelectionOwner(display, clipboard, window, CurrentTime);
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // The requestor deletes the property to ask for the next chunk; the time is kept for
        // chunk_delay.
        if (event.type == PropertyNotify && event.xproperty.state == PropertyDelete) {
          for (auto& t : transfers)
            if (t.requestor == event.xproperty.window && t.property == event.xproperty.atom)
              t.asked_at = Clock::now();
          continue;
        }
        if (event.type != SelectionRequest) continue;
        if (script_.on_request) script_.on_request();
        // With answers off the request is only seen, and no SelectionNotify is sent.
        if (!script_.answers) continue;
        const XSelectionRequestEvent& request = event.xselectionrequest;
        // An obsolete requestor leaves property as None; the target atom is then used as the
        // property.
        const Atom property = request.property != None ? request.property : request.target;
        bool answered = false;
        if (request.target == targets && !script_.targets.empty()) {
          std::vector<long> list;
          for (const auto& name : script_.targets)
            list.push_back(static_cast<long>((*connection)->atom(name.c_str())));
          XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(list.data()),
                          static_cast<int>(list.size()));
          answered = true;
        } else if (request.target == given && script_.chunk_bytes == 0) {
          // Piece by piece, so the property may be larger than one request.
          const std::string_view data = script_.data;
          // For 600000 bytes with 261116-byte pieces, this writes one replace and then appends at
          // 261116 and 522232, the last append holding 77768 bytes.
          write(request.requestor, property, answer_type, PropModeReplace, data.substr(0, piece));
          for (std::size_t at = piece; at < data.size(); at += piece)
            write(request.requestor, property, answer_type, PropModeAppend, data.substr(at, piece));
          answered = true;
        } else if (request.target == given) {
          // Watching the requestor's window brings the PropertyDelete events that drive the
          // chunks; the INCR property holds one size, which is announced_size when the script
          // gives one.
          XSelectInput(display, request.requestor, PropertyChangeMask);
          const long size = script_.announced_size.value_or(static_cast<long>(script_.data.size()));
          XChangeProperty(display, request.requestor, property, incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          // No asked_at yet: the first chunk waits until the requestor deletes the INCR property.
          transfers.push_back({request.requestor, property, answer_type, 0, std::nullopt});
          answered = true;
        }
        // A request that matched none of the cases is refused with None.
        linux_backend::x11::send_selection_notify(display, request, answered ? property : None);
        (*connection)->sync();  // a requestor that went away is no failure of ours
      }
      for (auto& t : transfers) {
        // Each chunk waits for a delete and then for chunk_delay after it.
        if (!t.asked_at || Clock::now() < *t.asked_at + script_.chunk_delay) continue;
        const std::size_t length = std::min(script_.chunk_bytes, script_.data.size() - t.offset);
        write(t.requestor, t.property, t.type, PropModeReplace,
              std::string_view(script_.data).substr(t.offset, length));
        (*connection)->sync();
        t.offset += length;
        t.asked_at.reset();
        // The zero-length chunk ends INCR. With 10 bytes in 4-byte chunks, the writes are 4, 4, 2
        // and 0, and the offset then becomes 11, so erase_if drops the transfer.
        if (length == 0) t.offset = script_.data.size() + 1;  // done
        // The count includes the empty closing chunk.
        const int sent = chunks_.fetch_add(1) + 1;
        if (script_.after_chunk) script_.after_chunk(sent);
      }
      std::erase_if(transfers, [&](const Transfer& t) { return t.offset > script_.data.size(); });
      // Waits at most 5 ms for events, so stop_, take_ and chunk delays are checked at least that
      // often.
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, 5);
    }
    XDestroyWindow(display, window);
  });
  started.wait();
}

ScriptedOwner::~ScriptedOwner() {
  // The loop sees the flag within one 5 ms poll and destroys its window before the join returns.
  stop_.store(true);
  thread_.join();
}

}  // namespace testing_support
