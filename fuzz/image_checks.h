#pragma once
// Properties shared by the image decoder targets: a decoded image is whole, and it survives the
// program's own encodings (PNG for the image files, the CF_DIBV5 block and the BMP file that the
// clipboard carries) pixel for pixel.

#include "check.h"
#include "image/image.h"

namespace fuzz {

// Encoding is linear in the pixels; larger images are only checked for wholeness so that runs stay
// fast. Every size the decoders accept still gets there through the smaller ones.
inline constexpr std::uint64_t kRoundTripPixels = std::uint64_t{1} << 20;

inline void require_whole(const image::RgbaImage& image) {
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  require(image.width > 0 && image.height > 0, "a decoded image has pixels");
  require(pixels <= image::kMaxPixels, "a decoded image is within the decoders' limit");
  require(image.rgba.size() == pixels * 4, "a decoded image has four bytes per pixel");
}

inline bool same_image(const image::RgbaImage& a, const image::RgbaImage& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

inline void require_round_trips(const image::RgbaImage& image) {
  require_whole(image);
  if (std::uint64_t{image.width} * image.height > kRoundTripPixels) return;

  auto png = image::encode_png(image);
  require(png.has_value(), "a decoded image encodes as PNG");
  auto from_png = image::decode_png(*png);
  require(from_png && same_image(*from_png, image), "the PNG of an image decodes to its pixels");

  const auto dibv5 = image::encode_dibv5(image);
  auto from_dibv5 = image::decode_clipboard_dibv5(dibv5);
  require(from_dibv5 && same_image(*from_dibv5, image),
          "the CF_DIBV5 block of an image decodes to its pixels");
  auto from_bmp = image::decode_bmp_file(image::bmp_file_from_dib(dibv5));
  require(from_bmp && same_image(*from_bmp, image),
          "the BMP file of an image decodes to its pixels");
}

}  // namespace fuzz
