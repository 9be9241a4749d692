#pragma once
// Serves this thread's window messages until `done` holds or `limit_ms` has passed.

#include <windows.h>

#include <functional>

namespace win32_test {

inline bool pump_until(const std::function<bool()>& done, DWORD limit_ms = 5000) {
  const ULONGLONG end = GetTickCount64() + limit_ms;
  while (!done()) {
    if (GetTickCount64() > end) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

}  // namespace win32_test
