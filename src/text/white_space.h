#pragma once
// Unicode White_Space: the set, and a text trimmed of it.

#include <string_view>

namespace text {

// True for the Unicode White_Space characters (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// The text without White_Space at both ends (UTF-8 in, UTF-8 out). A byte that starts no valid
// sequence is not White_Space, so malformed input is kept rather than dropped.
std::string_view trim_white_space(std::string_view text);

}  // namespace text
