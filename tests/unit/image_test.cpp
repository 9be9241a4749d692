/*
 * Checks the image module's PNG, bitmap and clipboard-bitmap codecs against inputs built by hand.
 * PNGs in colour types the module cannot write are made with libpng through encode_test_png, and
 * bitmaps through make_dib, which lays out the header, masks, colour table and padded rows. Each
 * decoded result is compared with RGBA bytes worked out by hand. Round trips pair encode_png,
 * encode_dibv5 and bmp_file_from_dib with their decoders. Truncated or patched inputs must fail
 * with a non-empty message, and oversized images must be refused with an exact message even when
 * all their pixel data is present.
 */
#include "image/image.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fakes/system_texts.h"

namespace {

using image::RgbaImage;
using Bytes = std::vector<std::uint8_t>;

// Each channel follows a different formula of the pixel index, cast to 8 bits, so neighbouring
// pixels differ and alpha varies; pixel 1, for instance, is (37, 16, 254, 54).
RgbaImage make_image(std::uint32_t width, std::uint32_t height) {
  RgbaImage img{width, height, {}};
  for (std::uint32_t i = 0; i < width * height; ++i) {
    img.rgba.push_back(static_cast<std::uint8_t>(i * 37));
    img.rgba.push_back(static_cast<std::uint8_t>(i * 11 + 5));
    img.rgba.push_back(static_cast<std::uint8_t>(255 - i));
    img.rgba.push_back(static_cast<std::uint8_t>(i * 53 + 1));
  }
  return img;
}

// ---------------------------------------------------------------------------------------------
// A small PNG writer for the colour types the program's encoder never produces.

struct PngSpec {
  int color_type;
  int bit_depth;
  bool interlaced = false;
  // Written only when non-empty, so non-palette specs leave it empty.
  std::vector<png_color> palette = {};
  Bytes trns = {};          // palette alphas, or the transparent grey/RGB sample as 16-bit BE
  std::vector<Bytes> rows;  // raw rows as libpng expects them (packed, big-endian samples)
};

struct PngOut {
  Bytes bytes;
};

// libpng write callback: appends each piece of encoded output to the PngOut that png_set_write_fn
// registered as the I/O pointer.
void append_png(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<PngOut*>(png_get_io_ptr(png));
  out->bytes.insert(out->bytes.end(), data, data + length);
}

// Runs every libpng write step under one setjmp: libpng reports an error by a longjmp to
// png_jmpbuf, which returns false here so the caller can still destroy the structs. The image
// height is the number of spec rows, and rows must already hold one pointer per row.
bool write_png(png_structp png, png_infop info, const PngSpec& spec, std::uint32_t width,
               PngOut& out, std::vector<png_bytep>& rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, &out, append_png, nullptr);
  png_set_IHDR(png, info, width, static_cast<png_uint_32>(spec.rows.size()), spec.bit_depth,
               spec.color_type, spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(png, info, spec.palette.data(), static_cast<int>(spec.palette.size()));
  }
  // For palette images trns is one alpha byte per palette entry; for grey and RGB it holds one
  // 16-bit big-endian sample per channel, joined by sample(), so {0, 0x5} gives grey value 5.
  if (!spec.trns.empty()) {
    if (spec.color_type == PNG_COLOR_TYPE_PALETTE) {
      png_set_tRNS(png, info, spec.trns.data(), static_cast<int>(spec.trns.size()), nullptr);
    } else {
      auto sample = [&](std::size_t i) {
        return static_cast<png_uint_16>(spec.trns[2 * i] << 8 | spec.trns[2 * i + 1]);
      };
      png_color_16 colour{};
      if (spec.color_type == PNG_COLOR_TYPE_GRAY) {
        colour.gray = sample(0);
      } else {
        colour.red = sample(0);
        colour.green = sample(1);
        colour.blue = sample(2);
      }
      png_set_tRNS(png, info, nullptr, 0, &colour);
    }
  }
  // Header chunks go first, then every row (png_write_image runs the Adam7 passes itself), then
  // the end chunk.
  png_write_info(png, info);
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  return true;
}

