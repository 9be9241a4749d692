#pragma once
// The default window icon that the program carries with it.

#include <cstdint>
#include <optional>
#include <span>

#include "image/image.h"

namespace platform {

// Where the system keeps a program's icon in its executable (Windows: the icon resource), that
// icon read back as RGBA; elsewhere the PNG that the build embedded, decoded. Nothing when it
// cannot be had; the reason is not reported.
std::optional<image::RgbaImage> load_default_window_icon(
    std::span<const std::uint8_t> embedded_png);

}  // namespace platform
