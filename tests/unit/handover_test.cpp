/*
 * Checks the handover message, which packs a working folder and an argument list into one string
 * with a NUL byte before each argument. Encoding is compared with literal strings. Decoding is
 * checked by round-tripping several argument lists. Invalid UTF-8 must decode to the expected
 * replacement marks in both the folder and an argument.
 */
#include "host/handover.h"

#include <gtest/gtest.h>

namespace {

TEST(Handover, EncodesFolderThenEachArgumentAfterANul) {
  using namespace std::string_literals;
  EXPECT_EQ(host::encode_handover("/home/u", {"/usr/bin/vellorin", "--hidden"}),
            "/home/u\0/usr/bin/vellorin\0--hidden"s);
  // With no arguments there is no separator at all. An empty folder with one empty argument is
  // just the lone NUL.
  EXPECT_EQ(host::encode_handover("/", {}), "/");
  EXPECT_EQ(host::encode_handover("", {""}), "\0"s);
}

TEST(Handover, DecodeReversesEncodeIncludingEmptyPieces) {
  // An empty list and a list of one empty string encode differently, the second ending in a NUL,
  // so decoding must tell them apart.
  const std::vector<std::vector<std::string>> arg_lists = {
      {}, {"prog"}, {"prog", "", "--hidden", "ünïcødé 文字"}, {""}};
  for (const auto& args : arg_lists) {
    const auto message = host::decode_handover(host::encode_handover("/tmp/a b", args));
    EXPECT_EQ(message.working_dir, "/tmp/a b");
    EXPECT_EQ(message.args, args);
  }
}

TEST(Handover, InvalidUtf8BecomesReplacementCharacters) {
  const std::string fffd = "\xEF\xBF\xBD";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xC3", fffd},  // cut short at the end
      {"\xE2\x82"
       "x",
       fffd + "x"},                                     // one mark for the whole broken prefix
      {"\xC0\xAF", fffd + fffd},                        // overlong
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},         // valid four-byte sequence kept
  };
  for (const auto& [raw, expected] : cases) {
    SCOPED_TRACE(raw);
    // The same raw bytes serve as the folder and as the only argument, so both fields are checked
    // against one expected value.
    const auto message = host::decode_handover(raw + std::string(1, '\0') + raw);
    EXPECT_EQ(message.working_dir, expected);
    ASSERT_EQ(message.args.size(), 1u);
    EXPECT_EQ(message.args[0], expected);
  }
}

}  // namespace
