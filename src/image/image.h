#pragma once
// 8-bit RGBA images and the codecs the program needs: PNG both ways, device-independent bitmaps
// (as the clipboard carries them) both ways. Input is untrusted: every decoder checks sizes and
// fails with a text rather than reading past its input.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace image {

// The most pixels a decoder accepts (16384 x 16384): enough for any screen capture, and small
// enough that width * height * 4 neither overflows nor exhausts memory.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> data);
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image);

// Decodes and converts an image file (the decoder follows the extension; the program stores
// only ".png").
std::expected<RgbaImage, std::string> load_image_file(const std::filesystem::path& path);

// Writes `image` as an 8-bit RGBA PNG through an 8 KiB buffer.
std::expected<void, std::string> write_png_file(const std::filesystem::path& path, const RgbaImage& image);

// A packed DIB (header, colour table, pixels; no file header): BITMAPINFOHEADER, V4 or V5;
// 1, 4, 8, 16, 24 and 32 bits; BI_RGB and BI_BITFIELDS; bottom-up and top-down.
std::expected<RgbaImage, std::string> decode_dib(std::span<const std::uint8_t> data);

// The clipboard's CF_DIBV5 read rule: a block shorter than 124 bytes fails; a 32-bit BI_RGB header
// with alpha mask 0xFF000000 is rewritten to BI_BITFIELDS (masks 0x00FF0000/0x0000FF00/0x000000FF
// when all three are 0) before decoding.
std::expected<RgbaImage, std::string> decode_clipboard_dibv5(std::span<const std::uint8_t> data);

// The CF_DIBV5 block written with an image: BITMAPV5HEADER (32 bpp, BI_BITFIELDS, masks
// R 0xFF0000, G 0xFF00, B 0xFF, A 0xFF000000, LCS_sRGB, LCS_GM_IMAGES, positive height) then
// bottom-up BGRA pixels.
std::vector<std::uint8_t> encode_dibv5(const RgbaImage& image);

// A BMP file (14-byte file header + packed DIB), as X11 peers offer image/bmp.
std::expected<RgbaImage, std::string> decode_bmp_file(std::span<const std::uint8_t> data);
std::vector<std::uint8_t> bmp_file_from_dib(std::span<const std::uint8_t> dib);

}  // namespace image
