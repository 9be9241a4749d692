#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <variant>

#include "x_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kIdentifier = "com.vellorin.test";  // the helper's

// The instance address of `uid`: an abstract socket name.
struct Address {
  explicit Address(uid_t uid) {
    const std::string name = std::string(kIdentifier) + "-sim-" + std::to_string(uid);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
  sockaddr_un address{};
  socklen_t size = 0;
};

// A connection to this user's instance address; -1 when it fails. Only async-signal-safe calls,
// so it may run in a forked child.
int connect_to_instance(const Address& address) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && ::connect(fd, address.get(), address.size) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Sends `size` bytes and reports whether the message was acknowledged. Async-signal-safe too.
bool send_and_get_ack(const Address& address, std::size_t size) {
  const int fd = connect_to_instance(address);
  if (fd < 0) return false;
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

// Whether the other end of this connection is still open (no end of file waiting).
bool still_open(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) == 0) return true;
  char byte = 0;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) < 0 && errno == EAGAIN;
}

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    auto isolated = testing_support::enter_private_network();
    ASSERT_TRUE(isolated) << isolated.error();
    char pattern[] = "/tmp/vellorin-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::expected<linux_backend::SingleInstance, std::string> acquire() {
    return linux_backend::acquire_single_instance(
        kIdentifier, queue_.poster(),
        [this](host::HandoverMessage message) { messages_.push_back(std::move(message)); });
  }

  // Starts the helper from `folder` with `args` and gives its exit code and output.
  testing_support::Ran start_again(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), SECOND_START_HELPER);
    return testing_support::run({.args = args, .working_dir = folder.string()}, 15s);
  }

  fs::path folder_;
  testing_support::PostQueue queue_;
  std::vector<host::HandoverMessage> messages_;
};

using Guard = std::unique_ptr<linux_backend::SingleInstanceGuard>;

TEST_F(SingleInstance, ASecondStartInAnotherEnvironmentHandsOverItsFolderAndArgumentsAndExitsZero) {
  ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  auto first = acquire();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(std::holds_alternative<Guard>(*first));

  // Nothing of the environment takes part in finding the running instance.
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("TMPDIR", (folder_ / "elsewhere").c_str(), 1);
  ::setenv("HOME", "/nonexistent", 1);
  const fs::path folder = folder_ / "somewhere else";
  fs::create_directories(folder);
  const auto second = start_again(folder, {"--hidden", "ünï"});
  EXPECT_EQ(second.exit_code, 0);
  EXPECT_EQ(second.out, "second\n");
  ASSERT_TRUE(queue_.run_until([&] { return !messages_.empty(); }));
  EXPECT_EQ(messages_[0].working_dir, folder.string());
  EXPECT_EQ(messages_[0].args, (std::vector<std::string>{SECOND_START_HELPER, "--hidden", "ünï"}));

  // Once the first instance is gone, the next start is first again.
  first->emplace<linux_backend::SecondInstance>();
  const auto later = start_again(folder_, {});
  EXPECT_EQ(later.exit_code, 3);
  EXPECT_EQ(later.out, "first\n");
}

TEST_F(SingleInstance, OtherUsersAndOversizedMessagesAreDropped) {
  auto first = acquire();
  ASSERT_TRUE(first) << first.error();
  const Address ours(::getuid());
  EXPECT_FALSE(send_and_get_ack(ours, (1 << 20) + 1));

  if (::getuid() == 0) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setuid(65534) != 0) ::_exit(2);
      ::_exit(send_and_get_ack(ours, 10) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "another user was answered";
  }

  // This user's own start still gets through, and it is the only message.
  EXPECT_EQ(start_again(folder_, {"--mark"}).exit_code, 0);
  ASSERT_TRUE(queue_.run_until([&] { return !messages_.empty(); }));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].args.back(), "--mark");
}

TEST_F(SingleInstance, IdlePeersDoNotHoldUpARealSecondStart) {
  auto first = acquire();
  ASSERT_TRUE(first) << first.error();
  const Address ours(::getuid());
  std::vector<int> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(connect_to_instance(ours));
    ASSERT_GE(idle.back(), 0);
  }
  EXPECT_TRUE(send_and_get_ack(ours, 10));
  // It was served while the idle ones were still waiting to be dropped.
  for (int fd : idle) EXPECT_TRUE(still_open(fd));
  for (int fd : idle) ::close(fd);
  ASSERT_TRUE(queue_.run_until([&] { return !messages_.empty(); }));
}

// The address taken by something that is not this user's running copy: the start stops with a
// message instead of failing or handing over to a stranger.
TEST_F(SingleInstance, AnAddressHeldByAnotherProcessStopsTheStartWithAMessage) {
  struct Case {
    const char* holder;
    bool other_user;
    const char* message_part;
  };
  const Case cases[] = {
      {"another user's listening socket", true, "another user's process (uid 65534)"},
      {"a socket bound without listening", false, "a process that does not answer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    if (c.other_user && ::getuid() != 0) continue;  // only root can be another user here
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
      const Address ours(::getuid());
      if (c.other_user && ::setuid(65534) != 0) ::_exit(2);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (::bind(fd, ours.get(), ours.size) != 0) ::_exit(2);
      if (c.other_user && ::listen(fd, 4) != 0) ::_exit(2);
      const char byte = 1;
      if (::write(ready[1], &byte, 1) != 1) ::_exit(2);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the holder could not take the address";
    ::close(ready[0]);

    auto instance = acquire();
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    ASSERT_TRUE(instance) << instance.error();
    auto* held = std::get_if<linux_backend::HeldByOther>(&*instance);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(held->message.find(c.message_part), std::string::npos) << held->message;
  }
}

}  // namespace
