/*
 * Converts FILETIME tick counts to Unix milliseconds and reads the current time that way.
 */
#include "store/time.h"

#include "os/clock.h"

namespace store {

namespace {
constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-nanosecond intervals
constexpr std::int64_t kTicksPerMilli = 10'000;
}  // namespace

std::int64_t unix_millis_from_filetime(std::int64_t filetime) {
  if (filetime < kFiletimeUnixEpoch) return 0;
  const std::int64_t d = filetime - kFiletimeUnixEpoch;
  // Example: 12,345,678 ticks after the epoch give 1 s, which is 1000 ms, plus 2,345,678 / 10,000
  // = 234, so 1234 ms.
  return (d / kTicksPerSecond) * 1'000 + (d % kTicksPerSecond) / kTicksPerMilli;
}

std::int64_t now_unix_millis() { return unix_millis_from_filetime(os::precise_filetime_now()); }

}  // namespace store
