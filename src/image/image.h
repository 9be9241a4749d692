#pragma once
// 8-bit RGBA images and the codecs the program needs: PNG both ways, device-independent bitmaps
// (as the clipboard carries them) both ways. Input is untrusted: every decoder checks sizes and
// fails with a text rather than reading past its input.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/file.h"

namespace image {

// The most pixels a decoder accepts from another program: 2^26 pixels, 256 MiB of RGBA. That
// takes 8192x8192, or three 3840x2160 screens side by side (24.9 million pixels), and keeps a
// lying header (a 32 KB PNG or a bitmap header claiming 16384x16384) from costing a gigabyte. The
// check comes before any pixel memory is allocated.
inline constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 26;
// Image files of the history were written while the limit was 2^28 pixels; they stay readable
// (and can be put back on the clipboard) under that one.
inline constexpr std::uint64_t kMaxStoredPixels = std::uint64_t{1} << 28;

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

// Refuses a size of more than `max_pixels` with a text that names it, as "PNG image is too
// large: 16384×16384 pixels, more than the 67108864 (8192×8192) that can be decoded".
std::expected<void, std::string> check_pixel_count(std::string_view what, std::uint64_t width,
                                                   std::uint64_t height,
                                                   std::uint64_t max_pixels = kMaxPixels);

std::expected<RgbaImage, std::string> decode_png(std::span<const std::uint8_t> data,
                                                 std::uint64_t max_pixels = kMaxPixels);
std::expected<std::vector<std::uint8_t>, std::string> encode_png(const RgbaImage& image);

// Decodes and converts an image file of the history (the decoder follows the extension; the
// program stores only ".png"), up to kMaxStoredPixels.
std::expected<RgbaImage, std::string> load_image_file(const std::filesystem::path& path);

// Writes `image` as an 8-bit RGBA PNG through an 8 KiB buffer.
std::expected<void, std::string> write_png_file(const std::filesystem::path& path,
                                                const RgbaImage& image);

// The same into `file`, opened for writing at `path` (which names it in errors and is removed when
// the write fails).
std::expected<void, std::string> write_png_file(os::File file, const std::filesystem::path& path,
                                                const RgbaImage& image);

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
std::expected<RgbaImage, std::string> decode_bmp_file(std::span<const std::uint8_t> data,
                                                      std::uint64_t max_pixels = kMaxPixels);
std::vector<std::uint8_t> bmp_file_from_dib(std::span<const std::uint8_t> dib);

}  // namespace image