// Copies the rows because libpng takes non-const row pointers; the pointers stay valid because
// copies is never resized after they are taken. A failed write becomes a test failure and returns
// whatever bytes were produced by then.
Bytes encode_test_png(const PngSpec& spec, std::uint32_t width) {
  PngOut out;
  std::vector<std::vector<std::uint8_t>> copies = spec.rows;
  std::vector<png_bytep> rows;
  for (auto& row : copies) rows.push_back(row.data());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  const bool ok = write_png(png, info, spec, width, out, rows);
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok);
  return out.bytes;
}

struct PngCase {
  const char* name;
  PngSpec spec;
  std::uint32_t width;
  Bytes expected_rgba;
};

// Each case is one row. For 4-bit grey, the row byte 0x5F holds samples 5 and 15: sample 5 matches
// the transparent value and scales by 17 to 0x55 with alpha 0, while 15 becomes 255 and stays
// opaque.
TEST(DecodePng, ConvertsEveryColourTypeAndDepthToRgba8) {
  // Samples pack most significant bit first: the 1-bit row 0b0100'0000 gives pixels 0, 1, 0, and
  // the 2-bit row 0b0001'1000 gives indices 0, 1, 2, of which only index 0 has a tRNS alpha (128).
  // 16-bit samples come out as 8-bit values, so 0x8080 gives 128 and 0x1234 gives 0x12.
  const std::vector<PngCase> cases = {
      {"grey 1-bit",
       {PNG_COLOR_TYPE_GRAY, 1, false, {}, {}, {{0b0100'0000}}},
       3,
       {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
      {"grey 4-bit with a transparent value",
       {PNG_COLOR_TYPE_GRAY, 4, false, {}, {0, 0x5}, {{0x5F}}},
       2,
       {0x55, 0x55, 0x55, 0, 255, 255, 255, 255}},
      {"grey and alpha 8-bit",
       {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {}, {}, {{9, 200}}},
       1,
       {9, 9, 9, 200}},
      {"palette 2-bit with alpha entries",
       {PNG_COLOR_TYPE_PALETTE,
        2,
        false,
        {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}},
        {128},
        {{0b0001'1000}}},
       3,
       {10, 20, 30, 128, 40, 50, 60, 255, 70, 80, 90, 255}},
      {"RGB 16-bit",
       {PNG_COLOR_TYPE_RGB, 16, false, {}, {}, {{0xFF, 0xFF, 0x80, 0x80, 0, 0}}},
       1,
       {255, 128, 0, 255}},
      {"RGBA 16-bit",
       {PNG_COLOR_TYPE_RGBA, 16, false, {}, {}, {{0, 0, 0xFF, 0xFF, 0x12, 0x34, 0x80, 0x00}}},
       1,
       {0, 255, 0x12, 128}},
      {"RGB 8-bit with a transparent colour",
       {PNG_COLOR_TYPE_RGB, 8, false, {}, {0, 1, 0, 2, 0, 3}, {{1, 2, 3, 1, 2, 4}}},
       2,
       {1, 2, 3, 0, 1, 2, 4, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = image::decode_png(encode_test_png(c.spec, c.width));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, 1u);
    EXPECT_EQ(decoded->rgba, c.expected_rgba);
  }
}

// An 11 by 9 image does not split into whole 8 by 8 Adam7 blocks, so the interlaced decode must
// fill partial passes and still match the sequential one byte for byte.
TEST(DecodePng, InterlacedImageDecodesLikeTheSequentialOne) {
  PngSpec sequential{PNG_COLOR_TYPE_RGB, 8, false, {}, {}, {}};
  for (int y = 0; y < 9; ++y) {
    Bytes row;
    for (int x = 0; x < 11; ++x) {
      row.insert(row.end(), {std::uint8_t(x * 20), std::uint8_t(y * 25), std::uint8_t(x + y)});
    }
    sequential.rows.push_back(row);
  }
  PngSpec interlaced = sequential;
  interlaced.interlaced = true;
  auto a = image::decode_png(encode_test_png(sequential, 11));
  auto b = image::decode_png(encode_test_png(interlaced, 11));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->rgba, b->rgba);
  // Pixel (10, 8) has red 10 * 20 = 200 and green 8 * 25 = 200, which shows the last row and
  // column of the interlaced image were placed.
  EXPECT_EQ(b->rgba[(8 * 11 + 10) * 4 + 0], 200);  // bottom-right pixel
  EXPECT_EQ(b->rgba[(8 * 11 + 10) * 4 + 1], 200);
}

// make_image varies all four channels per pixel, alpha included, so an exact match shows none of
// them is altered on the way through.
TEST(Png, EncodeThenDecodeKeepsEveryPixel) {
  const RgbaImage img = make_image(7, 5);
  auto png = image::encode_png(img);
  ASSERT_TRUE(png) << png.error();
  auto back = image::decode_png(*png);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->width, 7u);
  EXPECT_EQ(back->height, 5u);
  EXPECT_EQ(back->rgba, img.rgba);
}

// Both are refused: a zero-sized image, and a 2 by 2 image with 15 bytes where 16 are needed.
TEST(Png, EncodeRefusesImagesWithoutMatchingPixels) {
  EXPECT_FALSE(image::encode_png(RgbaImage{0, 0, {}}));
  EXPECT_FALSE(image::encode_png(RgbaImage{2, 2, Bytes(15)}));
}

// Bitwise reflected CRC-32 of the kind PNG chunks carry: 0u - (crc & 1) is all ones only when the
// low bit is set, so the polynomial is XORed in only then; the register starts at all ones and the
// result is inverted.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

TEST(DecodePng, BrokenOrLyingDataIsAnError) {
  // A valid 40 by 30 PNG from the module's own encoder, which the cases below cut or patch.
  const Bytes good = *image::encode_png(make_image(40, 30));
  // IHDR claims 20000 x 20000 pixels (with a valid checksum) while the data holds 40 x 30.
  Bytes huge = good;
  // Width and height sit at offsets 16 and 20, after the 8-byte signature and IHDR's length and
  // type, and are big-endian, so 0x00004E20 is 20000.
  for (int at : {16, 20}) {
    huge[at] = 0;
    huge[at + 1] = 0;
    huge[at + 2] = 0x4E;
    huge[at + 3] = 0x20;
  }
  // The CRC covers the chunk type and the 13 data bytes (offsets 12 to 28) and is stored
  // big-endian right after them at 29, so the false size is the only fault in the file.
  const std::uint32_t crc = crc32(huge.data() + 12, 17);
  for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
  Bytes bad_checksum = good;
  // Flips a bit of the height without updating the CRC.
  bad_checksum[20] ^= 1;

  // "header only" keeps 33 bytes: the signature and the whole IHDR chunk (4 + 4 + 13 + 4), with no
  // image data.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"signature only", Bytes(good.begin(), good.begin() + 8)},
      {"header only", Bytes(good.begin(), good.begin() + 33)},
      {"cut inside the image data", Bytes(good.begin(), good.begin() + good.size() / 2)},
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 0, 0, 0, 0}},
      {"header checksum wrong", bad_checksum},
      {"dimensions beyond the data", huge},
  };
  // Each case needs a message, not just a failure.
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto decoded = image::decode_png(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().empty());
  }
}

// A 1-bit grey PNG of that size, all black: a few KB of data for millions of pixels.
Bytes black_png(std::uint32_t width, std::uint32_t height) {
  // Each row is (width + 7) / 8 zero bytes, since 1-bit samples pack eight to a byte.
  return encode_test_png({PNG_COLOR_TYPE_GRAY,
                          1,
                          false,
                          {},
                          {},
                          std::vector<Bytes>(height, Bytes((width + 7) / 8, 0))},
                         width);
}

// ---------------------------------------------------------------------------------------------
// Device-independent bitmaps

void put_u16(Bytes& b, std::size_t at, std::uint16_t v) {
  // Little-endian, as bitmap headers are; b must already reach at + 1, since nothing is resized.
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
// Little-endian; b must already hold at + 4 bytes.
void put_u32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The defaults describe a 1 by 1, 24-bit, uncompressed block with a 40-byte header; the tests'
// designated initialisers override only what differs.
struct DibSpec {
  std::uint32_t header_size = 40;
  std::int32_t width = 1;
  std::int32_t height = 1;  // positive: `rows` are stored bottom row first
  std::uint16_t bits = 24;
  std::uint32_t compression = 0;
  std::uint32_t colours_used = 0;
  std::vector<std::uint32_t> masks = {};    // R, G, B(, A): in the header, or after a 40-byte one
  std::vector<std::uint32_t> palette = {};  // 0x00RRGGBB
  std::vector<Bytes> rows = {};             // top row first, padding added here
};

// Builds a bare DIB block with no file header: fields at fixed offsets with planes fixed at 1,
// then masks, then colour-table entries as blue, green, red, zero, then rows padded to a multiple
// of four bytes. With a 40-byte header the masks follow it; with a longer header they fill its
// mask fields from offset 40, so masks {0, 0, 0, 0xFF000000} in a 124-byte header set only the
// alpha mask at offset 52.
Bytes make_dib(const DibSpec& s) {
  Bytes b(s.header_size, 0);
  put_u32(b, 0, s.header_size);
  put_u32(b, 4, static_cast<std::uint32_t>(s.width));
  put_u32(b, 8, static_cast<std::uint32_t>(s.height));
  put_u16(b, 12, 1);
  put_u16(b, 14, s.bits);
  put_u32(b, 16, s.compression);
  put_u32(b, 32, s.colours_used);
  if (s.header_size == 40) {
    for (auto m : s.masks) {
      b.resize(b.size() + 4);
      put_u32(b, b.size() - 4, m);
    }
  } else {
    for (std::size_t i = 0; i < s.masks.size(); ++i) put_u32(b, 40 + 4 * i, s.masks[i]);
  }
  for (auto colour : s.palette) {
    b.insert(b.end(),
             {std::uint8_t(colour), std::uint8_t(colour >> 8), std::uint8_t(colour >> 16), 0});
  }
  // Rows are given top first, so a positive (bottom-up) height stores them reversed, while a
  // negative height keeps the given order.
  std::vector<Bytes> stored = s.rows;
  if (s.height > 0) std::reverse(stored.begin(), stored.end());
  for (auto row : stored) {
    while (row.size() % 4 != 0) row.push_back(0);
    b.insert(b.end(), row.begin(), row.end());
  }
  return b;
}

struct DibCase {
  const char* name;
  DibSpec spec;
  Bytes expected_rgba;  // top row first
};

TEST(DecodeDib, DecodesEveryDepthAndRowOrder) {
  // The 1-bit case is 10 pixels wide, so each row spans two bytes padded to four; its set bits are
  // pixel 0 and pixel 9 (bit 6 of the second byte), both palette entry 1. The 4-bit case stores
  // only 3 table entries, so its pixels start right after 12 bytes of table, and its row 0x21,
  // 0x00 reads as indices 2, 1, 0.
  const std::vector<DibCase> cases = {
      {"1-bit, colour table, bottom-up",
       {.width = 10,
        .height = 2,
        .bits = 1,
        .palette = {0x000000, 0xFF8000},
        .rows = {{0b1000'0000, 0b0100'0000}, {0b0000'0000, 0b0000'0000}}},
       [] {
         // Expected output: every pixel opaque black except (0, 0) and (9, 0), which take entry
         // 1's red 0xFF, green 0x80 and blue 0.
         Bytes e(10 * 2 * 4, 0);
         for (int i = 0; i < 20; ++i) e[i * 4 + 3] = 255;
         e[0] = 0xFF;
         e[1] = 0x80;  // (0,0)
         e[9 * 4] = 0xFF;
         e[9 * 4 + 1] = 0x80;  // (9,0)
         return e;
       }()},
      {"4-bit, short colour table",
       {.width = 3,
        .bits = 4,
        .colours_used = 3,
        .palette = {0x112233, 0x445566, 0x778899},
        .rows = {{0x21, 0x00}}},
       {0x77, 0x88, 0x99, 255, 0x44, 0x55, 0x66, 255, 0x11, 0x22, 0x33, 255}},
      {"8-bit, top-down",
       {.width = 2,
        .height = -2,
        .bits = 8,
        .colours_used = 2,
        .palette = {0x0000FF, 0x00FF00},
        .rows = {{1, 0}, {0, 0}}},
       {0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255}},
      {"16-bit 5-5-5",
       {.width = 2, .bits = 16, .rows = {{0x00, 0x7C, 0x1F, 0x00}}},
       {255, 0, 0, 255, 0, 0, 255, 255}},
      {"16-bit 5-6-5 bit fields",
       {.width = 1,
        .bits = 16,
        .compression = 3,
        .masks = {0xF800, 0x07E0, 0x001F},
        .rows = {{0xE0, 0x07}}},
       {0, 255, 0, 255}},
      {"24-bit with row padding, bottom-up",
       {.width = 3,
        .height = 2,
        .bits = 24,
        .rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}}},
       {3,  2,  1,  255, 6,  5,  4,  255, 9,  8,  7,  255,
        12, 11, 10, 255, 15, 14, 13, 255, 18, 17, 16, 255}},
      {"32-bit plain ignores the fourth byte",
       {.header_size = 124, .bits = 32, .masks = {0, 0, 0, 0xFF000000}, .rows = {{1, 2, 3, 4}}},
       {3, 2, 1, 255}},
      {"32-bit bit fields with alpha, V4 header",
       {.header_size = 108,
        .bits = 32,
        .compression = 3,
        .masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000},
        .rows = {{1, 2, 3, 4}}},
       {1, 2, 3, 4}},
  };
  // In 5-5-5 the little-endian pixel 0x7C00 is red 31 and 0x001F is blue 31, each scaled to 255;
  // the 5-6-5 pixel 0x07E0 fills the green mask. The 24-bit rows of 9 bytes gain 3 padding bytes
  // and store blue, green, red. With compression 0, decode_dib ignores the alpha mask in the
  // 124-byte header, so alpha comes out 255.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = image::decode_dib(make_dib(c.spec));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, static_cast<std::uint32_t>(c.spec.width));
    EXPECT_EQ(decoded->height, static_cast<std::uint32_t>(std::abs(c.spec.height)));
    EXPECT_EQ(decoded->rgba, c.expected_rgba);
  }
}

