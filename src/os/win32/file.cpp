/*
 * Opens files on Windows by passing the wide path to _wfopen. A failure is reported as the
 * system's error code when the C runtime kept one, otherwise as errno; messages for system codes
 * come from the system itself.
 */
#include "os/file.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "os/win32/system_error.h"
#include "text/utf8.h"

namespace os {

File open_file(const std::filesystem::path& path, const char* mode) {
  // The mode is widened one char at a time, which keeps the ASCII letters fopen modes are made of.
  const std::wstring wide_mode(mode, mode + std::char_traits<char>::length(mode));
  // A failure that is the C library's own (a bad mode) leaves no system error behind.
  _doserrno = 0;
  return File(_wfopen(path.c_str(), wide_mode.c_str()));
}

std::error_code last_file_error() {
  const unsigned long system = _doserrno;
  if (system != 0) return std::error_code(static_cast<int>(system), std::system_category());
  return std::error_code(errno, std::generic_category());
}

std::string error_message(const std::error_code& error) {
  if (error.category() != std::system_category()) return error.message();
  const std::wstring message = os::win32::system_message(static_cast<DWORD>(error.value()));
  // The generic text is used when the system has no message for the code.
  return message.empty() ? error.message() : text::wide_to_utf8_lossy(message);
}

}  // namespace os
