#pragma once
// The system clipboard as the watcher and reuse need it.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "image/image.h"

namespace platform {

// Busy: the clipboard cannot be read now (Windows: it cannot be opened after 6 attempts 5 ms
// apart; X11: the owner did not finish within the read's deadline, or the owner changed during
// the read). The caller tries again at its next poll.
// NotAvailable: the wanted format is absent or its data cannot be fetched.
// Failed: the data is there but cannot be turned into content.
enum class ReadFailure { Busy, NotAvailable, Failed };
template <class T>
using ClipboardRead = std::variant<T, ReadFailure>;

// Image data as found on the clipboard, still encoded.
struct ClipboardImageData {
  enum class Format { Png, DibV5, BmpFile };
  Format format;
  std::vector<std::uint8_t> bytes;
};

enum class WriteFailure { Busy, Failed };

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Changes whenever the clipboard's owner or content changes. Called from the watcher thread.
  virtual std::uint32_t sequence_number() = 0;

  // Blocks until the sequence number may have moved on from `seen`: at once when it already has,
  // else until the clipboard's owner or content changes. True when the system reported that
  // change, so that the caller may look soon after it; false when the wait ended otherwise, or
  // at once where the system offers no such wait (the caller then polls at its plain cadence).
  // Called from the watcher thread.
  virtual bool wait_for_change(std::uint32_t seen) = 0;

  // The text as UTF-8 bytes exactly as converted from the clipboard (it may hold a NUL and
  // whatever follows; the portable layer cuts and validates). A text of more than `max_bytes`
  // need not be read whole: it may come as its first `max_bytes` + 1 bytes or more, enough to
  // tell that it is too long. Called from the watcher thread.
  virtual ClipboardRead<std::string> read_text(std::size_t max_bytes) = 0;

  // The preferred image format first: "PNG" when present (the bitmap is then not tried), else
  // the bitmap. Called from the watcher thread.
  virtual ClipboardRead<ClipboardImageData> read_image() = 0;

  // Replaces the clipboard's whole content by a Unicode text. Called from the main thread.
  virtual std::expected<void, WriteFailure> write_text(std::string_view utf8) = 0;

  // Replaces the content by an image, offered in the forms that the system's programs read.
  // Called from the main thread. The error is the encoder's or the facility's own text; the
  // clipboard is not touched when the image cannot be encoded.
  virtual std::expected<void, std::string> write_image(const image::RgbaImage& image) = 0;
};

}  // namespace platform
