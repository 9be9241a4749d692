/*
 * Decodes the embedded PNG into the default window icon, nullopt when decoding fails.
 */
#include "backends/linux/facilities.h"

namespace linux_backend {

std::optional<image::RgbaImage> load_default_window_icon(
    std::span<const std::uint8_t> embedded_png) {
  auto icon = image::decode_png(embedded_png);
  if (!icon) return std::nullopt;
  return std::move(*icon);
}

}  // namespace linux_backend
