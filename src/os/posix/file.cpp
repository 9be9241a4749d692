/*
 * Opens files with the narrow path as the system takes it; failures are read from errno in the
 * generic category.
 */
#include "os/file.h"

#include <cerrno>

namespace os {

File open_file(const std::filesystem::path& path, const char* mode) {
  return File(std::fopen(path.c_str(), mode));
}

std::error_code last_file_error() { return std::error_code(errno, std::generic_category()); }

std::string error_message(const std::error_code& error) { return error.message(); }

}  // namespace os
