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
  const std::wstring message = os::win32::system_message(static_cast<DWORD>(result));
  char code[32];
  std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(result));
  if (message.empty()) return code;
  return os::win32::utf8(message) + " (" + code + ")";
}

}  // namespace win32_backend
