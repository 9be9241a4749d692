/*
 * Packs a working directory and an argument list into one byte string, and unpacks them again.
 * encode puts the directory first and a NUL byte before each argument. decode splits on every NUL,
 * treats the first piece as the directory, and cleans each piece into valid UTF-8. An empty string
 * decodes to an empty directory and no arguments.
 */
#include "shortcut/handover.h"

#include <cstdint>

namespace handover {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Copies `piece`, replacing each maximal invalid subsequence by one U+FFFD (the Unicode
// recommendation), so every byte of a well-formed sequence survives.
std::string to_valid_utf8(std::string_view piece) {
  std::string out;
  out.reserve(piece.size());
  std::size_t i = 0;
  while (i < piece.size()) {
    const auto lead = static_cast<std::uint8_t>(piece[i]);
    if (lead < 0x80) {
      out.push_back(piece[i++]);
      continue;
    }
    std::size_t length = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    // Lead bytes C2–DF start two-byte sequences (C0 and C1 could only start overlong forms), E0–EF
    // three-byte ones and F0–F4 four-byte ones. Any other byte at or above 0x80, including a stray
    // continuation byte, keeps length 0 and is replaced on its own.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) second_low = 0xA0;   // no overlong forms
      if (lead == 0xED) second_high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) second_low = 0x90;
      if (lead == 0xF4) second_high = 0x8F;  // nothing above U+10FFFF
    }
    // valid counts the bytes accepted so far. For E0 41, the second byte is below A0, so valid
    // stays 1: one U+FFFD replaces E0, and 41 is copied on the next pass. A sequence cut off by
    // the end of the piece is also replaced as one.
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid > 0 && valid < length && i + valid < piece.size()) {
      const auto next = static_cast<std::uint8_t>(piece[i + valid]);
      const std::uint8_t low = valid == 1 ? second_low : 0x80;
      const std::uint8_t high = valid == 1 ? second_high : 0xBF;
      if (next < low || next > high) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      out.append(piece.substr(i, length));
      i += length;
    } else {
      out.append(kReplacement);
      i += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

}  // namespace

std::string encode(std::string_view working_dir, const std::vector<std::string>& args) {
  std::string data(working_dir);
  for (const auto& arg : args) {
    data.push_back('\0');
    data.append(arg);
  }
  return data;
}

// "dir\0a\0" decodes to working_dir "dir" and args {"a", ""}: a trailing NUL yields an empty last
// argument.
Message decode(std::string_view data) {
  Message message;
  std::size_t start = 0;
  bool first = true;
  for (;;) {
    const std::size_t end = data.find('\0', start);
    // With no NUL left, npos as the length makes substr take the rest of the data.
    const std::size_t length = end == std::string_view::npos ? data.npos : end - start;
    std::string piece = to_valid_utf8(data.substr(start, length));
    if (first) {
      message.working_dir = std::move(piece);
      first = false;
    } else {
      message.args.push_back(std::move(piece));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return message;
}

}  // namespace handover
