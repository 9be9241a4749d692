// The PNG decoder on any bytes: whatever it accepts is a whole 8-bit RGBA image that the
// program's encoders carry through unchanged.

#include "image_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = image::decode_png(fuzz::bytes_of(data, size));
  if (decoded) fuzz::require_round_trips(*decoded);
  return 0;
}
