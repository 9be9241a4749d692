// Reading image files from disk; the decoder follows the file name's extension.

#include <algorithm>
#include <cctype>
#include <new>

#include "files/files.h"
#include "image/image.h"

namespace image {
namespace {

// Goes through unsigned char so that bytes above 127 never reach tolower as negative values;
// ".PNG" becomes ".png".
std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

std::expected<RgbaImage, std::string> load_image_file(const std::filesystem::path& path) {
  const std::string extension = lower(files::path_to_utf8_lossy(path.extension()));
  // Only the extension chooses the decoder. A PNG named ".bmp" is refused by the BMP decoder's
  // "BM" test.
  if (extension != ".png" && extension != ".bmp") {
    return std::unexpected("unsupported image file type: " + files::path_to_utf8_lossy(path));
  }
  try {
    // The whole file is read into memory before decoding, so a large file can fail here with
    // std::bad_alloc, which the catch below turns into a text that names the path.
    auto bytes = files::read_file_bytes(path);
    if (!bytes) return std::unexpected(bytes.error());
    return extension == ".png" ? decode_png(*bytes, kMaxStoredPixels)
                               : decode_bmp_file(*bytes, kMaxStoredPixels);
  } catch (const std::bad_alloc&) {
    return std::unexpected("image file is too large for memory: " +
                           files::path_to_utf8_lossy(path));
  }
}

}  // namespace image
