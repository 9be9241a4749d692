/*
 * Checks unix_millis_from_filetime on a table of FILETIME tick counts. Ticks are 100 ns, so 10'000
 * make one millisecond, inputs before the Unix epoch give 0, and partial milliseconds are dropped.
 */
#include <gtest/gtest.h>

#include "store/time.h"

namespace {

TEST(UnixMillisFromFiletime, Cases) {
  struct Case {
    std::int64_t filetime;
    std::int64_t millis;
  };
  // For the large case, 17'040'672'001'230'005 ticks past the epoch divided by 10'000 gives
  // 1'704'067'200'123 with a remainder of 5 dropped. The INT64_MAX row expects the same
  // subtract-then-divide result at the top of the range.
  const Case cases[] = {
      {0, 0},                                  // 1601
      {store::kFiletimeUnixEpoch - 1, 0},      // just before 1970
      {store::kFiletimeUnixEpoch, 0},          // 1970-01-01 00:00:00
      {store::kFiletimeUnixEpoch + 9'999, 0},  // under a millisecond truncates
      {store::kFiletimeUnixEpoch + 10'000, 1},
      {store::kFiletimeUnixEpoch + 19'999, 1},
      {store::kFiletimeUnixEpoch + 10'000'000, 1'000},
      {store::kFiletimeUnixEpoch + 12'345'678, 1'234},
      // 2024-01-01 00:00:00.123 UTC plus a few hundred nanoseconds
      {store::kFiletimeUnixEpoch + 17'040'672'001'230'005, 1'704'067'200'123},
      {INT64_MAX, (INT64_MAX - store::kFiletimeUnixEpoch) / 10'000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(store::unix_millis_from_filetime(c.filetime), c.millis) << c.filetime;
  }
}

}  // namespace