// decode_dib ignores the fourth byte of such a BI_RGB block, but with an alpha mask in the V5
// header decode_clipboard_dibv5 reads it as alpha: stored bytes 10, 20, 30, 40 come out as 30, 20,
// 10, 40, and the second pixel's alpha of 0 survives.
TEST(ClipboardDibV5, RewritesPlain32BitWithAlphaMaskSoAlphaIsKept) {
  const DibSpec plain{.header_size = 124,
                      .width = 2,
                      .bits = 32,
                      .masks = {0, 0, 0, 0xFF000000},
                      .rows = {{10, 20, 30, 40, 50, 60, 70, 0}}};
  auto rewritten = image::decode_clipboard_dibv5(make_dib(plain));
  ASSERT_TRUE(rewritten) << rewritten.error();
  EXPECT_EQ(rewritten->rgba, (Bytes{30, 20, 10, 40, 70, 60, 50, 0}));

  // Masks that are given are kept by the rewrite (here red and blue swapped).
  DibSpec swapped = plain;
  // With red in the low byte the stored order is already red, green, blue, alpha, so the bytes
  // come out unchanged.
  swapped.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
  auto kept = image::decode_clipboard_dibv5(make_dib(swapped));
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(kept->rgba, (Bytes{10, 20, 30, 40, 50, 60, 70, 0}));

  // Without the alpha mask the fourth byte stays unused.
  DibSpec no_alpha = plain;
  no_alpha.masks = {0, 0, 0, 0};
  auto opaque = image::decode_clipboard_dibv5(make_dib(no_alpha));
  ASSERT_TRUE(opaque) << opaque.error();
  EXPECT_EQ(opaque->rgba, (Bytes{30, 20, 10, 255, 70, 60, 50, 255}));
}

