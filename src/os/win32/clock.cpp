#include "os/clock.h"

#include <windows.h>

namespace os {

std::int64_t precise_filetime_now() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  // The count is taken as signed, as the time rule reads it.
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                   now.dwLowDateTime);
}

}  // namespace os
