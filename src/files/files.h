#pragma once
// Small file helpers whose error texts reach the page or standard error.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace files {

// The system's message for the error, then " (os error N)".
std::string os_error_text(const std::error_code& error);

// The whole file, exactly as it is on disk.
std::expected<std::vector<std::uint8_t>, std::string> read_file_bytes(
    const std::filesystem::path& path);

// The path as UTF-8 text; whatever is not valid Unicode (bytes that are not UTF-8, unpaired UTF-16
// surrogates) becomes U+FFFD.
std::string path_to_utf8_lossy(const std::filesystem::path& path);

// A path named by UTF-8 text (a narrow text would be read in the ANSI code page on Windows).
std::filesystem::path path_from_utf8(std::string_view utf8);

}  // namespace files
