// The CLIPBOARD selection over X11.
//
// Reading: a connection of the watcher thread's own asks the owner to convert the selection into
// a property of a hidden window, and follows INCR transfers. The sequence number counts the
// XFixes owner-change notifications. Writing: a second connection, served by a thread of its own,
// owns the selection and answers other programs' requests (and our own reader's) until another
// program takes the clipboard over.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "image/image.h"
#include "platform/linux/facilities.h"
#include "platform/linux/fd.h"
#include "platform/linux/x11_connection.h"

namespace linux_platform {
namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;
using SharedBytes = std::shared_ptr<const Bytes>;
using x11::Connection;

// How long an owner may take to answer one request (or to send the next INCR chunk).
constexpr auto kAnswerDeadline = std::chrono::milliseconds(1000);
// A stalled outgoing INCR transfer is dropped after this long.
constexpr auto kStalledTransfer = std::chrono::seconds(10);
// Room for the largest image the decoders accept, even as an uncompressed bitmap.
constexpr std::size_t kMaxTransferBytes = image::kMaxPixels * 4 + (1 << 20);
constexpr std::size_t kMaxChunkBytes = 256 * 1024;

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
        png(c.atom("image/png")),
        bmp(c.atom("image/bmp")),
        transfer(c.atom("VELLORIN_SELECTION")) {}
  Atom clipboard, targets, incr, multiple, utf8, text_plain_utf8, png, bmp, transfer;
  Atom string = XA_STRING;
};

Window create_hidden_window(const Connection& c) {
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  return XCreateWindow(c.display(), c.root(), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                       CopyFromParent, CWEventMask, &attributes);
}

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, INT_MAX));
}

// Waits until the connection has data or the deadline passes.
bool wait_readable(Display* display, Clock::time_point deadline) {
  pollfd fd{ConnectionNumber(display), POLLIN, 0};
  return ::poll(&fd, 1, milliseconds_until(deadline)) > 0;
}

struct Property {
  Atom type = None;
  int format = 0;
  Bytes bytes;              // format 8
  std::vector<Atom> atoms;  // format 32
};

// Reads (and deletes) a whole property of our own window.
std::optional<Property> take_property(Display* display, Window window, Atom name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  if (XGetWindowProperty(display, window, name, 0, 0x1FFFFFFF, True, AnyPropertyType, &type,
                         &format, &count, &after, &raw) != Success) {
    return std::nullopt;
  }
  XData data(raw);
  Property property{type, format, {}, {}};
  if (data == nullptr || count == 0) return property;
  if (format == 8) {
    property.bytes.assign(data.get(), data.get() + count);
  } else if (format == 32) {  // Xlib hands 32-bit items over as longs
    const auto* items = reinterpret_cast<const long*>(data.get());
    for (unsigned long i = 0; i < count; ++i) property.atoms.push_back(static_cast<Atom>(items[i]));
  }
  return property;
}

// ---------------------------------------------------------------------------------------------
// Reading

enum class Answer { Data, Refused, NoAnswer, TooLarge };

struct Transfer {
  Answer answer = Answer::Refused;
  Property property;
};

class SelectionReader {
 public:
  static std::unique_ptr<SelectionReader> open() {
    auto connection = Connection::open();
    if (!connection) return nullptr;
    int event_base = 0;
    int error_base = 0;
    if (!XFixesQueryExtension((*connection)->display(), &event_base, &error_base)) return nullptr;
    return std::make_unique<SelectionReader>(std::move(*connection), event_base);
  }

