#include "store/time.h"

#include <ctime>

namespace store {

namespace {
constexpr std::int64_t kTicksPerSecond = 10'000'000;  // 100-nanosecond intervals
constexpr std::int64_t kTicksPerMilli = 10'000;
}  // namespace

std::int64_t unix_millis_from_filetime(std::int64_t filetime) {
  if (filetime < kFiletimeUnixEpoch) return 0;
  const std::int64_t d = filetime - kFiletimeUnixEpoch;
  return (d / kTicksPerSecond) * 1'000 + (d % kTicksPerSecond) / kTicksPerMilli;
}

std::int64_t now_unix_millis() {
  std::timespec now{};
  // The realtime clock does not fail on a working system; if it did, 0 is the rule's floor.
  if (std::timespec_get(&now, TIME_UTC) != TIME_UTC) return 0;
  // Seconds and nanoseconds since 1970 become a FILETIME count; a clock before 1970 gives a
  // negative offset and so a count below the epoch, which the rule turns into 0.
  const std::int64_t ticks = static_cast<std::int64_t>(now.tv_sec) * kTicksPerSecond +
                             static_cast<std::int64_t>(now.tv_nsec) / 100;
  return unix_millis_from_filetime(kFiletimeUnixEpoch + ticks);
}

}  // namespace store
