/*
 * Decodes, validates, repairs and converts UTF-8. decode_utf8 is the one strict decoder.
 * is_valid_utf8 and utf8_to_wide build on it, and append_utf8 is the encoder behind the wide and
 * Latin-1 conversions. utf8_lossy applies the same second-byte ranges as decode_utf8 but replaces
 * bad parts instead of failing. utf8_to_wide relies on it, so every sequence it then decodes is
 * valid.
 */
#include "text/utf8.h"

#include <type_traits>

namespace text {

// A failure returns the default Decoded (invalid, length 1), so callers step over one byte.
// Example: E2 82 AC gives code 2, then (2<<6)|0x02 = 0x82, then (0x82<<6)|0x2C = 0x20AC, length 3.
Decoded decode_utf8(std::string_view bytes, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true};

  std::size_t length = 0;
  char32_t code = 0;
  // The second byte's range excludes overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // The leads C0 and C1 are excluded because they could only start overlong two-byte forms. Leads
  // F5 and up are excluded because they would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
    // After E0 the second byte must be at least A0, or the form is overlong (below U+0800). After
    // ED it must be at most 9F, which keeps out U+D800 to U+DFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
    // After F0 the second byte must be at least 90, or the form is overlong (below U+10000). After
    // F4 it must be at most 8F, which caps the value at U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  // A sequence cut off by the end of the input is invalid.
  if (bytes.size() - pos < length) return {};
  const unsigned char second = byte(pos + 1);
  if (second < low || second > high) return {};
  code = (code << 6) | (second & 0x3F);
  // The third and fourth bytes only need to be continuation bytes, because the second byte's range
  // already settled the value's bounds.
  for (std::size_t i = 2; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return {};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length, true};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    const Decoded decoded = decode_utf8(bytes, pos);
    if (!decoded.valid) return false;
    pos += decoded.length;
  }
  return true;
}

// Example: "aé" is 61 C3 A9 with max 2. bytes[2] = A9 is a continuation byte, so end moves to 1.
// C3 is a lead byte, so the result is 1.
std::size_t utf8_head_length(std::string_view bytes, std::size_t max_bytes) {
  if (bytes.size() <= max_bytes) return bytes.size();
  // A character is at most four bytes: the cut moves back over at most three continuation
  // bytes (10xxxxxx) to the byte that starts the character it would split.
  std::size_t end = max_bytes;
  // bytes[end] is in range because size > max_bytes at this point.
  for (int back = 0; back < 3 && end > 0; ++back) {
    if ((static_cast<unsigned char>(bytes[end]) & 0xC0) != 0x80) break;
    --end;
  }
  // If three steps back still land on a continuation byte, the text is malformed and the cut stays
  // at max_bytes.
  return (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80 ? max_bytes : end;
}

// A valid prefix followed by a bad byte becomes one U+FFFD, and decoding resumes at the bad byte.
// Example: E2 82 41 gives U+FFFD, then "A".
std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (excludes overlongs,
    // surrogates and values above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // A lead in 80 to C1 or F5 to FF becomes one replacement per byte.
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    // The end of the input also stops the scan, so a cut sequence at the end becomes one
    // replacement.
    while (taken < length && i + taken < n) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const unsigned char lo = taken == 1 ? low : 0x80;
      const unsigned char hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    // The byte that broke the sequence is not consumed, so the next pass reads it as a lead.
    i += taken;
  }
  return out;
}

// The range is chosen by value. Example: 0xE9 gives C3 A9.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

namespace {

bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

std::string wide_to_utf8_lossy(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Through an unsigned type of the same width, so that a 16-bit unit never sign-extends.
    using Unit = std::make_unsigned_t<wchar_t>;
    char32_t code = static_cast<Unit>(wide[i]);
    if (is_high_surrogate(code) && i + 1 < wide.size() &&
        is_low_surrogate(static_cast<Unit>(wide[i + 1]))) {
      // Example: D83D DE00 gives 0x10000 + (0x3D<<10) + 0x200 = 0x1F600.
      code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<Unit>(wide[i + 1]) - 0xDC00);
      ++i;
    } else if (is_high_surrogate(code) || is_low_surrogate(code) || code > 0x10FFFF) {
      code = 0xFFFD;
    }
    append_utf8(out, code);
  }
  return out;
}

std::string latin1_to_utf8(std::string_view latin1) {
  std::string out;
  out.reserve(latin1.size());
  for (const char byte : latin1) append_utf8(out, static_cast<unsigned char>(byte));
  return out;
}

std::string utf8_to_latin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // The length is guessed from the lead byte alone, and the whole guessed sequence is skipped
    // when it is replaced.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 2 && i + 1 < utf8.size() && lead >= 0xC2 && lead <= 0xC3) {
      // Only the leads C2 and C3 encode U+0080 to U+00FF. Example: C3 A9 gives (3<<6) | 0x29 =
      // 0xE9.
      out.push_back(static_cast<char>((lead & 0x1F) << 6 | (utf8[i + 1] & 0x3F)));
    } else {
      out.push_back('?');
    }
    i += length;
  }
  return out;
}

std::wstring utf8_to_wide(std::string_view bytes) {
  // Repairing first means every decode below is valid, so d.code is never the default 0 of a
  // failure.
  const std::string valid = utf8_lossy(bytes);
  std::wstring out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const Decoded d = decode_utf8(valid, i);
    const char32_t code = d.code;
    if constexpr (sizeof(wchar_t) == 2) {
      if (code >= 0x10000) {
        // Example: 0x1F600 - 0x10000 = 0xF600, which gives D800 + 0x3D = D83D and DC00 + 0x200 =
        // DE00.
        out.push_back(static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
      } else {
        out.push_back(static_cast<wchar_t>(code));
      }
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
    i += d.length;
  }
  return out;
}

}  // namespace text
