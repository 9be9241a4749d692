/*
 * Tests the text helpers: the White_Space predicate, trimming of UTF-8 strings at both ends, UTF-8
 * validation, and the decoder from compound text to UTF-8. Each test runs a table of inputs
 * against expected results and prints the failing input. The trimming cases depend on the
 * predicate, since trim_white_space must decode multibyte characters at each end and test them
 * with the same set. The compound text decoder must either map a whole input to UTF-8 or return
 * std::nullopt.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/compound_text.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace {

TEST(WhiteSpace, IsExactlyTheUnicodeSet) {
  // The 25 code points expected to count as white space; every other value checked must be
  // refused.
  const std::vector<char32_t> set = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                     0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                     0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028,
                                     0x2029, 0x202F, 0x205F, 0x3000};
  // Every code point below 0x3100 is checked, so any extra or missing member of the set shows up,
  // and a few values above that range are checked after it.
  for (char32_t c = 0; c < 0x3100; ++c) {
    const bool expected = std::find(set.begin(), set.end(), c) != set.end();
    EXPECT_EQ(text::is_white_space(c), expected) << std::hex << static_cast<std::uint32_t>(c);
  }
  for (const char32_t c : {U'\uFEFF', U'\U0001F600', char32_t{0x10FFFF}})
    EXPECT_FALSE(text::is_white_space(c));
}

TEST(WhiteSpace, TrimRemovesItAtBothEndsOnly) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"  a b \r\n", "a b"},
      {"", ""},
      {" \t\n ", ""},
      {"\xE3\x80\x80x\xC2\xA0", "x"},                              // U+3000, U+00A0
      {"\xC2\x85\xE2\x80\xA8x y\xE2\x80\xA9", "x y"},              // U+0085, U+2028, U+2029
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not White_Space
      {"\xC3\xA9", "\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(text::trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Utf8, ValidityFollowsTheStandard) {
  const struct {
    std::string_view bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", true},
      {std::string_view("a\0b", 3), true},
      {"\xC0\x80", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xC3", false},              // cut
      {"\xE2\x82", false},
      {"\x80", false},
      {"\xFE", false},
  };
  // A valid input must be well formed as a whole, so one bad or cut sequence anywhere makes the
  // entire input invalid.
  for (const auto& c : cases) EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

}  // namespace

TEST(CompoundText, DecodesLatinOneAndUtf8SegmentsAndRefusesOtherSets) {
  struct Case {
    std::string_view compound;
    std::optional<std::string> utf8;
  };
  // An expected std::nullopt means the whole input is refused with no partial text. Escape
  // sequences switch character sets mid-string, and the extended segment's length bytes must be
  // honoured so that its payload is decoded as UTF-8.
  const Case cases[] = {
      {"caf\xE9 \xA9\tend\n", "caf\u00E9 \u00A9\tend\n"},
      {"\x1B(Ba\x1B-A\xFF", "a\u00FF"},  // the starting sets designated again
      {"smile \x1B%G\xE2\x98\xBA\x1B%@ done", "smile \u263A done"},
      {"\x1B%/1\x80\x88UTF-8\x02\xC3\xA9", "\u00E9"},  // an extended segment of 8 bytes
      {"\x9B"
       "1]left\x9B]",
       "left"},                            // direction marks carry no text
      {"\x1B-Bcz\xB9", std::nullopt},      // Latin-2 on the right half
      {"\x1B$(Bkanji", std::nullopt},      // a set of two bytes a character
      {"\x1B%G\xFF\x1B%@", std::nullopt},  // a UTF-8 segment that is not UTF-8
      {"\x85", std::nullopt},              // a C1 control
      {"\x1B", std::nullopt},
  };
  for (const Case& c : cases) {
    // PrintToString shows control and high bytes escaped, so the failing input is readable in the
    // trace.
    SCOPED_TRACE(testing::PrintToString(std::string(c.compound)));
    EXPECT_EQ(text::compound_text_to_utf8(c.compound), c.utf8);
  }
}
