#pragma once
// File errors as this system words them: its own message and its error number.

#include <string>
#include <system_error>

#include "os/file.h"

namespace fakes {

#ifdef _WIN32
inline std::string system_error_text(int code) {
  return os::error_message(std::error_code(code, std::system_category())) + " (os error " +
         std::to_string(code) + ")";
}
// ERROR_FILE_NOT_FOUND
inline std::string missing_file_error() { return system_error_text(2); }
#else
inline std::string missing_file_error() { return "No such file or directory (os error 2)"; }
#endif

}  // namespace fakes
