#include "os/file.h"

#include <windows.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "text/utf8.h"

namespace os {

File open_file(const std::filesystem::path& path, const char* mode) {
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
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
      nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return message.empty() ? error.message() : text::wide_to_utf8_lossy(message);
}

}  // namespace os
