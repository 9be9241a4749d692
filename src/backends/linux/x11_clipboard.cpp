// The CLIPBOARD selection over X11.
//
// Reading (x11_selection_reader.h) happens on a connection of the watcher thread's own; the
// sequence number counts the XFixes owner-change notifications. Writing: a second connection,
// served by a thread of its own, owns the selection and answers other programs' requests (and our
// own reader's) until another program takes the clipboard over.

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

#include "backends/linux/facilities.h"
#include "backends/linux/x11_selection_reader.h"
#include "backends/linux/x11_service_thread.h"
#include "image/image.h"
#include "text/compound_text.h"
#include "text/utf8.h"

namespace linux_backend {
namespace {

using x11::Answer;
using x11::Atoms;
using x11::Bytes;
using x11::Clock;
using x11::Connection;
using x11::Overflow;
using x11::SelectionReader;
using x11::ServiceThread;
using x11::Transfer;
using SharedBytes = std::shared_ptr<const Bytes>;

// A stalled outgoing INCR transfer is dropped after this long.
constexpr auto kStalledTransfer = std::chrono::seconds(10);
// Room for the largest image the decoders accept, even as an uncompressed bitmap: a larger
// transfer is refused before its data is fetched.
constexpr std::size_t kMaxTransferBytes = image::kMaxPixels * 4 + (1 << 20);
// A list of targets is cut here (16384 of them).
constexpr std::size_t kMaxTargetsBytes = 64 * 1024;
constexpr std::size_t kMaxChunkBytes = 256 * 1024;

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

class SelectionOwner final : x11::ConnectionService {
 public:
  static std::expected<std::unique_ptr<SelectionOwner>, std::string> start() {
    auto service = ServiceThread::open();
    if (!service) return std::unexpected(service.error());
    return std::make_unique<SelectionOwner>(std::move(*service));
  }

  explicit SelectionOwner(std::unique_ptr<ServiceThread> service)
      : service_(std::move(service)),
        connection_(&service_->connection()),
        display_(connection_->display()),
        atoms_(*connection_),
        window_(x11::create_hidden_window(*connection_)),
        chunk_bytes_(std::min<std::size_t>(kMaxChunkBytes, XMaxRequestSize(display_) * 4 - 256)) {
    connection_->sync();
    service_->start(*this, "clipboard owner");
  }

  ~SelectionOwner() {
    service_->stop();
    XDestroyWindow(display_, window_);
  }
  SelectionOwner(const SelectionOwner&) = delete;
  SelectionOwner& operator=(const SelectionOwner&) = delete;

  const Atoms& atoms() const { return atoms_; }  // the values never change after start

  // Main thread: hands the offer to the serving thread, which takes the selection.
  std::expected<void, std::string> offer(Offer offer) {
    const std::optional<bool> taken = service_->ask<bool>(
        [this, offer = std::move(offer)]() mutable { return take_selection(std::move(offer)); });
    if (!taken) return std::unexpected(std::string("the clipboard thread did not answer"));
    if (!*taken) return std::unexpected(std::string("the X server did not give us the clipboard"));
    return {};
  }

  // Main thread or paste thread: offers the current offer as PRIMARY too, until either selection
  // passes to another program or the next offer.
  bool share_as_primary() {
    return service_->ask<bool>([this] { return take_primary(); }).value_or(false);
  }

 private:
  std::optional<std::chrono::milliseconds> serve_events() override {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      handle(event);
    }
    drop_stalled_transfers();
    if (transfers_.empty()) return std::nullopt;
    return std::chrono::milliseconds(1000);
  }

  bool take_selection(Offer offer) {
    release_primary();
    XSetSelectionOwner(display_, atoms_.clipboard, window_, CurrentTime);
    const bool owned = XGetSelectionOwner(display_, atoms_.clipboard) == window_;
    if (owned) current_ = std::move(offer);
    return owned;
  }

