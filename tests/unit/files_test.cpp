/*
 * Checks the text conversions behind the file helpers: lossy UTF-8 repair, wide-string round
 * trips, Latin-1 in both directions, and paths built from and shown as UTF-8. Each converter gets
 * edge inputs, such as truncated, overlong, surrogate and out-of-range sequences, unpaired
 * surrogates and all 256 byte values, and the exact bytes it returns are compared. The last two
 * tests write a real file in a fakes::TempDir and read it back with files::read_file_bytes. When
 * that read fails, its error text must match the platform's own message with its number.
 */
#include "files/files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fakes/system_texts.h"
#include "fakes/test_app.h"
#include "text/utf8.h"

namespace {

// The expected strings fix how many replacement marks each bad stretch yields. A cut-off prefix
// collapses into one mark, while a surrogate, an overlong form and a value above the limit give
// one mark per byte. The counts therefore pin down where decoding restarts after an error.
TEST(Utf8Lossy, ReplacesEachMaximalBadSubpartOnce) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain/ascii.png", "plain/ascii.png"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
      {"a\xff"
       "b",
       "a\xef\xbf\xbd"
       "b"},
      {"cut \xe2\x82", "cut \xef\xbf\xbd"},  // truncated sequence: one
      {"\xe2\x82"
       "x",
       "\xef\xbf\xbd"
       "x"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate: three
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
  };
  // The input is streamed after the check, so a failure shows which case broke.
  for (auto [bytes, expected] : cases) EXPECT_EQ(text::utf8_lossy(bytes), expected) << bytes;
#ifdef _WIN32
  // On Windows a path holds wide characters, so the invalid element is a lone low surrogate;
  // elsewhere it is a byte that no UTF-8 sequence can begin with.
  const std::filesystem::path not_unicode =
      std::wstring(L"/data/images/") + static_cast<wchar_t>(0xDC00) + L".png";
#else
  const std::filesystem::path not_unicode = "/data/images/\xfe.png";
#endif
  // Either way the single bad element becomes exactly one replacement mark, and the rest of the
  // path is unchanged.
  EXPECT_EQ(files::path_to_utf8_lossy(not_unicode), "/data/images/\xef\xbf\xbd.png");
}

TEST(WideText, ConvertsBothWaysAndReplacesWhatIsNoCharacter) {
  const std::string utf8 = "caf\xc3\xa9 \xf0\x9f\x98\x80";
  // UTF-8 to wide and back must give the input byte for byte.
  EXPECT_EQ(text::wide_to_utf8_lossy(text::utf8_to_wide(utf8)), utf8);
  // Only a 16-bit wchar_t needs two units for the last character; the five before it take one
  // each, so 5 + 2 = 7.
  if constexpr (sizeof(wchar_t) == 2) {
    EXPECT_EQ(text::utf8_to_wide(utf8).size(), 7u);  // the last character as a surrogate pair
  }

  // Unpaired surrogates, at the end and before another character, and a reversed pair.
  const std::wstring lone_high{static_cast<wchar_t>(0xD83D)};
  const std::wstring high_then_x{static_cast<wchar_t>(0xD83D), L'x'};
  const std::wstring reversed{static_cast<wchar_t>(0xDE00), static_cast<wchar_t>(0xD83D)};
  // A high surrogate with nothing after it, or followed by an ordinary character, becomes one
  // mark, and the character after it survives.
  EXPECT_EQ(text::wide_to_utf8_lossy(lone_high), "\xef\xbf\xbd");
  EXPECT_EQ(text::wide_to_utf8_lossy(high_then_x), "\xef\xbf\xbdx");
  // A low surrogate placed before a high one cannot pair, so each gets its own mark.
  EXPECT_EQ(text::wide_to_utf8_lossy(reversed), "\xef\xbf\xbd\xef\xbf\xbd");

  // The bad byte is already replaced on the way into wide text, so the round trip returns the mark
  // and not the byte.
  EXPECT_EQ(text::wide_to_utf8_lossy(text::utf8_to_wide("a\xff"
                                                        "b")),
            "a\xef\xbf\xbd"
            "b");
}

TEST(LatinOne, EveryByteBecomesTheCharacterOfItsNumber) {
  std::string all;
  // Every byte value from 0 to 255 in order, so one string covers the whole Latin-1 range.
  for (int byte = 0; byte < 256; ++byte) all.push_back(static_cast<char>(byte));
  const std::string utf8 = text::latin1_to_utf8(all);
  EXPECT_TRUE(text::is_valid_utf8(utf8));
  // The 128 bytes below 0x80 stay one byte each and the 128 above take two each, giving 128 + 256
  // = 384.
  EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
  EXPECT_EQ(utf8.substr(0, 128), all.substr(0, 128));
  EXPECT_EQ(text::latin1_to_utf8("caf\xE9 \xA0\xFF"), "caf\u00E9 \u00A0\u00FF");
  // Converting back restores every byte, so the two functions undo each other over the full range.
  EXPECT_EQ(text::utf8_to_latin1(utf8), all);
}

TEST(LatinOne, WhatLatinOneCannotHoldBecomesOneQuestionMarkEach) {
  // Two, three and four bytes beyond Latin-1, and a lead byte cut off at the end.
  EXPECT_EQ(text::utf8_to_latin1("\u0100\u263A\U0001F600 \u00E9"), "??? \xE9");
  // A lead byte cut off at the end still yields one question mark rather than vanishing.
  EXPECT_EQ(text::utf8_to_latin1("a\xC3"), "a?");
}

TEST(PathFromUtf8, NamesTheSameFileThatTheTextSpells) {
  const std::string name = "Vellorin Data/images/caf\xc3\xa9 \xf0\x9f\x98\x80.png";
  // A path built from UTF-8 and shown again must equal the input, non-ASCII parts included.
  EXPECT_EQ(files::path_to_utf8_lossy(files::path_from_utf8(name)), name);

  fakes::TempDir dir;
  // The name goes through path_from_utf8, so a successful read shows it names the file that the
  // stream wrote.
  const std::filesystem::path file = dir.path() / files::path_from_utf8("\xc3\xa9t\xc3\xa9.bin");
  { std::ofstream(file, std::ios::binary) << "abc"; }
  auto bytes = files::read_file_bytes(file);
  // On failure the error text is printed to explain why.
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_EQ(bytes->size(), 3u);
}

TEST(ReadFileBytes, GivesTheBytesOrTheSystemsMessageWithItsNumber) {
  fakes::TempDir dir;
  // The missing-file message comes from the fake for the current platform, not from a fixed
  // string.
  EXPECT_EQ(files::read_file_bytes(dir.path() / "missing").error(), fakes::missing_file_error());
#ifdef _WIN32
  // The system's own words and number, not the C library's translation of them.
  EXPECT_NE(fakes::missing_file_error(), "No such file or directory (os error 2)");
  EXPECT_EQ(files::read_file_bytes(dir.path()).error(),
            fakes::system_error_text(5));  // ERROR_ACCESS_DENIED
#else
  // Reading a directory fails with the system's words followed by the errno value in parentheses.
  EXPECT_EQ(files::read_file_bytes(dir.path()).error(), "Is a directory (os error 21)");
#endif
}

}  // namespace
