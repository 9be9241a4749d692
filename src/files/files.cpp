#include "files/files.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "text/utf8.h"

namespace files {

std::string os_error_text(const std::error_code& error) {
  return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

namespace {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

std::string errno_text() { return os_error_text(std::error_code(errno, std::generic_category())); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(
    const std::filesystem::path& path) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(errno_text());

  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return std::unexpected(errno_text());
  return bytes;
}

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  return text::utf8_lossy(path.native());
}

}  // namespace files