  SelectionReader(std::unique_ptr<Connection> connection, int xfixes_event_base)
      : connection_(std::move(connection)),
        display_(connection_->display()),
        atoms_(*connection_),
        window_(create_hidden_window(*connection_)),
        xfixes_event_base_(xfixes_event_base) {
    XFixesSelectSelectionInput(display_, window_, atoms_.clipboard,
                               XFixesSetSelectionOwnerNotifyMask |
                                   XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    connection_->sync();
  }
  ~SelectionReader() { XDestroyWindow(display_, window_); }
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  std::uint32_t sequence_number() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      note(event);
    }
    return owner_changes_;
  }

  bool has_owner() { return XGetSelectionOwner(display_, atoms_.clipboard) != None; }

  const Atoms& atoms() const { return atoms_; }

  Transfer convert(Atom target) {
    XDeleteProperty(display_, window_, atoms_.transfer);
    XConvertSelection(display_, atoms_.clipboard, target, atoms_.transfer, window_, CurrentTime);
    XFlush(display_);

    XEvent event;
    const bool answered = wait_for(Clock::now() + kAnswerDeadline, event, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window_ &&
             e.xselection.selection == atoms_.clipboard && e.xselection.target == target;
    });
    if (!answered) return {Answer::NoAnswer, {}};
    if (event.xselection.property == None) return {Answer::Refused, {}};
    auto property = take_property(display_, window_, event.xselection.property);
    if (!property) return {Answer::Refused, {}};
    if (property->type != atoms_.incr) return {Answer::Data, std::move(*property)};
    return receive_incremental();
  }

 private:
  // Large data comes in chunks: each time we delete the property, the owner writes the next
  // one, and an empty chunk ends the transfer.
  Transfer receive_incremental() {
    Property whole;
    for (;;) {
      XEvent event;
      const bool arrived = wait_for(Clock::now() + kAnswerDeadline, event, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window_ &&
               e.xproperty.atom == atoms_.transfer && e.xproperty.state == PropertyNewValue;
      });
      if (!arrived) return {Answer::NoAnswer, {}};
      auto chunk = take_property(display_, window_, atoms_.transfer);
      if (!chunk) return {Answer::Refused, {}};
      whole.type = chunk->type;
      whole.format = chunk->format;
      if (chunk->bytes.empty() && chunk->atoms.empty()) return {Answer::Data, std::move(whole)};
      if (whole.bytes.size() + chunk->bytes.size() > kMaxTransferBytes) {
        return {Answer::TooLarge, {}};
      }
      whole.bytes.insert(whole.bytes.end(), chunk->bytes.begin(), chunk->bytes.end());
      whole.atoms.insert(whole.atoms.end(), chunk->atoms.begin(), chunk->atoms.end());
    }
  }

  template <class Match>
  bool wait_for(Clock::time_point deadline, XEvent& event, Match match) {
    for (;;) {
      while (XPending(display_) > 0) {
        XNextEvent(display_, &event);
        if (match(event)) return true;
        note(event);
      }
      if (Clock::now() >= deadline || !wait_readable(display_, deadline)) {
        if (XPending(display_) == 0) return false;
      }
    }
  }

  // Every event passes here, so no owner change is missed while a transfer runs.
  void note(const XEvent& event) {
    if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
      const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
      if (notify.selection == atoms_.clipboard) ++owner_changes_;
    }
  }

  std::unique_ptr<Connection> connection_;
  Display* display_;
  Atoms atoms_;
  Window window_;
  int xfixes_event_base_;
  std::uint32_t owner_changes_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Writing

// What we offer: each target with its bytes (several targets may share them).
using Offer = std::vector<std::pair<Atom, SharedBytes>>;

struct OutgoingTransfer {
  Window requestor;
  Atom property;
  Atom type;
  SharedBytes data;
  std::size_t offset = 0;
  Clock::time_point last_activity;
};

class SelectionOwner {
 public:
  static std::expected<std::unique_ptr<SelectionOwner>, std::string> start() {
    auto connection = Connection::open();
    if (!connection) return std::unexpected(connection.error());
    auto wakeup = Wakeup::create();
    if (!wakeup) return std::unexpected(wakeup.error());
    return std::make_unique<SelectionOwner>(std::move(*connection), std::move(*wakeup));
  }

  SelectionOwner(std::unique_ptr<Connection> connection, Wakeup wakeup)
      : connection_(std::move(connection)),
        display_(connection_->display()),
        atoms_(*connection_),
        window_(create_hidden_window(*connection_)),
        chunk_bytes_(std::min<std::size_t>(kMaxChunkBytes, XMaxRequestSize(display_) * 4 - 256)),
        wakeup_(std::move(wakeup)) {
    connection_->sync();
    thread_ = std::thread([this] { serve(); });
  }

