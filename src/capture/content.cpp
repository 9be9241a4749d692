/*
 * Derives what the capture keeps about a clipboard item: a hex key from a 64-bit FNV-1a hash of
 * text, or of sampled image bytes, a kind ("color", "link", "code" or "text") guessed from the
 * text, a one-line preview of at most 240 characters, and an image's preview label and file name.
 * Text keys start "t:" and image keys "i:", so the two never match, and image_file_name strips the
 * "i:". classify_kind tests colours first, then links, and scores text as code only when neither
 * matched. Text is walked one UTF-8 character at a time, so white-space tests follow Unicode
 * rather than ASCII.
 */
#include "capture/content.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "text/utf8.h"
#include "text/white_space.h"

namespace capture {

namespace {

constexpr std::size_t kPreviewCharacters = 240;
constexpr std::size_t kMaxFunctionalColourBytes = 63;
constexpr int kCodeScoreThreshold = 5;
constexpr std::uint64_t kFnvOffsetBasis = 14695981039346656037ull;
constexpr std::uint64_t kFnvPrime = 1099511628211ull;

// A signal adds 2 to the code score when it occurs anywhere in the text, however many times it
// occurs.
constexpr std::array<std::string_view, 18> kCodeSignals = {
    "{",         "};",      "=>",       "->",      "</",      "fn ",
    "function ", "const ",  "let ",     "import ", "export ", "def ",
    "class ",    "return ", "#include", "SELECT ", "pub ",    "console.",
};

// Characters of a text one by one; a byte that starts no valid sequence counts as one character
// that is not White_Space, so malformed input is kept rather than dropped.
template <typename Visit>
void for_each_character(std::string_view text, Visit visit) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const text::Decoded decoded = text::decode_utf8(text, pos);
    const bool white = decoded.valid && text::is_white_space(decoded.code);
    // The visitor returns false to stop the walk early.
    if (!visit(pos, decoded.length, white)) return;
    pos += decoded.length;
  }
}

std::string hex16(std::string_view prefix, std::uint64_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(prefix);
  // Sixteen digits, most significant first, with leading zeros kept: hex16("t:", 255) gives "t:"
  // followed by fourteen zeros and "ff".
  for (int shift = 60; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 0x0F]);
  return out;
}

std::uint64_t fnv1a64_byte(std::uint64_t value, std::uint8_t byte) {
  return (value ^ byte) * kFnvPrime;
}

std::uint64_t fnv1a64_le32(std::uint64_t value, std::uint32_t word) {
  for (int i = 0; i < 4; ++i)
    value = fnv1a64_byte(value, static_cast<std::uint8_t>(word >> (8 * i)));
  return value;
}

bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes,
                             [&](std::string_view prefix) { return text.starts_with(prefix); });
}

bool is_hex_colour(std::string_view s) {
  // The sizes count the leading '#', which the caller has already checked: 3, 4, 6 or 8 hex
  // digits.
  if (s.size() != 4 && s.size() != 5 && s.size() != 7 && s.size() != 9) return false;
  return std::all_of(s.begin() + 1, s.end(), is_ascii_hex_digit);
}

// `lowered_head` is the start of `s` with ASCII letters in lower case; ")" has no case, so the
// last byte is looked at in `s` itself.
bool is_functional_colour(std::string_view s, std::string_view lowered_head) {
  // For "RGB(0,0,0)" the lowered head is "rgb(0,0," and the last byte is ')', so it is a colour;
  // anything longer than 63 bytes is not.
  return s.size() >= 4 &&
         starts_with_any(lowered_head, {"rgb(", "rgba(", "hsl(", "hsla(", "oklch("}) &&
         s.size() <= kMaxFunctionalColourBytes && s.back() == ')';
}

bool contains_white_space(std::string_view text) {
  bool found = false;
  for_each_character(text, [&](std::size_t, std::size_t, bool white) {
    found = white;
    // found keeps the last visited answer, and the walk stops at the first white character.
    return !found;
  });
  return found;
}

std::string_view trim_end_white_space(std::string_view text) {
  std::size_t end = 0;
  for_each_character(text, [&](std::size_t pos, std::size_t length, bool white) {
    // end moves past each non-white character, so trailing white space is cut and an all-white
    // text gives an empty view.
    if (!white) end = pos + length;
    return true;
  });
  return text.substr(0, end);
}

// Cut after every line feed; one carriage return directly before it goes with it; a final piece
// is a line only when it is not empty.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t feed = text.find('\n', start);
    if (feed == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, feed - start);
    // "a\r\nb\n" gives "a" and "b"; a lone "\r" inside a line stays.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    start = feed + 1;
  }
  return lines;
}

