#include "files/files.h"

#include <gtest/gtest.h>

#include "fakes/test_app.h"
#include "text/utf8.h"

namespace {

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
  for (auto [bytes, expected] : cases) EXPECT_EQ(text::utf8_lossy(bytes), expected) << bytes;
  EXPECT_EQ(files::path_to_utf8_lossy(std::filesystem::path("/data/images/\xfe.png")),
            "/data/images/\xef\xbf\xbd.png");
}

TEST(ReadFileBytes, GivesTheBytesOrTheSystemsMessageWithItsNumber) {
  fakes::TempDir dir;
  EXPECT_EQ(files::read_file_bytes(dir.path() / "missing").error(),
            "No such file or directory (os error 2)");
  EXPECT_EQ(files::read_file_bytes(dir.path()).error(), "Is a directory (os error 21)");
}

}  // namespace