// The block is the 124-byte header plus 4 bytes per pixel, with no padding or colour table; u32
// reads a little-endian field at its header offset.
TEST(ClipboardDibV5, WrittenBlockReadsBackAndHasTheExpectedHeader) {
  const RgbaImage img = make_image(5, 3);
  const Bytes block = image::encode_dibv5(img);
  ASSERT_EQ(block.size(), 124u + 5 * 3 * 4);
  auto u32 = [&](std::size_t at) {
    return std::uint32_t(block[at]) | std::uint32_t(block[at + 1]) << 8 |
           std::uint32_t(block[at + 2]) << 16 | std::uint32_t(block[at + 3]) << 24;
  };
  EXPECT_EQ(u32(0), 124u);
  EXPECT_EQ(u32(8), 3u);            // positive height: bottom-up
  EXPECT_EQ(u32(16), 3u);           // BI_BITFIELDS
  EXPECT_EQ(u32(52), 0xFF000000u);  // alpha mask
  EXPECT_EQ(u32(56), 0x73524742u);  // LCS_sRGB
  EXPECT_EQ(u32(108), 4u);          // LCS_GM_IMAGES
  // The first stored pixel is the bottom-left one, as blue, green, red, alpha.
  const std::size_t bottom_left = 2 * 5 * 4;
  // Row 2 of 3 is the bottom one, so the first stored pixel is image pixel (0, 2): its blue (index
  // + 2) is written first and its alpha (index + 3) fourth.
  EXPECT_EQ(block[124], img.rgba[bottom_left + 2]);
  EXPECT_EQ(block[127], img.rgba[bottom_left + 3]);

  auto back = image::decode_clipboard_dibv5(block);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->rgba, img.rgba);
}

