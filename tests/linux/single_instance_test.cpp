#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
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

// Connects to the first instance's socket, sends `size` bytes and reports whether the message
// was acknowledged. Only async-signal-safe calls, so it may run in a forked child.
bool send_and_get_ack(const char* socket_path, std::size_t size) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_path, sizeof address.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return false;
  static const char chunk[4096] = {'/'};
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, chunk, std::min(sizeof chunk, size - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  char ack = 0;
  const bool acknowledged = ::recv(fd, &ack, 1, 0) == 1;
  ::close(fd);
  return acknowledged;
}

TEST_F(SingleInstance, OtherUsersAndOversizedMessagesAreDropped) {
  auto first = acquire();
  ASSERT_TRUE(first) << first.error();
  const std::string socket_path = (runtime_ / (std::string(kIdentifier) + "-sic")).string();
  EXPECT_FALSE(send_and_get_ack(socket_path.c_str(), (1 << 20) + 1));

  if (::getuid() == 0) {
    // Open the folder and the socket to everyone, so that only the peer check stands.
    fs::permissions(runtime_, fs::perms::all);
    fs::permissions(socket_path, fs::perms::all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setuid(65534) != 0) ::_exit(2);
      ::_exit(send_and_get_ack(socket_path.c_str(), 10) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user was answered";
  }

  // This user's own start still gets through, and it is the only message.
  EXPECT_EQ(start_again(runtime_, {"--mark"}).exit_code, 0);
  ASSERT_TRUE(queue_.run_until([&] { return !messages_.empty(); }));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].args.back(), "--mark");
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