  ~SelectionOwner() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wakeup_.signal();
    thread_.join();
    XDestroyWindow(display_, window_);
  }
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  const Atoms& atoms() const { return atoms_; }  // the values never change after start

  // Main thread: hands the offer to the serving thread, which takes the selection.
  std::expected<void, std::string> offer(Offer offer) {
    std::future<bool> taken;
    {
      std::lock_guard lock(mutex_);
      pending_.emplace(std::move(offer), std::promise<bool>());
      taken = pending_->second.get_future();
    }
    wakeup_.signal();
    if (taken.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      return std::unexpected(std::string("the clipboard thread did not answer"));
    }
    if (!taken.get())
      return std::unexpected(std::string("the X server did not give us the clipboard"));
    return {};
  }

 private:
  void serve() {
    try {
      serve_until_stopped();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "vellorin: clipboard owner stopped: %s\n", error.what());
    }
  }

  void serve_until_stopped() {
    for (;;) {
      std::optional<std::pair<Offer, std::promise<bool>>> pending;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        pending.swap(pending_);
      }
      if (pending) pending->second.set_value(take_selection(std::move(pending->first)));

      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      drop_stalled_transfers();

      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wakeup_.read_fd(), POLLIN, 0}};
      ::poll(fds, 2, transfers_.empty() ? -1 : 1000);
      wakeup_.drain();
    }
  }

  bool take_selection(Offer offer) {
    XSetSelectionOwner(display_, atoms_.clipboard, window_, CurrentTime);
    const bool owned = XGetSelectionOwner(display_, atoms_.clipboard) == window_;
    if (owned) current_ = std::move(offer);
    return owned;
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == atoms_.clipboard) current_.reset();
        break;
      case PropertyNotify:
        if (event.xproperty.state == PropertyDelete) continue_transfer(event.xproperty);
        break;
      default:
        break;
    }
  }

  void answer(const XSelectionRequestEvent& request) {
    // Clients of the old conventions give no property: the target names it.
    const Atom property = request.property != None ? request.property : request.target;
    bool given = false;
    bool incremental = false;
    if (current_ && request.selection == atoms_.clipboard && request.owner == window_) {
      if (request.target == atoms_.targets) {
        std::vector<long> list = {static_cast<long>(atoms_.targets)};
        for (const auto& [target, data] : *current_) list.push_back(static_cast<long>(target));
        XChangeProperty(display_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(list.data()),
                        static_cast<int>(list.size()));
        given = true;
      } else if (const SharedBytes* data = find(request.target)) {
        given = true;
        if ((*data)->size() <= chunk_bytes_) {
          XChangeProperty(display_, request.requestor, property, request.target, 8, PropModeReplace,
                          (*data)->data(), static_cast<int>((*data)->size()));
        } else {
          incremental = true;
          XSelectInput(display_, request.requestor, PropertyChangeMask);
          const long size = static_cast<long>((*data)->size());
          XChangeProperty(display_, request.requestor, property, atoms_.incr, 32, PropModeReplace,
                          reinterpret_cast<const unsigned char*>(&size), 1);
          transfers_.push_back(
              {request.requestor, property, request.target, *data, 0, Clock::now()});
        }
      }
    }
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display_;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = given ? property : None;
    reply.xselection.time = request.time;
    XSendEvent(display_, request.requestor, False, NoEventMask, &reply);
    if (connection_->sync() != 0 && incremental) {
      forget_transfer(request.requestor, property);  // the requestor went away
    }
  }

  const SharedBytes* find(Atom target) const {
    for (const auto& [offered, data] : *current_) {
      if (offered == target) return &data;
    }
    return nullptr;
  }

  // The requestor deleted the property: it wants the next chunk.
  void continue_transfer(const XPropertyEvent& event) {
    auto it = std::ranges::find_if(transfers_, [&](const OutgoingTransfer& t) {
      return t.requestor == event.window && t.property == event.atom;
    });
    if (it == transfers_.end()) return;
    const std::size_t length = std::min(chunk_bytes_, it->data->size() - it->offset);
    XChangeProperty(display_, it->requestor, it->property, it->type, 8, PropModeReplace,
                    it->data->data() + it->offset, static_cast<int>(length));
    it->offset += length;
    it->last_activity = Clock::now();
    const bool failed = connection_->sync() != 0;
    if (failed || length == 0) forget_transfer(it->requestor, it->property);  // empty chunk: done
  }

  void forget_transfer(Window requestor, Atom property) {
    std::erase_if(transfers_, [&](const OutgoingTransfer& t) {
      return t.requestor == requestor && t.property == property;
    });
    const bool still_used = std::ranges::any_of(
        transfers_, [&](const OutgoingTransfer& t) { return t.requestor == requestor; });
    if (!still_used) {
      XSelectInput(display_, requestor, NoEventMask);
      connection_->sync();  // the window may be gone already
    }
  }

  void drop_stalled_transfers() {
    const auto now = Clock::now();
    std::vector<std::pair<Window, Atom>> stalled;
    for (const auto& t : transfers_) {
      if (now - t.last_activity > kStalledTransfer) stalled.emplace_back(t.requestor, t.property);
    }
    for (const auto& [requestor, property] : stalled) forget_transfer(requestor, property);
  }

  std::unique_ptr<Connection> connection_;
  Display* display_;
  Atoms atoms_;
  Window window_;
  std::size_t chunk_bytes_;
  Wakeup wakeup_;

  std::mutex mutex_;  // guards pending_ and stopping_
  std::optional<std::pair<Offer, std::promise<bool>>> pending_;
  bool stopping_ = false;

  // The serving thread's own.
  std::optional<Offer> current_;
  std::vector<OutgoingTransfer> transfers_;

  std::thread thread_;
};

// Latin-1 for the old STRING target; what Latin-1 cannot hold becomes '?'.
Bytes latin1_from_utf8(std::string_view text) {
  Bytes out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 2 && i + 1 < text.size() && lead >= 0xC2 && lead <= 0xC3) {
      out.push_back(static_cast<std::uint8_t>((lead & 0x1F) << 6 | (text[i + 1] & 0x3F)));
    } else {
      out.push_back('?');
    }
    i += length;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------