TEST(ClipboardDibV5, ShortTruncatedOrLyingBlocksAreErrors) {
  const DibSpec v5{.header_size = 124,
                   .width = 4,
                   .height = 4,
                   .bits = 32,
                   .compression = 3,
                   .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                   .rows = std::vector<Bytes>(4, Bytes(16, 7))};
  const Bytes good = make_dib(v5);
  ASSERT_TRUE(image::decode_clipboard_dibv5(good));

  // Copies base (good by default) and overwrites one little-endian field, so calls can nest to
  // change two fields, as "huge size" does with width and height.
  auto patched = [&](std::size_t at, std::uint32_t value, Bytes base = {}) {
    if (base.empty()) base = good;
    put_u32(base, at, value);
    return base;
  };
  // Starts from a valid 2 by 1 8-bit image with a two-entry table and lets each case change one
  // thing before the block is built.
  auto with_spec = [](auto change) {
    DibSpec s{.header_size = 124,
              .width = 2,
              .bits = 8,
              .colours_used = 2,
              .palette = {0, 0xFFFFFF},
              .rows = {{0, 1}}};
    change(s);
    return make_dib(s);
  };
  // Patched offsets: 0 header size, 4 width, 8 height, 14 bit depth, 16 compression, 32 colours
  // used, 40 red mask. 0x00FF00FF has non-contiguous bits, 300 entries exceed the 256 an 8-bit
  // index can address, and 0x40000000 entries cannot fit after a 32-bit image's header. "wider
  // than the pixel limit" is 2^29 by 4 pixels, past the limit tested further down.
  const std::vector<std::pair<const char*, Bytes>> cases = {
      {"empty", {}},
      {"one byte short of the header", Bytes(good.begin(), good.begin() + 123)},
      {"header without pixels", Bytes(good.begin(), good.begin() + 124)},
      {"last pixel missing", Bytes(good.begin(), good.end() - 1)},
      {"zero width", patched(4, 0)},
      {"negative width", patched(4, 0xFFFFFFFF)},
      {"zero height", patched(8, 0)},
      {"most negative height", patched(8, 0x80000000)},
      {"huge size", patched(8, 0x7FFFFFFF, patched(4, 0x7FFFFFFF))},
      {"wider than the pixel limit", patched(4, 1u << 29)},
      {"header size unknown", patched(0, 64)},
      {"depth 2", patched(14, 2)},
      {"run-length compressed", patched(16, 1)},
      {"bit-field mask with holes", patched(40, 0x00FF00FF)},
      {"colour table claims 300 entries", with_spec([](DibSpec& s) { s.colours_used = 300; })},
      {"colour table longer than the block", with_spec([](DibSpec& s) {
         // With no rows, the 200 claimed entries (800 bytes) run past the end of the block.
         s.colours_used = 200;
         s.rows = {};
       })},
      {"pixel beyond the colour table", with_spec([](DibSpec& s) {
         // Index 5 points past the two-entry table.
         s.rows = {{0, 5}};
       })},
      {"optional table of a 32-bit image beyond the block", patched(32, 0x40000000)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    auto decoded = image::decode_clipboard_dibv5(bytes);
    ASSERT_FALSE(decoded);
    EXPECT_FALSE(decoded.error().empty());
  }
}

// bmp_file_from_dib adds a 14-byte file header starting with 'B'; its pixel offset field starts at
// byte 10, whose low byte here is 14 + 124 = 138.
TEST(BmpFile, FileFromDibReadsBackAndHonoursThePixelOffset) {
  const RgbaImage img = make_image(3, 2);
  const Bytes file = image::bmp_file_from_dib(image::encode_dibv5(img));
  ASSERT_EQ(file.size(), 14u + 124 + 3 * 2 * 4);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[10], 14 + 124);
  auto back = image::decode_bmp_file(file);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(back->rgba, img.rgba);

  // An 8-bit file whose pixels sit after a gap, as some writers leave one.
  Bytes dib =
      make_dib({.width = 1, .bits = 8, .colours_used = 1, .palette = {0x102030}, .rows = {{0}}});
  Bytes gapped = image::bmp_file_from_dib(dib);
  // The 1-pixel 8-bit row is padded to 4 bytes, so inserting before the last 4 bytes puts a gap
  // between the colour table and the pixels; raising the offset by 4 makes the decoder skip it, so
  // the 9s must not be read as pixels.
  gapped.insert(gapped.end() - 4, {9, 9, 9, 9});
  gapped[10] += 4;
  auto decoded = image::decode_bmp_file(gapped);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->rgba, (Bytes{0x10, 0x20, 0x30, 255}));

  // Offset 20 points inside the 124-byte header. Setting byte 12, the third byte of the offset
  // field, adds 65536 and points past the end. A bare "BM" and a file missing its first byte are
  // refused as well.
  Bytes into_header = file;
  into_header[10] = 20;
  Bytes beyond = file;
  beyond[12] = 1;
  for (const Bytes& bad :
       {Bytes{'B', 'M'}, Bytes(file.begin() + 1, file.end()), into_header, beyond}) {
    EXPECT_FALSE(image::decode_bmp_file(bad));
  }
}

