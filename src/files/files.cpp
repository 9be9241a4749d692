#include "files/files.h"

#include <cerrno>
#include <cstdio>
#include <memory>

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
  return utf8_lossy(path.native());
}

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte (excludes overlongs,
    // surrogates and values above U+10FFFF).
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t taken = 1;
    while (taken < length && i + taken < n) {
      const auto next = static_cast<unsigned char>(bytes[i + taken]);
      const unsigned char lo = taken == 1 ? low : 0x80;
      const unsigned char hi = taken == 1 ? high : 0xBF;
      if (next < lo || next > hi) break;
      ++taken;
    }
    if (taken == length) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    i += taken;
  }
  return out;
}

}  // namespace files
