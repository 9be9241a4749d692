#include "capture/content.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using capture::classify_kind;

TEST(ContentHash, TextHashIsFnv1aOverTheExactBytes) {
  EXPECT_EQ(capture::hash_text("abc"), "t:e71fa2190541574b");
  EXPECT_EQ(capture::hash_text(""), "t:cbf29ce484222325");
  EXPECT_NE(capture::hash_text("abc\n"), capture::hash_text("abc"));
  EXPECT_NE(capture::hash_text("ABC"), capture::hash_text("abc"));
}

TEST(ContentHash, ImageHashCoversTheSizeAndThePixels) {
  const std::vector<std::uint8_t> pixel = {0, 0, 0, 255};
  EXPECT_EQ(capture::hash_image(1, 1, pixel), "i:7e1f2542cd31c948");

  const std::vector<std::uint8_t> two = {1, 2, 3, 255, 4, 5, 6, 255};
  EXPECT_NE(capture::hash_image(2, 1, two), capture::hash_image(1, 2, two));
  EXPECT_EQ(capture::hash_image(0, 0, {}).size(), 18u);
}

// Flips one byte and says whether the hash noticed.
bool hash_sees(std::uint32_t width, std::uint32_t height, std::size_t offset) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 7);
  const std::string before = capture::hash_image(width, height, rgba);
  rgba[offset] ^= 0xFF;
  return capture::hash_image(width, height, rgba) != before;
}

TEST(ContentHash, LargeImagesAreSampledAtAFixedStep) {
  // 131,068 bytes: below twice 65,536, so every byte counts.
  EXPECT_TRUE(hash_sees(32767, 1, 1));
  EXPECT_TRUE(hash_sees(32767, 1, 131067));
  // 131,072 bytes: step 2.
  EXPECT_TRUE(hash_sees(128, 256, 2));
  EXPECT_FALSE(hash_sees(128, 256, 1));
  // 1920 x 1080: step 126; the last sample is at 65,828 x 126, the last byte is not sampled.
  EXPECT_TRUE(hash_sees(1920, 1080, 126));
  EXPECT_FALSE(hash_sees(1920, 1080, 125));
  EXPECT_TRUE(hash_sees(1920, 1080, 65828u * 126u));
  EXPECT_FALSE(hash_sees(1920, 1080, 1920u * 1080u * 4u - 1u));
}

TEST(Kind, ColoursLinksCodeAndText) {
  const std::string functional63 = "rgb(" + std::string(58, '0') + ")";
  const std::string functional64 = "rgb(" + std::string(59, '0') + ")";
  ASSERT_EQ(functional63.size(), 63u);
  const struct {
    std::string text;
    std::string_view kind;
  } cases[] = {
      // Hex colours: 3, 4, 6 or 8 digits, blanks around allowed.
      {"#fff", "color"},
      {"#FFFF", "color"},
      {"#a1b2c3", "color"},
      {"#a1b2c3d4", "color"},
      {"  #a1b2c3\r\n", "color"},
      {"\t#fff \n", "color"},
      {"#12345", "text"},
      {"#ffg", "text"},
      {"#ff", "text"},
      {"#1234567", "text"},
      {"#a1b2 c3", "text"},
      // Functional colours: prefix in any case, closing parenthesis, at most 63 bytes.
      {"rgb(0, 0, 0)", "color"},
      {"RGB(0,0,0)", "color"},
      {"oklch(70% 0.1 200)", "color"},
      {"rgba(0,0,0,.5)", "color"},
      {"HsLa(1, 2%, 3%, 1)", "color"},
      {"hsl(nonsense)", "color"},
      {"  rgb(1,2,3)\n", "color"},
      {functional63, "color"},
      {functional64, "text"},
      {"rgb(0,0,0", "text"},
      {"rgb(", "text"},
      {"rgbx(0)", "text"},
      // Links: prefix in any case, no White_Space inside the trimmed text.
      {"https://example.com/a?b=c", "link"},
      {"HTTP://EXAMPLE.COM", "link"},
      {"Www.example.com", "link"},
      {"  https://example.com\n", "link"},
      {"https://example.com/a b", "text"},
      {"https://example.com/\xC2\xA0x", "text"},
      {"ftp://example.com", "text"},
      {"https://example.com/{x}();", "link"},
      // Code score: one signal and one punctuated line is 3; two signals and one is 5.
      {"const x = 1;", "text"},
      {"fn main() {}", "code"},
      {"const f = () => {};", "code"},
      {"{{{{ }}}}", "text"},         // a signal counts once
      {"select * from t;", "text"},  // signals are case-sensitive
      {"SELECT a FROM t; -- {", "code"},
      {"{\n\n", "text"},  // the untrimmed text is scored
      // Block bonus: at least two lines and 3 x indented >= lines.
      {"a();\nb();", "text"},
      {"a();\n  b();", "code"},
      {"a();\n\tb();", "code"},
      {"a()\n  b()\nc()", "code"},
      {"a()\n  b()\nc()\nd()", "text"},
      {"a()\n  b()\n\tc()\nd()", "code"},
      {"a();\r\n  b();\r\n", "code"},              // CR LF and a final line feed add no line
      {"a();\n  b();\n\n", "code"},                // three lines, one indented
      {"a();\n  b();\n\n\n", "text"},              // four lines, one indented
      {" a();\n b();", "text"},                    // one blank is no indent
      {"x;  \t\n y) \xE3\x80\x80\nz}\n", "text"},  // punctuation before trailing White_Space: 3
      {"x;  \t\n y) \xE3\x80\x80\nz}\nreturn w", "code"},
      {"hello world", "text"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_kind(c.text), c.kind) << c.text;
}

TEST(Preview, JoinsWordsWithOneBlankAndCutsAt240Characters) {
  const struct {
    std::string text;
    std::string preview;
  } cases[] = {
      {"  hello\n\tworld  \r\n again ", "hello world again"},
      {"a\xE3\x80\x80\xC2\xA0"
       "b",
       "a b"},
      {"single", "single"},
      {std::string(300, 'a'), std::string(240, 'a')},
      {std::string(240, 'a') + " b", std::string(240, 'a')},
      {std::string(239, 'a') + " b", std::string(239, 'a') + " "},
      {std::string(239, 'a') + "\xC3\xA9\xC3\xA9", std::string(239, 'a') + "\xC3\xA9"},
      {"\xE2\x80\x8B", "\xE2\x80\x8B"},  // U+200B is part of a word
  };
  for (const auto& c : cases) EXPECT_EQ(capture::make_preview(c.text), c.preview) << c.text;

  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";
  const std::string preview = capture::make_preview(accents);
  EXPECT_EQ(preview.size(), 480u);
  EXPECT_EQ(preview, accents.substr(0, 480));
}

TEST(Preview, ImagePreviewAndFileName) {
  EXPECT_EQ(capture::image_preview(1920, 1080),
            "Image 1920\xC3\x97"
            "1080");
  EXPECT_EQ(capture::image_preview(0, 4294967295u),
            "Image 0\xC3\x97"
            "4294967295");
  EXPECT_EQ(capture::image_file_name("i:7e1f2542cd31c948"), "7e1f2542cd31c948.png");
}

}  // namespace
