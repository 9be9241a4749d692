#include "os/clock.h"

#include <time.h>

namespace os {

std::int64_t precise_filetime_now() {
  constexpr std::int64_t kFiletimeUnixEpoch = 116'444'736'000'000'000;
  timespec now{};
  // The realtime clock does not fail on a working system; if it did, the epoch of 1970 is the
  // floor that the time rule would give anyway.
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) return kFiletimeUnixEpoch;
  return kFiletimeUnixEpoch + static_cast<std::int64_t>(now.tv_sec) * 10'000'000 +
         static_cast<std::int64_t>(now.tv_nsec) / 100;
}

}  // namespace os