// ---------------------------------------------------------------------------------------------
// Files

class ImageFiles : public ::testing::Test {
 protected:
  // Each test gets its own folder in the system temp directory, named after the test; it is
  // removed first in case an earlier run left it, and removed again in TearDown.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("vellorin-image-") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(ImageFiles, WrittenPngLoadsBack) {
  // Noise, so that the encoded file spans several write buffers.
  RgbaImage img = make_image(300, 200);
  // Linear congruential noise, taking bits 16 to 23 of the state, resists compression, so the file
  // must grow past 8192 bytes, as checked below.
  std::uint32_t state = 12345;
  for (auto& byte : img.rgba) {
    state = state * 1103515245 + 12345;
    byte = static_cast<std::uint8_t>(state >> 16);
  }
  const auto path = dir_ / "0123456789abcdef.png";
  auto written = image::write_png_file(path, img);
  ASSERT_TRUE(written) << written.error();
  EXPECT_GT(std::filesystem::file_size(path), 8192u);
  auto loaded = image::load_image_file(path);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->rgba, img.rgba);
}

TEST_F(ImageFiles, FailuresNameTheProblem) {
  // A missing file must report exactly the text fakes::missing_file_error returns.
  auto missing = image::load_image_file(dir_ / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), fakes::missing_file_error());

  const auto junk = dir_ / "junk.png";
  std::ofstream(junk) << "not an image";
  EXPECT_FALSE(image::load_image_file(junk));

  // Writing into a folder that does not exist must fail.
  auto no_folder = image::write_png_file(dir_ / "absent" / "x.png", make_image(1, 1));
  EXPECT_FALSE(no_folder);

  // A failed encode leaves no file behind.
  const auto empty = dir_ / "empty.png";
  EXPECT_FALSE(image::write_png_file(empty, RgbaImage{}));
  EXPECT_FALSE(std::filesystem::exists(empty));
}

