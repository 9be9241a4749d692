#pragma once
// Pure functions that turn clipboard content into the fields of a clip.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace capture {

// True for the Unicode White_Space characters (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// The text without White_Space at both ends (UTF-8 in, UTF-8 out).
std::string_view trim_white_space(std::string_view text);

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t seed = 14695981039346656037ull);

// "t:" + 16 lower-case hex digits of FNV-1a over the exact bytes.
std::string hash_text(std::string_view text);

// "i:" + 16 hex digits of FNV-1a over width (LE32), height (LE32) and the sampled RGBA bytes.
std::string hash_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba);

// "color", "link", "code" or "text"; the caller guarantees the trimmed text is not empty.
std::string_view classify_kind(std::string_view text);

// The words joined by one blank, cut to 240 characters (scalar values).
std::string make_preview(std::string_view text);

// "Image " width "×" height.
std::string image_preview(std::uint32_t width, std::uint32_t height);

// The hash without "i:", then ".png".
std::string image_file_name(std::string_view hash);

// True when the bytes are valid UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace capture
