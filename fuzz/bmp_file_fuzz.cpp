// The BMP file decoder (image/bmp from X11 owners) on any bytes: what it accepts is a whole image
// that the encoders carry through unchanged; what lacks the file header is refused.

#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = image::decode_bmp_file(fuzz::bytes_of(data, size));
  if (size < 14 || data[0] != 'B' || data[1] != 'M') {
    fuzz::require(!decoded.has_value(), "bytes without the BM file header are refused");
  }
  if (decoded) fuzz::require_round_trips(*decoded);
  return 0;
}