// ---------------------------------------------------------------------------------------------
// The decoding limit

std::string too_large(const char* what, const char* size) {
  return std::string(what) + " is too large: " + size +
         " pixels, more than the 67108864 (8192\u00D78192) that can be decoded";
}

// A BITMAPV5HEADER of a 32-bit BI_RGB block with an alpha mask, the clipboard's usual form.
Bytes dibv5_header(std::int32_t width, std::int32_t height) {
  // Only the header: compression stays zero and no pixel bytes follow, so the size must be checked
  // from the header fields alone; a negative height means top-down.
  Bytes block(124, 0);
  put_u32(block, 0, 124);
  put_u32(block, 4, static_cast<std::uint32_t>(width));
  put_u32(block, 8, static_cast<std::uint32_t>(height));
  put_u16(block, 12, 1);
  put_u16(block, 14, 32);
  put_u32(block, 52, 0xFF000000);
  return block;
}

TEST(DecodingLimit, ImagesBeyondItAreRefusedBeforeTheirPixelsAreMade) {
  // 16384 x 16384 would be 1 GiB of RGBA: from a PNG of a few dozen KB, from 32 MiB of 1-bit
  // bitmap, or from a bitmap header alone.
  const Bytes png = black_png(16384, 16384);
  EXPECT_LT(png.size(), 64u * 1024);
  // Builds a valid one-row 1-bit bitmap 16384 wide (2048 bytes per row, already a multiple of
  // four). It then patches the height in the DIB header at file offset 14 + 8 and appends 16383
  // more rows, so all pixel data is present and only the limit can refuse it.
  Bytes bmp = image::bmp_file_from_dib(make_dib({.width = 16384,
                                                 .height = 1,
                                                 .bits = 1,
                                                 .palette = {0, 0xFFFFFF},
                                                 .rows = {Bytes(2048, 0)}}));
  put_u32(bmp, 14 + 8, 16384);
  bmp.resize(bmp.size() + std::size_t{2048} * 16383, 0);

  // Each decode runs while the case list is built; the loop only checks the stored results.
  struct Case {
    const char* name;
    std::expected<RgbaImage, std::string> decoded;
    std::string error;
  };
  // 8192×8193 is one row past 8192×8192 = 67108864 pixels. The 2^31-wide case must be refused with
  // its full width of 2147483647 in the message.
  const std::vector<Case> cases = {
      {"PNG 16384x16384", image::decode_png(png), too_large("PNG image", "16384\u00D716384")},
      {"PNG one row over 8192x8192", image::decode_png(black_png(8192, 8193)),
       too_large("PNG image", "8192\u00D78193")},
      {"bitmap file 16384x16384", image::decode_bmp_file(bmp),
       too_large("bitmap", "16384\u00D716384")},
      {"clipboard bitmap, header only", image::decode_clipboard_dibv5(dibv5_header(16384, -16384)),
       too_large("bitmap", "16384\u00D716384")},
      {"clipboard bitmap 2^31 wide", image::decode_clipboard_dibv5(dibv5_header(0x7FFFFFFF, 1)),
       too_large("bitmap", "2147483647\u00D71")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.decoded);
    EXPECT_EQ(c.decoded.error(), c.error);
  }
}

// 3 × 3840 × 2160 = 24883200 pixels, well under 67108864, so an image wider than 8192 still
// decodes: the limit applies to the pixel count, not to each side.
TEST(DecodingLimit, ThreeFourKScreensSideBySideStillDecode) {
  auto decoded = image::decode_png(black_png(3 * 3840, 2160));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->width, 3u * 3840);
  EXPECT_EQ(decoded->rgba.size(), std::size_t{3} * 3840 * 2160 * 4);
}

}  // namespace
