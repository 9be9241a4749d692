#pragma once
// Whether the tests run under Wine, for the few behaviours that Wine does not show.

#include <windows.h>

namespace win32_test {

inline bool under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace win32_test
