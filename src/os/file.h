#pragma once
// Opening a file through the C library with the system's own form of the path (wide on Windows,
// where a narrow name would be read in the ANSI code page).

#include <cstdio>
#include <filesystem>
#include <memory>

namespace os {

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// `mode` as for fopen ("rb", "wb"). Null on failure, with errno set.
File open_file(const std::filesystem::path& path, const char* mode);

}  // namespace os
