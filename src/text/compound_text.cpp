#include "text/compound_text.h"

#include <cstddef>

#include "text/utf8.h"

namespace text {
namespace {

constexpr char kEscape = '\x1B';
constexpr unsigned char kControlSequence = 0x9B;
constexpr char kStartOfText = '\x02';

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> compound_text_to_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const auto at = [&in](std::size_t index, std::string_view what) {
    return in.substr(index, what.size()) == what;
  };
  while (i < in.size()) {
    const auto byte = static_cast<unsigned char>(in[i]);
    if (in[i] == kEscape) {
      // Any other set designated to either half ends the decoding, so the halves hold ASCII and
      // Latin-1 throughout, and these two designate them again.
      if (at(i, "\x1B(B") || at(i, "\x1B-A")) {
        i += 3;
      } else if (at(i, "\x1B%G")) {
        // UTF-8 up to the return to ISO 2022.
        const std::size_t end = in.find("\x1B%@", i + 3);
        const std::string_view segment =
            in.substr(i + 3, end == std::string_view::npos ? std::string_view::npos : end - i - 3);
        if (!is_valid_utf8(segment)) return std::nullopt;
        out += segment;
        i = end == std::string_view::npos ? in.size() : end + 3;
      } else if (at(i, "\x1B%/") && i + 6 <= in.size()) {
        // An extended segment: ESC % / F M L, then the encoding's name, STX and the bytes, M and L
        // counting the name, STX and bytes together in two base-128 digits.
        const auto high = static_cast<unsigned char>(in[i + 4]);
        const auto low = static_cast<unsigned char>(in[i + 5]);
        if (high < 0x80 || low < 0x80) return std::nullopt;
        const std::size_t length = (high - 0x80) * 128u + (low - 0x80);
        const std::string_view body = in.substr(i + 6, length);
        if (body.size() != length) return std::nullopt;
        const std::size_t name_end = body.find(kStartOfText);
        if (name_end == std::string_view::npos ||
            !equals_ignoring_case(body.substr(0, name_end), "UTF-8"))
          return std::nullopt;
        const std::string_view bytes = body.substr(name_end + 1);
        if (!is_valid_utf8(bytes)) return std::nullopt;
        out += bytes;
        i += 6 + length;
      } else {
        return std::nullopt;  // a character set that is not decoded here
      }
      continue;
    }
    if (byte == kControlSequence) {
      // Only the direction marks CSI 1 ], CSI 2 ] and CSI ] are allowed; they carry no text.
      std::size_t end = i + 1;
      if (end < in.size() && (in[end] == '1' || in[end] == '2')) ++end;
      if (end >= in.size() || in[end] != ']') return std::nullopt;
      i = end + 1;
      continue;
    }
    if (byte < 0x80) {
      out += in[i++];
    } else if (byte >= 0xA0) {
      append_utf8(out, byte);  // the right half is Latin-1: the byte is the character's number
      ++i;
    } else {
      return std::nullopt;  // other C1 controls are not allowed
    }
  }
  return out;
}

}  // namespace text
