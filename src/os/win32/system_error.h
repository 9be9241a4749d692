#pragma once
// The system's messages for Win32 error codes, and the text conversions the layer needs.

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace os::win32 {

// The system's message for `code` in its own language, trailing line breaks and spaces removed;
// empty when the system has none.
std::wstring system_message(DWORD code);
// That message (or "Unknown error"), then " (os error N)".
std::string error_text(DWORD code);
inline std::string last_error_text() { return error_text(GetLastError()); }

std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

}  // namespace os::win32
