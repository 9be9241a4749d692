#include "backends/win32/com.h"

#include <cstdio>

#include "os/win32/system_error.h"

namespace win32_backend {

std::expected<ComApartment, std::string> ComApartment::enter() {
  const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // S_FALSE: this thread was in the apartment already, and still needs its own leave.
  if (FAILED(result))
    return std::unexpected("cannot initialise COM for the main thread: " + hresult_text(result));
  return ComApartment();
}

std::string hresult_text(HRESULT result) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(result), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  char code[32];
  std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  if (message.empty()) return code;
  return os::win32::utf8(message) + " (" + code + ")";
}

}  // namespace win32_backend
