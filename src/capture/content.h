#pragma once
// Pure functions that turn clipboard content into the fields of a clip.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace capture {

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes,
                      std::uint64_t seed = 14695981039346656037ull);

// "t:" + 16 lower-case hex digits of FNV-1a over the exact bytes.
std::string hash_text(std::string_view text);

// "i:" + 16 hex digits of FNV-1a over width (LE32), height (LE32) and the sampled RGBA bytes.
std::string hash_image(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba);

// "color", "link", "code" or "text"; the caller guarantees the trimmed text is not empty.
std::string_view classify_kind(std::string_view text);

// The words joined by one blank, cut to 240 characters (scalar values).
std::string make_preview(std::string_view text);

// "Image " width "×" height.
std::string image_preview(std::uint32_t width, std::uint32_t height);

// The hash without "i:", then ".png".
std::string image_file_name(std::string_view hash);

}  // namespace capture
