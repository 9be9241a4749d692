/*
 * Turns Win32 error codes into readable text: system_message fetches the system's own wording, and
 * error_text adds a fallback and the numeric code and returns UTF-8.
 */
#include "os/win32/system_error.h"

#include "text/utf8.h"

namespace os::win32 {

std::wstring system_message(DWORD code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
  // through the pointer to buffer, hence the cast; LocalFree below releases it.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message;
  if (length != 0 && buffer != nullptr) message.assign(buffer, length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return message;
}

std::string error_text(DWORD code) {
  std::wstring message = system_message(code);
  if (message.empty()) message = L"Unknown error";
  return utf8(message) + " (os error " + std::to_string(code) + ")";
}

std::wstring wide(std::string_view utf8_text) { return text::utf8_to_wide(utf8_text); }
std::string utf8(std::wstring_view wide_text) { return text::wide_to_utf8_lossy(wide_text); }

}  // namespace os::win32
