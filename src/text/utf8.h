#pragma once
// UTF-8 decoding and checking, shared by the JSON reader, the content functions, file paths, the
// second-start message and the autostart entry.

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

struct Decoded {
  char32_t code = 0;
  std::size_t length = 1;  // bytes taken; 1 for a byte that starts no well-formed sequence
  bool valid = false;
};

// The character at `pos` (which must be inside `bytes`). Overlong forms, encoded surrogates,
// values above U+10FFFF and cut sequences are not valid.
Decoded decode_utf8(std::string_view bytes, std::size_t pos);

// True when every byte belongs to a well-formed sequence.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8; every ill-formed sequence becomes one U+FFFD per maximal bad subpart (so
// every byte of a well-formed sequence survives).
std::string utf8_lossy(std::string_view bytes);

}  // namespace text
