// The system services of the core: the program's icon from the executable, threads with their
// stack reservation, the clock.

#include <windows.h>
#include <gtest/gtest.h>

#include "backends/win32/facilities.h"
#include "os/clock.h"
#include "os/thread.h"
#include "store/time.h"

namespace {

TEST(Win32WindowIcon, IsReadBackFromTheIconResourceAtTheSystemsIconSize) {
  // This executable carries the program's resources.
  auto icon = win32_backend::load_default_window_icon();
  ASSERT_TRUE(icon);
  const int size = GetSystemMetrics(SM_CXICON) > 0 ? GetSystemMetrics(SM_CXICON) : 32;
  EXPECT_EQ(icon->width, static_cast<std::uint32_t>(size));
  EXPECT_EQ(icon->height, static_cast<std::uint32_t>(size));
  ASSERT_EQ(icon->rgba.size(), std::size_t{icon->width} * icon->height * 4);
  // A rounded square: clear corners, an opaque indigo middle (red and green below blue).
  EXPECT_EQ(icon->rgba[3], 0);
  const std::size_t middle =
      (std::size_t{icon->height} / 2 * icon->width + 2) * 4;  // left edge of the sheet
  EXPECT_EQ(icon->rgba[middle + 3], 255);
  EXPECT_LT(icon->rgba[middle], icon->rgba[middle + 2]);
}

std::size_t stack_reservation() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return high - low;
}

TEST(Win32Threads, StacksAreReservedAtTheSizeAsked) {
  std::size_t eight = 0;
  ASSERT_TRUE(os::run_on_thread_and_wait(8 * 1024 * 1024, [&] { eight = stack_reservation(); }));
  EXPECT_EQ(eight, 8u * 1024 * 1024);

  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::size_t two = 0;
  ASSERT_TRUE(os::spawn_detached(os::kDefaultThreadStack, [&] {
    two = stack_reservation();
    SetEvent(done);
  }));
  ASSERT_EQ(WaitForSingleObject(done, 5000), WAIT_OBJECT_0);
  CloseHandle(done);
  EXPECT_EQ(two, 2u * 1024 * 1024);
}

TEST(Win32Clock, TheTimeRuleReadsThePreciseSystemTime) {
  FILETIME before{}, after{};
  GetSystemTimePreciseAsFileTime(&before);
  const std::int64_t now = store::now_unix_millis();
  GetSystemTimePreciseAsFileTime(&after);
  auto millis = [](FILETIME t) {
    return store::unix_millis_from_filetime(
        static_cast<std::int64_t>((std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime));
  };
  EXPECT_GE(now, millis(before));
  EXPECT_LE(now, millis(after));
}

}  // namespace
