// The clipboard's CF_DIBV5 reader on any block: a block shorter than its 124-byte header is
// refused; a block that is not a 32-bit BI_RGB one with an alpha mask decodes exactly as the plain
// bitmap decoder reads it; what it accepts the encoders carry through unchanged.

#include "image_checks.h"

namespace {

std::uint32_t u32_at(const std::uint8_t* d, std::size_t at) {
  return std::uint32_t{d[at]} | std::uint32_t{d[at + 1]} << 8 | std::uint32_t{d[at + 2]} << 16 |
         std::uint32_t{d[at + 3]} << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto block = fuzz::bytes_of(data, size);
  auto decoded = image::decode_clipboard_dibv5(block);
  if (size < 124) {
    fuzz::require(!decoded.has_value(), "a block shorter than BITMAPV5HEADER is refused");
    return 0;
  }
  const bool rewritten = u32_at(data, 0) >= 56 && (data[14] | data[15] << 8) == 32 &&
                         u32_at(data, 16) == 0 && u32_at(data, 52) == 0xFF000000;
  if (!rewritten) {
    auto plain = image::decode_dib(block);
    fuzz::require(plain.has_value() == decoded.has_value() &&
                      (!plain || fuzz::same_image(*plain, *decoded)) &&
                      (plain || plain.error() == decoded.error()),
                  "a block the reader leaves alone decodes as a plain bitmap");
  }
  if (decoded) fuzz::require_round_trips(*decoded);
  return 0;
}
