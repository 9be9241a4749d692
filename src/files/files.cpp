/*
 * File helpers: reading a whole file into bytes and turning paths into UTF-8 text and back.
 * Failures become the system's error message followed by the numeric code.
 */
#include "files/files.h"

#include <cstdio>

#include "os/file.h"
#include "text/utf8.h"

namespace files {

std::string os_error_text(const std::error_code& error) {
  // For code 2 the result is the system's message followed by " (os error 2)".
  return os::error_message(error) + " (os error " + std::to_string(error.value()) + ")";
}

namespace {

// Reads the last recorded file error, so it has to be called right after the failing call.
std::string file_error_text() { return os_error_text(os::last_file_error()); }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(
    const std::filesystem::path& path) {
  os::File file = os::open_file(path, "rb");
  if (!file) return std::unexpected(file_error_text());

  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    // Reads in 64 KiB chunks. A short read ends the loop both at end of file and on error, and
    // ferror tells the two apart. An empty file reads 0 bytes once and gives an empty vector.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (got < sizeof buffer) break;
  }
  if (std::ferror(file.get())) return std::unexpected(file_error_text());
  return bytes;
}

namespace {
// One of the two is the path's native form; overloads keep both compiling on every system.
[[maybe_unused]] std::string native_to_utf8_lossy(const std::string& native) {
  return text::utf8_lossy(native);
}
[[maybe_unused]] std::string native_to_utf8_lossy(const std::wstring& native) {
  return text::wide_to_utf8_lossy(native);
}
}  // namespace

std::string path_to_utf8_lossy(const std::filesystem::path& path) {
  // native() is std::string or std::wstring depending on the system, and overload resolution picks
  // the matching converter.
  return native_to_utf8_lossy(path.native());
}

std::filesystem::path path_from_utf8(std::string_view utf8) {
  // Copying into std::u8string makes the path constructor read the bytes as UTF-8 rather than in
  // the narrow encoding.
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace files
