#pragma once
// Decoding of one UTF-8 sequence, shared by the JSON reader and the content functions.

#include <cstddef>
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

}  // namespace text
