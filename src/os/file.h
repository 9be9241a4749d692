#pragma once
// Opening a file through the C library with the system's own form of the path (wide on Windows,
// where a narrow name would be read in the ANSI code page).

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace os {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// `mode` as for fopen ("rb", "wb"). Null on failure; last_file_error() then says why.
File open_file(const std::filesystem::path& path, const char* mode);

// Why the last open, read, write or close of a File failed, as the system tells it (on Windows
// the system's error code, not the C library's translation of it).
std::error_code last_file_error();

// The system's own message for `error`.
std::string error_message(const std::error_code& error);

}  // namespace os
