#include "backends/linux/x11_selection_reader.h"

#include <X11/extensions/Xfixes.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace linux_backend::x11 {
namespace {

struct PropertyRead {
  Property property;
  std::uint64_t total_bytes =
      0;  // the whole property's size, of which at most the capacity was read
};

// Reads up to `capacity` bytes of a property of our own window; the property stays there.
std::optional<PropertyRead> read_property(Display* display, Window window, Atom name,
                                          std::size_t capacity) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  // The length is counted in 32-bit units.
  const auto units =
      static_cast<long>(std::min<std::uint64_t>((std::uint64_t{capacity} + 3) / 4, 0x1FFFFFFF));
  if (XGetWindowProperty(display, window, name, 0, units, False, AnyPropertyType, &type, &format,
                         &count, &after, &raw) != Success) {
    return std::nullopt;
  }
  XData data(raw);
  PropertyRead read{{type, format, {}, {}}, 0};
  const std::uint64_t item_bytes = format == 32 ? 4 : format == 16 ? 2 : 1;
  read.total_bytes = std::uint64_t{count} * item_bytes + after;
  if (data == nullptr || count == 0) return read;
  if (format == 8) {
    read.property.bytes.assign(data.get(), data.get() + std::min<std::uint64_t>(count, capacity));
  } else if (format == 32) {  // Xlib hands 32-bit items over as longs
    const auto* items = reinterpret_cast<const long*>(data.get());
    const std::uint64_t kept = std::min<std::uint64_t>(count, capacity / 4);
    for (std::uint64_t i = 0; i < kept; ++i)
      read.property.atoms.push_back(static_cast<Atom>(items[i]));
  }
  return read;
}

std::uint64_t bytes_of(const Property& property) {
  return property.bytes.size() + 4 * std::uint64_t{property.atoms.size()};
}

}  // namespace

std::unique_ptr<SelectionReader> SelectionReader::open() {
  auto connection = Connection::open();
  if (!connection) return nullptr;
  int event_base = 0;
  int error_base = 0;
  if (!XFixesQueryExtension((*connection)->display(), &event_base, &error_base)) return nullptr;
  return std::make_unique<SelectionReader>(std::move(*connection), event_base);
}

SelectionReader::SelectionReader(std::unique_ptr<Connection> connection, int xfixes_event_base)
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

SelectionReader::~SelectionReader() { XDestroyWindow(display_, window_); }

std::uint32_t SelectionReader::sequence_number() {
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    note(event);
  }
  return owner_changes_;
}

bool SelectionReader::wait_for_change(std::uint32_t seen) {
  for (;;) {
    if (sequence_number() != seen) return true;
    // Only the owner-change notifications (and late answers to abandoned reads) arrive here.
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    if (::poll(&fd, 1, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
}

bool SelectionReader::has_owner() { return XGetSelectionOwner(display_, atoms_.clipboard) != None; }

// Every event passes here, so no owner change is missed while a read runs.
void SelectionReader::note(const XEvent& event) {
  if (event.type == xfixes_event_base_ + XFixesSelectionNotify) {
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notify.selection == atoms_.clipboard) ++owner_changes_;
  }
}

// ---------------------------------------------------------------------------------------------

SelectionReader::Read::Read(SelectionReader& reader)
    : reader_(reader),
      display_(reader.display_),
      window_(create_hidden_window(*reader.connection_)),
      deadline_(Clock::now() + kReadDeadline),
      owner_changes_at_start_(reader.owner_changes_) {}

SelectionReader::Read::~Read() {
  XDestroyWindow(display_, window_);
  XFlush(display_);
}

template <class Match>
SelectionReader::Read::Wait SelectionReader::Read::wait_for(XEvent& event, Match match) {
  const Clock::time_point deadline = std::min(deadline_, Clock::now() + kAnswerDeadline);
  for (;;) {
    while (XPending(display_) > 0) {
      XNextEvent(display_, &event);
      if (match(event)) return Wait::Arrived;
      reader_.note(event);
      // What the owner sends from now on may belong to another content.
      if (reader_.owner_changes_ != owner_changes_at_start_) return Wait::Unfinished;
    }
    if (Clock::now() >= deadline || !wait_readable(display_, deadline)) {
      if (XPending(display_) == 0) return Wait::Unfinished;
    }
  }
}

Transfer SelectionReader::Read::convert(Atom target, std::size_t capacity, Overflow overflow) {
  const Atoms& atoms = reader_.atoms_;
  if (reader_.owner_changes_ != owner_changes_at_start_) return {Answer::Unfinished, {}};
  XDeleteProperty(display_, window_, atoms.transfer);
  XConvertSelection(display_, atoms.clipboard, target, atoms.transfer, window_, CurrentTime);
  XFlush(display_);

  XEvent event;
  const Wait answered = wait_for(event, [&](const XEvent& e) {
    return e.type == SelectionNotify && e.xselection.requestor == window_ &&
           e.xselection.selection == atoms.clipboard && e.xselection.target == target;
  });
  if (answered == Wait::Unfinished) return {Answer::Unfinished, {}};
  const Atom property = event.xselection.property;
  if (property == None) return {Answer::Refused, {}};
  auto read = read_property(display_, window_, property, capacity);
  if (!read) return {Answer::Refused, {}};
  if (read->property.type == atoms.incr) {
    // The announced size is a lower bound of what follows.
    const std::uint64_t announced = read->property.atoms.empty() ? 0 : read->property.atoms.front();
    return receive_incremental(property, announced, capacity, overflow);
  }
  XDeleteProperty(display_, window_, property);
  XFlush(display_);
  if (read->total_bytes > capacity && overflow == Overflow::Refuse) return {Answer::TooLarge, {}};
  return {Answer::Data, std::move(read->property)};
}

// Large data comes in chunks: each time we delete the property, the owner writes the next one,
// and an empty chunk ends the transfer. A transfer left early is simply not asked for more.
Transfer SelectionReader::Read::receive_incremental(Atom property, std::uint64_t announced,
                                                    std::size_t capacity, Overflow overflow) {
  if (announced > capacity && overflow == Overflow::Refuse) return {Answer::TooLarge, {}};
  Property whole;
  XDeleteProperty(display_, window_, property);  // asks for the first chunk
  XFlush(display_);
  for (;;) {
    XEvent event;
    const Wait arrived = wait_for(event, [&](const XEvent& e) {
      return e.type == PropertyNotify && e.xproperty.window == window_ &&
             e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
    });
    if (arrived == Wait::Unfinished) return {Answer::Unfinished, {}};
    const std::size_t room = capacity - static_cast<std::size_t>(bytes_of(whole));
    auto chunk = read_property(display_, window_, property, room);
    if (!chunk) return {Answer::Refused, {}};
    whole.type = chunk->property.type;
    whole.format = chunk->property.format;
    if (chunk->total_bytes == 0) {
      XDeleteProperty(display_, window_, property);
      XFlush(display_);
      return {Answer::Data, std::move(whole)};
    }
    if (chunk->total_bytes > room && overflow == Overflow::Refuse) return {Answer::TooLarge, {}};
    whole.bytes.insert(whole.bytes.end(), chunk->property.bytes.begin(),
                       chunk->property.bytes.end());
    whole.atoms.insert(whole.atoms.end(), chunk->property.atoms.begin(),
                       chunk->property.atoms.end());
    if (chunk->total_bytes > room) return {Answer::Data, std::move(whole)};  // cut at the capacity
    XDeleteProperty(display_, window_, property);  // asks for the next chunk
    XFlush(display_);
  }
}

}  // namespace linux_backend::x11