  bool take_primary() {
    if (!current_) return false;
    XSetSelectionOwner(display_, XA_PRIMARY, window_, CurrentTime);
    primary_owned_ = XGetSelectionOwner(display_, XA_PRIMARY) == window_;
    return primary_owned_;
  }

  void release_primary() {
    if (!primary_owned_) return;
    XSetSelectionOwner(display_, XA_PRIMARY, None, CurrentTime);
    primary_owned_ = false;
  }

  void handle(const XEvent& event) {
    switch (event.type) {
      case SelectionRequest:
        answer(event.xselectionrequest);
        break;
      case SelectionClear:
        if (event.xselectionclear.selection == atoms_.clipboard) {
          current_.reset();
          release_primary();
        } else if (event.xselectionclear.selection == XA_PRIMARY) {
          primary_owned_ = false;
        }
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
    const bool ours = request.selection == atoms_.clipboard ||
                      (request.selection == XA_PRIMARY && primary_owned_);
    if (current_ && ours && request.owner == window_) {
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
    x11::send_selection_notify(display_, request, given ? property : None);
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

  std::unique_ptr<ServiceThread> service_;
  Connection* connection_;  // the service thread's
  Display* display_;
  Atoms atoms_;
  Window window_;
  std::size_t chunk_bytes_;

  // The serving thread's own.
  std::optional<Offer> current_;
  bool primary_owned_ = false;
  std::vector<OutgoingTransfer> transfers_;
};

// ---------------------------------------------------------------------------------------------

class X11Clipboard final : public X11ClipboardFacility {
 public:
  std::uint32_t sequence_number() override {
    SelectionReader* r = reader();
    return r != nullptr ? r->sequence_number() : 0;
  }

  bool wait_for_change(std::uint32_t seen) override {
    SelectionReader* r = reader();
    return r != nullptr && r->wait_for_change(seen);
  }

  platform::ClipboardRead<std::string> read_text(std::size_t max_bytes) override {
    return read_offered<std::string>(
        [max_bytes](SelectionReader::Read& read, const Atoms& atoms,
                    const std::vector<Atom>& offered) -> platform::ClipboardRead<std::string> {
          // One byte past the limit tells the caller that the text is too long; more is never
          // fetched. (A Latin-1 text only grows as UTF-8.)
          const std::size_t capacity = max_bytes < SIZE_MAX ? max_bytes + 1 : max_bytes;
          // STRING is Latin-1: what older programs offer when they offer no UTF-8. TEXT and
          // text/plain leave the encoding to the owner, which tells it by the type of its answer:
          // STRING is Latin-1, COMPOUND_TEXT is decoded (one in a character set not decoded here
          // is passed over for the next target), anything else is taken as UTF-8 (what is not
          // valid becomes U+FFFD later).
          bool undecodable = false;
          for (Atom target :
               {atoms.utf8, atoms.text_plain_utf8, atoms.string, atoms.text, atoms.text_plain}) {
            if (!may_offer(offered, target)) continue;
            Transfer transfer = read.convert(target, capacity, Overflow::Cut);
            switch (transfer.answer) {
              case Answer::Data: {
                std::string text(transfer.property.bytes.begin(), transfer.property.bytes.end());
                if (transfer.property.type == atoms.string) return text::latin1_to_utf8(text);
                if (transfer.property.type != atoms.compound_text) return text;
                if (auto decoded = text::compound_text_to_utf8(text)) return std::move(*decoded);
                undecodable = true;
                break;
              }
              case Answer::Unfinished:
                return platform::ReadFailure::Busy;
              case Answer::TooLarge:
                return platform::ReadFailure::Failed;
              case Answer::Refused:
                break;
            }
          }
          return undecodable ? platform::ReadFailure::Failed : platform::ReadFailure::NotAvailable;
        });
  }

  platform::ClipboardRead<platform::ClipboardImageData> read_image() override {
    using Format = platform::ClipboardImageData::Format;
    return read_offered<platform::ClipboardImageData>(
        [](SelectionReader::Read& read, const Atoms& atoms, const std::vector<Atom>& offered)
            -> platform::ClipboardRead<platform::ClipboardImageData> {
          for (auto [target, format] :
               {std::pair{atoms.png, Format::Png}, {atoms.bmp, Format::BmpFile}}) {
            if (!may_offer(offered, target)) continue;
            Transfer transfer = read.convert(target, kMaxTransferBytes, Overflow::Refuse);
            switch (transfer.answer) {
              case Answer::Data:
                return platform::ClipboardImageData{format, std::move(transfer.property.bytes)};
              case Answer::Unfinished:
                return platform::ReadFailure::Busy;
              case Answer::TooLarge:
                return platform::ReadFailure::Failed;
              case Answer::Refused:
                // A format the owner listed but would not give is there yet unreadable.
                if (!offered.empty()) return platform::ReadFailure::Failed;
                break;
            }
          }
          return platform::ReadFailure::NotAvailable;
        });
  }

  std::expected<void, platform::WriteFailure> write_text(std::string_view utf8) override {
    auto text = std::make_shared<const Bytes>(utf8.begin(), utf8.end());
    const std::string latin1 = text::utf8_to_latin1(utf8);
    // Not "text/plain;charset=utf-8": GTK asks for that first and turns CRLF into LF.
    auto result = publish([&](const Atoms& atoms) {
      return Offer{{atoms.utf8, text},
                   {atoms.string, std::make_shared<const Bytes>(latin1.begin(), latin1.end())}};
    });
    if (!result) return std::unexpected(platform::WriteFailure::Failed);
    return {};
  }

  // Offered as image/png and as image/bmp (a BMP file of the BITMAPV5 form).
  std::expected<void, std::string> write_image(const image::RgbaImage& rgba) override {
    auto png = image::encode_png(rgba);
    if (!png) return std::unexpected(png.error());
    auto png_bytes = std::make_shared<const Bytes>(std::move(*png));
    auto bmp_bytes =
        std::make_shared<const Bytes>(image::bmp_file_from_dib(image::encode_dibv5(rgba)));
    return publish([&](const Atoms& atoms) {
      return Offer{{atoms.png, png_bytes}, {atoms.bmp, bmp_bytes}};
    });
  }

  bool offer_as_primary() override {
    std::lock_guard lock(owner_mutex_);
    return owner_ && owner_->share_as_primary();
  }

 private:
  // The owner's list of targets; empty when it does not answer TARGETS (then every target is
  // tried), nullopt when it does not answer at all.
  static std::optional<std::vector<Atom>> offered_targets(SelectionReader::Read& read,
                                                          const Atoms& atoms) {
    Transfer transfer = read.convert(atoms.targets, kMaxTargetsBytes, Overflow::Cut);
    if (transfer.answer == Answer::Unfinished) return std::nullopt;
    if (transfer.answer != Answer::Data) return std::vector<Atom>{};
    return std::move(transfer.property.atoms);
  }

  // Opens a read of the clipboard's owner, asks it for its targets and then reads with
  // `read_from(read, atoms, offered)`; nothing to read without an owner, busy when the owner does
  // not answer at all.
  template <class Value, class ReadFrom>
  platform::ClipboardRead<Value> read_offered(ReadFrom read_from) {
    SelectionReader* r = reader();
    if (r == nullptr || !r->has_owner()) return platform::ReadFailure::NotAvailable;
    SelectionReader::Read read(*r);
    const auto offered = offered_targets(read, r->atoms());
    if (!offered) return platform::ReadFailure::Busy;
    return read_from(read, r->atoms(), *offered);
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

std::unique_ptr<X11ClipboardFacility> create_x11_clipboard() {
  return std::make_unique<X11Clipboard>();
}

}  // namespace linux_backend
