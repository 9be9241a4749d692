/*
 * Tests for the Unicode White_Space set and trims it from both ends of UTF-8 text.
 */
#include "text/white_space.h"

#include <algorithm>
#include <cstddef>

#include "text/utf8.h"

namespace text {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// begin ends at the start of the first kept character and end at the end of the last. All-space or
// empty text gives an empty view. Example: "  a " gives substr(2, 1).
std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Decoded decoded = decode_utf8(text, pos);
    if (!(decoded.valid && is_white_space(decoded.code))) {
      begin = std::min(begin, pos);
      end = pos + decoded.length;
    }
    pos += decoded.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace text
