#pragma once
// UTF-8 decoding, checking and conversion to and from wide text, shared by the JSON reader, the
// content functions, file paths, the second-start message and the autostart entry.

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

// The length of the longest start of `bytes` that has at most `max_bytes` bytes and cuts no
// sequence in two (for well-formed text: it ends where a character ends).
std::size_t utf8_head_length(std::string_view bytes, std::size_t max_bytes);

// The bytes as UTF-8; every ill-formed sequence becomes one U+FFFD per maximal bad subpart (so
// every byte of a well-formed sequence survives).
std::string utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of one code point (which must be a character: no surrogate, at most
// U+10FFFF).
void append_utf8(std::string& out, char32_t code);

// Wide text (UTF-16 where wchar_t has 16 bits, as on Windows; UTF-32 elsewhere) as UTF-8; an
// unpaired surrogate or a value that is no character becomes U+FFFD.
std::string wide_to_utf8_lossy(std::wstring_view wide);

// ISO 8859-1 text (X11's STRING) as UTF-8: every byte is the character of the same number.
std::string latin1_to_utf8(std::string_view latin1);
// UTF-8 text as ISO 8859-1; each character Latin-1 cannot hold becomes '?'.
std::string utf8_to_latin1(std::string_view utf8);

// UTF-8 as wide text; every ill-formed sequence becomes U+FFFD as in `utf8_lossy`.
std::wstring utf8_to_wide(std::string_view bytes);

}  // namespace text