bool is_punctuated(std::string_view line) {
  const std::string_view trimmed = trim_end_white_space(line);
  return !trimmed.empty() &&
         std::string_view(")};{").find(trimmed.back()) != std::string_view::npos;
}

bool is_indented(std::string_view line) { return line.starts_with("  ") || line.starts_with('\t'); }

int code_score(std::string_view text) {
  const auto signals = std::ranges::count_if(kCodeSignals, [&](std::string_view signal) {
    return text.find(signal) != std::string_view::npos;
  });

  const std::vector<std::string_view> lines = split_lines(text);
  const auto punctuated = std::ranges::count_if(lines, is_punctuated);
  const auto indented = std::ranges::count_if(lines, is_indented);
  const std::size_t line_count = lines.size();
  // The bonus needs at least two lines with a third or more of them indented: 1 of 3 lines
  // qualifies, 1 of 4 does not.
  const int block_bonus =
      line_count >= 2 && 3 * static_cast<std::size_t>(indented) >= line_count ? 3 : 0;

  // For "function f() {\n  return 1;\n}": signals "{", "function " and "return " give 6, three
  // punctuated lines give 3, the bonus gives 3, so 12.
  return static_cast<int>(punctuated) + 2 * static_cast<int>(signals) + block_bonus;
}

std::string ascii_lower(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

}  // namespace

std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t seed) {
  std::uint64_t value = seed;
  for (const std::uint8_t byte : bytes) value = fnv1a64_byte(value, byte);
  return value;
}

std::string hash_text(std::string_view text) {
  const auto* data = reinterpret_cast<const std::uint8_t*>(text.data());
  return hex16("t:", fnv1a64({data, text.size()}));
}

std::string hash_image(std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> rgba) {
  // Sampling keeps the cost bounded for large images: at most about 98,304 bytes are read.
  const std::size_t step = std::max<std::size_t>(1, rgba.size() / 65536);
  std::uint64_t value = kFnvOffsetBasis;
  value = fnv1a64_le32(value, width);
  value = fnv1a64_le32(value, height);
  for (std::size_t offset = 0; offset < rgba.size(); offset += step)
    value = fnv1a64_byte(value, rgba[offset]);
  return hex16("i:", value);
}

std::string_view classify_kind(std::string_view text) {
  // Colour and link tests use the trimmed text, while code_score gets the original so leading
  // indentation still counts.
  const std::string_view s = text::trim_white_space(text);
  const bool hash_sign = s.starts_with('#');
  if (hash_sign && is_hex_colour(s)) return "color";

  // The longest prefix looked at is "https://".
  const std::string lowered_head = ascii_lower(s.substr(0, 8));
  if (!hash_sign && is_functional_colour(s, lowered_head)) return "color";

  if (starts_with_any(lowered_head, {"http://", "https://", "www."}) && !contains_white_space(s))
    return "link";

  // With a threshold of 5, three signals (6) make code alone, while two signals need one
  // punctuated line or the block bonus more.
  if (code_score(text) >= kCodeScoreThreshold) return "code";
  return "text";
}

std::string make_preview(std::string_view text) {
  std::string preview;
  std::size_t characters = 0;
  bool pending_blank = false;
  for_each_character(text, [&](std::size_t pos, std::size_t length, bool white) {
    if (white) {
      // White space before the first kept character is dropped, and any run of it becomes one
      // pending space.
      pending_blank = !preview.empty();
      return true;
    }
    if (pending_blank) {
      // The joining space counts toward the limit and is dropped when no room is left, so trailing
      // white space never shows.
      if (characters == kPreviewCharacters) return false;
      preview.push_back(' ');
      ++characters;
      pending_blank = false;
    }
    if (characters == kPreviewCharacters) return false;
    // Raw bytes are appended, so a malformed byte passes through as it stands; the limit counts
    // characters, not bytes.
    preview.append(text.substr(pos, length));
    ++characters;
    return true;
  });
  return preview;
}

std::string image_preview(std::uint32_t width, std::uint32_t height) {
  // Width comes first, then height, each in decimal, joined by the two bytes between them.
  return "Image " + std::to_string(width) + "\xC3\x97" + std::to_string(height);
}

std::string image_file_name(std::string_view hash) {
  // "i:00ab" gives "00ab.png"; a hash without that prefix is used whole.
  if (hash.starts_with("i:")) hash.remove_prefix(2);
  return std::string(hash) + ".png";
}

}  // namespace capture
