// A second start hands its command line to the running instance and ends with exit code 0.

#include <windows.h>
#include <gtest/gtest.h>

#include "backends/win32/facilities.h"
#include "processes.h"
#include "pump.h"

namespace {

std::string test_identifier() {
  return "com.vellorin.test-" + std::to_string(GetCurrentProcessId());
}

TEST(Win32SingleInstance, ASecondStartHandsOverItsArgumentsAndExitsZero) {
  const std::string identifier = test_identifier();
  std::vector<std::function<void()>> posted;
  std::optional<host::HandoverMessage> received;
  auto first = win32_backend::acquire_single_instance(
      identifier, "C:\\first", {"first.exe"},
      [&](std::function<void()> work) { posted.push_back(std::move(work)); },
      [&](host::HandoverMessage message) { received = std::move(message); });
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<win32_backend::SingleInstanceGuard>>(*first));

  const std::wstring helper = win32_test::build_folder() + L"\\vellorin_win32_second_start.exe";
  auto second = win32_test::start_program(
      helper,
      {std::wstring(identifier.begin(), identifier.end()), L"--hidden", L"caf\u00e9 \U0001F600"});
  ASSERT_TRUE(second);
  // The hand-over is a message to this thread's window: serve it while the other start waits.
  HANDLE process = second->hProcess;
  EXPECT_TRUE(win32_test::pump_until(
      [&] { return WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }, 15'000));
  EXPECT_EQ(win32_test::wait_for_exit(*second, 5'000), 0u);

  // The message is run from the loop, not inside the sender's call.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_FALSE(received);
  posted.front()();
  ASSERT_TRUE(received);
  EXPECT_EQ(received->working_dir, "C:\\the\\working folder");
  ASSERT_EQ(received->args.size(), 4u);  // the program, the identifier and the two above
  EXPECT_TRUE(received->args[0].ends_with("vellorin_win32_second_start.exe")) << received->args[0];
  EXPECT_EQ(received->args[2], "--hidden");
  EXPECT_EQ(received->args[3], "caf\xc3\xa9 \xf0\x9f\x98\x80");

  // Once the first instance is gone, the next start is first.
  first->emplace<win32_backend::SecondInstance>();
  auto next =
      win32_test::start_program(helper, {std::wstring(identifier.begin(), identifier.end())});
  ASSERT_TRUE(next);
  EXPECT_EQ(win32_test::wait_for_exit(*next, 15'000), 2u);
}

}  // namespace
