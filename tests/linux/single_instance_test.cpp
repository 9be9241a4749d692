#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <variant>

#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::Process;

constexpr const char* kIdentifier = "com.vellorin.test";  // the helper's

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellorin-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtime_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(runtime_); }

  std::expected<linux_platform::SingleInstance, std::string> acquire() {
    return linux_platform::acquire_single_instance(
        kIdentifier, queue_.poster(),
        [this](handover::Message message) { messages_.push_back(std::move(message)); });
  }

  // Starts the helper from `folder` with `args` and gives its exit code and output.
  testing_support::Ran start_again(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), SECOND_START_HELPER);
    return testing_support::run({.args = args, .working_dir = folder.string()}, 15s);
  }

  fs::path runtime_;
  testing_support::PostQueue queue_;
  std::vector<handover::Message> messages_;
};

TEST_F(SingleInstance, ASecondStartHandsOverItsFolderAndArgumentsAndExitsZero) {
  auto first = acquire();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<linux_platform::SingleInstanceGuard>>(*first));

  const fs::path folder = runtime_ / "somewhere else";
  fs::create_directories(folder);
  const auto second = start_again(folder, {"--hidden", "ünï"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "second\n");
  ASSERT_TRUE(queue_.run_until([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_[0].working_dir, folder.string());
  EXPECT_EQ(messages_[0].args, (std::vector<std::string>{SECOND_START_HELPER, "--hidden", "ünï"}));

  // Once the first instance is gone, the next start is first again.
  first->emplace<linux_platform::SecondInstance>();
  const auto later = start_again(runtime_, {});
  EXPECT_EQ(later.exit_code, 3);
  EXPECT_EQ(later.out, "first\n");
}

TEST_F(SingleInstance, ALockHeldByAnInstanceThatDoesNotAnswerLetsThisOneGoOn) {
  const fs::path lock_path = runtime_ / (std::string(kIdentifier) + "-sim");
  const int held = ::open(lock_path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  auto instance = acquire();
  ::close(held);
  ASSERT_TRUE(instance) << instance.error();
  EXPECT_TRUE(
      std::holds_alternative<std::unique_ptr<linux_platform::SingleInstanceGuard>>(*instance));
}

TEST_F(SingleInstance, WithoutARuntimeFolderAPrivateOneUnderTmpIsUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  auto first = acquire();
  ASSERT_TRUE(first) << first.error();
  const fs::path dir =
      fs::path("/tmp") / (std::string(kIdentifier) + "-" + std::to_string(::getuid()));
  EXPECT_TRUE(fs::exists(dir / (std::string(kIdentifier) + "-sic")));
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  first->emplace<linux_platform::SecondInstance>();
  fs::remove_all(dir);

  // A folder of that name that others may enter is refused rather than trusted.
  fs::create_directory(dir);
  fs::permissions(dir, fs::perms::all);
  EXPECT_FALSE(acquire());
  fs::remove_all(dir);
}

}  // namespace
