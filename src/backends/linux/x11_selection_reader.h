#pragma once
// Reading CLIPBOARD on a connection of the watcher thread's own: the owner is asked to convert
// the selection into a property of a window of ours, and INCR transfers are followed. The owner is
// another program and may answer slowly, never, or with far more than we want, so each read
// has a deadline, ends at the first change of owner, and holds no more bytes than its caller
// allows.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "backends/linux/x11_selection.h"

namespace linux_backend::x11 {

// How long an owner may take to answer one request or to send the next INCR chunk.
inline constexpr auto kAnswerDeadline = std::chrono::milliseconds(1000);
// How long one read (the list of targets, the conversions, every INCR chunk) may take in all.
inline constexpr auto kReadDeadline = std::chrono::milliseconds(2000);

// Unfinished: no answer in time, or the owner changed during the read; the caller tries again
// later. TooLarge: more data than the caller takes.
enum class Answer { Data, Refused, Unfinished, TooLarge };

// Data beyond a conversion's capacity: kept up to the capacity and the rest never fetched (Cut),
// or the whole conversion refused (Refuse).
enum class Overflow { Cut, Refuse };

struct Property {
  Atom type = None;
  int format = 0;
  Bytes bytes;              // format 8
  std::vector<Atom> atoms;  // format 32
};

struct Transfer {
  Answer answer = Answer::Refused;
  Property property;
};

class SelectionReader {
 public:
  // Nothing without a display or the XFixes extension.
  static std::unique_ptr<SelectionReader> open();

  SelectionReader(std::unique_ptr<Connection> connection, int xfixes_event_base);
  ~SelectionReader();
  SelectionReader(const SelectionReader&) = delete;
  SelectionReader& operator=(const SelectionReader&) = delete;

  // The count of owner changes seen so far.
  std::uint32_t sequence_number();
  // Returns once the count differs from `seen` (true), or when the connection fails (false).
  bool wait_for_change(std::uint32_t seen);
  bool has_owner();
  const Atoms& atoms() const { return atoms_; }

  // One read: a few conversions under one deadline, on a window of the read's own (so that an
  // owner still writing to an abandoned transfer cannot reach a later read).
  class Read {
   public:
    explicit Read(SelectionReader& reader);
    ~Read();
    Read(const Read&) = delete;
    Read& operator=(const Read&) = delete;

    // Asks for `target` and waits for its data, keeping at most `capacity` bytes.
    Transfer convert(Atom target, std::size_t capacity, Overflow overflow);

   private:
    enum class Wait { Arrived, Unfinished };
    template <class Match>
    Wait wait_for(XEvent& event, Match match);
    Transfer receive_incremental(Atom property, std::uint64_t announced, std::size_t capacity,
                                 Overflow overflow);

    SelectionReader& reader_;
    Display* display_;
    Window window_;
    Clock::time_point deadline_;
    std::uint32_t owner_changes_at_start_;
  };

 private:
  void note(const XEvent& event);

  std::unique_ptr<Connection> connection_;
  Display* display_;
  Atoms atoms_;
  Window window_;  // receives the owner-change notifications
  int xfixes_event_base_;
  std::uint32_t owner_changes_ = 0;
};

}  // namespace linux_backend::x11
