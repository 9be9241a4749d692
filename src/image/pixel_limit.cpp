// The one size check of every decoder, made before any pixel memory is allocated.

#include <cmath>

#include "image/image.h"

namespace image {

std::expected<void, std::string> check_pixel_count(std::string_view what, std::uint64_t width,
                                                   std::uint64_t height, std::uint64_t max_pixels) {
  // Both sides fit 32 bits, so the product cannot overflow.
  if (width * height <= max_pixels) return {};
  std::string limit = std::to_string(max_pixels);
  const auto side = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(max_pixels)));
  if (side * side == max_pixels)
    limit += " (" + std::to_string(side) + "\u00D7" + std::to_string(side) + ")";
  return std::unexpected(std::string(what) + " is too large: " + std::to_string(width) + "\u00D7" +
                         std::to_string(height) + " pixels, more than the " + limit +
                         " that can be decoded");
}

}  // namespace image
