/*
 * Checks base64 encoding against the standard vectors, from the empty string up to six bytes: one
 * leftover byte gets two padding signs and two leftover bytes get one.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

std::string encode(std::string_view text) {
  return text::base64({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(Base64, EncodesTheStandardVectorsWithTheirPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(encode(input), expected) << input;
}

TEST(Base64, UsesTheLastTwoLettersOfTheAlphabetForHighBytes) {
  const std::uint8_t bytes[] = {0xFB, 0xFF, 0xBF, 0x00};
  // 0xFB 0xFF 0xBF split into six-bit groups gives 62, 63, 62, 63, hence "+/+/"; the lone 0x00
  // gives "AA==".
  EXPECT_EQ(text::base64(bytes), "+/+/AA==");
}

}  // namespace
