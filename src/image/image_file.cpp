// Reading image files from disk; the decoder follows the file name's extension.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <system_error>

#include "files/files.h"
#include "image/image.h"

namespace image {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

std::string lower(std::string text) {
  std::ranges::transform(text, text.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const std::filesystem::path& path) {
  // The page shows the system's own message for a missing or unreadable file.
  auto os_error = [] {
    return std::unexpected(files::os_error_text(std::error_code(errno, std::generic_category())));
  };
  FileHandle file(std::fopen(path.c_str(), "rb"));
  if (!file) return os_error();
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[8192];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get()) != 0) return os_error();
  return bytes;
}

}  // namespace

std::expected<RgbaImage, std::string> load_image_file(const std::filesystem::path& path) {
  const std::string extension = lower(path.extension().string());
  if (extension != ".png" && extension != ".bmp") {
    return std::unexpected("unsupported image file type: " + path.string());
  }
  try {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return extension == ".png" ? decode_png(*bytes) : decode_bmp_file(*bytes);
  } catch (const std::bad_alloc&) {
    return std::unexpected("image file is too large for memory: " + path.string());
  }
}

}  // namespace image