class X11Clipboard final : public platform::Clipboard {
 public:
  std::uint32_t sequence_number() override {
    SelectionReader* r = reader();
    return r != nullptr ? r->sequence_number() : 0;
  }

  platform::ClipboardRead<std::string> read_text() override {
    SelectionReader* r = reader();
    if (r == nullptr || !r->has_owner()) return platform::ReadFailure::NotAvailable;
    const auto& atoms = r->atoms();
    const auto offered = offered_targets(*r);
    if (!offered) return platform::ReadFailure::Busy;
    for (Atom target : {atoms.utf8, atoms.text_plain_utf8}) {
      if (!may_offer(*offered, target)) continue;
      Transfer transfer = r->convert(target);
      switch (transfer.answer) {
        case Answer::Data:
          return std::string(transfer.property.bytes.begin(), transfer.property.bytes.end());
        case Answer::NoAnswer:
          return platform::ReadFailure::Busy;
        case Answer::TooLarge:
          return platform::ReadFailure::Failed;
        case Answer::Refused:
          break;
      }
    }
    return platform::ReadFailure::NotAvailable;
  }

  platform::ClipboardRead<platform::ClipboardImageData> read_image() override {
    using Format = platform::ClipboardImageData::Format;
    SelectionReader* r = reader();
    if (r == nullptr || !r->has_owner()) return platform::ReadFailure::NotAvailable;
    const auto& atoms = r->atoms();
    const auto offered = offered_targets(*r);
    if (!offered) return platform::ReadFailure::Busy;
    for (auto [target, format] :
         {std::pair{atoms.png, Format::Png}, {atoms.bmp, Format::BmpFile}}) {
      if (!may_offer(*offered, target)) continue;
      Transfer transfer = r->convert(target);
      switch (transfer.answer) {
        case Answer::Data:
          return platform::ClipboardImageData{format, std::move(transfer.property.bytes)};
        case Answer::NoAnswer:
          return platform::ReadFailure::Busy;
        case Answer::TooLarge:
          return platform::ReadFailure::Failed;
        case Answer::Refused:
          // A format the owner listed but would not give is there yet unreadable.
          if (!offered->empty()) return platform::ReadFailure::Failed;
          break;
      }
    }
    return platform::ReadFailure::NotAvailable;
  }

  std::expected<void, platform::WriteFailure> write_text(std::string_view utf8) override {
    auto text = std::make_shared<const Bytes>(utf8.begin(), utf8.end());
    auto result = publish([&](const Atoms& atoms) {
      return Offer{{atoms.utf8, text},
                   {atoms.text_plain_utf8, text},
                   {atoms.string, std::make_shared<const Bytes>(latin1_from_utf8(utf8))}};
    });
    if (!result) return std::unexpected(platform::WriteFailure::Failed);
    return {};
  }

  std::expected<void, std::string> write_image(std::span<const std::uint8_t> png,
                                               std::span<const std::uint8_t> dibv5) override {
    auto png_bytes = std::make_shared<const Bytes>(png.begin(), png.end());
    auto bmp_bytes = std::make_shared<const Bytes>(image::bmp_file_from_dib(dibv5));
    return publish([&](const Atoms& atoms) {
      return Offer{{atoms.png, png_bytes}, {atoms.bmp, bmp_bytes}};
    });
  }

 private:
  // The owner's list of targets; empty when it does not answer TARGETS (then every target is
  // tried), nullopt when it does not answer at all.
  static std::optional<std::vector<Atom>> offered_targets(SelectionReader& r) {
    Transfer transfer = r.convert(r.atoms().targets);
    if (transfer.answer == Answer::NoAnswer) return std::nullopt;
    if (transfer.answer != Answer::Data) return std::vector<Atom>{};
    return std::move(transfer.property.atoms);
  }

  static bool may_offer(const std::vector<Atom>& offered, Atom target) {
    return offered.empty() || std::ranges::find(offered, target) != offered.end();
  }

  // Opened on first use, on the thread that reads.
  SelectionReader* reader() {
    if (!reader_) reader_ = SelectionReader::open();
    return reader_.get();
  }

  template <class MakeOffer>
  std::expected<void, std::string> publish(MakeOffer make_offer) {
    std::lock_guard lock(owner_mutex_);
    if (!owner_) {
      auto started = SelectionOwner::start();
      if (!started) return std::unexpected(started.error());
      owner_ = std::move(*started);
    }
    return owner_->offer(make_offer(owner_->atoms()));
  }

  std::unique_ptr<SelectionReader> reader_;  // the reading thread's

  std::mutex owner_mutex_;
  std::unique_ptr<SelectionOwner> owner_;
};

}  // namespace

std::unique_ptr<platform::Clipboard> create_x11_clipboard() {
  return std::make_unique<X11Clipboard>();
}

}  // namespace linux_platform
