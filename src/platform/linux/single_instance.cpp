// One instance per user: a lock file held for the whole run, and a Unix socket on which a later
// start hands over its working folder and arguments before it exits.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/linux/facilities.h"
#include "platform/linux/fd.h"

namespace linux_platform {
namespace {

using Clock = std::chrono::steady_clock;

// One deadline covers the whole second start: connecting and handing over together get 10 seconds,
// after which it gives up quietly.
constexpr auto kHandOverLimit = std::chrono::milliseconds(10'000);
// A message is a folder and a command line; anything longer is not one of ours.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
// The listener serves one peer at a time, so a peer that stalls holds it for at most this long.
constexpr auto kMessageReadLimit = std::chrono::seconds(2);

// Rounds up, so 0.3 ms left becomes 1 rather than a 0 that makes poll return at once; a passed
// deadline gives 0, an immediate timeout, and the cap keeps the value within an int.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

// $XDG_RUNTIME_DIR, or a folder of ours under /tmp that nobody else can enter.
std::expected<std::filesystem::path, std::string> runtime_dir(std::string_view identifier) {
  // Only an absolute path naming an existing folder is accepted; anything else falls back to the
  // folder under /tmp.
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir != nullptr && dir[0] == '/') {
    struct stat info {};
    if (::stat(dir, &info) == 0 && S_ISDIR(info.st_mode)) return dir;
  }
  // For identifier app and uid 1000 this is /tmp/app-1000.
  const std::filesystem::path dir =
      std::filesystem::path("/tmp") / (std::string(identifier) + "-" + std::to_string(::getuid()));
  // An existing folder passes here, but lstat then checks it without following links, so a symlink
  // planted at that name fails the directory, owner and 077-mode tests.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(errno_text(dir.c_str()));
  struct stat info {};
  if (::lstat(dir.c_str(), &info) != 0) return std::unexpected(errno_text(dir.c_str()));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) {
    return std::unexpected(dir.string() + " is not a private folder of this user");
  }
  return dir;
}

std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  // The path needs room for its terminating NUL, so one of exactly sizeof sun_path characters is
  // rejected; memcpy then copies that NUL too.
  if (text.size() >= sizeof address.sun_path) {
    return std::unexpected("the socket path is too long: " + text);
  }
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// Each argument in /proc/self/cmdline ends in NUL: "a\0b\0" gives a and b, the final NUL adding no
// empty entry, and an unreadable file gives none.
std::vector<std::string> own_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// A first instance that got the lock: it serves the socket until it ends.
class Listener final : public SingleInstanceGuard {
 public:
  Listener(Fd lock, Fd socket, std::filesystem::path socket_path, Wakeup wakeup, PostToMain post,
           std::function<void(handover::Message)> on_second_start)
      : lock_(std::move(lock)),
        socket_(std::move(socket)),
        socket_path_(std::move(socket_path)),
        wakeup_(std::move(wakeup)),
        post_(std::move(post)),
        on_second_start_(std::move(on_second_start)) {
    // The thread starts last, in the body, so serve sees every member initialized.
    thread_ = std::thread([this] { serve(); });
  }

  // stopping_ is set before the wake-up so serve sees it when poll returns; joining before unlink
  // means nothing is accepted once the file is gone, and lock_, the first field, is destroyed
  // last, so the lock outlives the socket file.
  ~Listener() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wakeup_.signal();
    thread_.join();
    ::unlink(socket_path_.c_str());
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

 private:
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }

  void serve() {
    while (!stopping()) {
      pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wakeup_.read_fd(), POLLIN, 0}};
      // A poll error other than an interruption ends serving for good; the wake-up is drained each
      // round so one signal does not keep poll returning.
      if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
      wakeup_.drain();
      if ((fds[0].revents & POLLIN) == 0) continue;
      Fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (peer) receive(peer);
    }
  }

  void receive(const Fd& peer) {
    // Only this user's own processes may call the window up.
    ucred credentials{};
    socklen_t length = sizeof credentials;
    // SO_PEERCRED gives the connecting process's uid; a failed query is treated like a foreign
    // user, and the peer is dropped without an answer.
    if (::getsockopt(peer.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
        credentials.uid != ::getuid()) {
      return;
    }
    std::string data;
    const auto deadline = Clock::now() + kMessageReadLimit;
    for (;;) {
      pollfd fd{peer.get(), POLLIN, 0};
      // A timeout or poll error drops the peer without the acknowledgement, so the sender does not
      // learn that anything arrived.
      if (::poll(&fd, 1, milliseconds_until(deadline)) <= 0) return;
      char buffer[4096];
      const ssize_t got = ::recv(peer.get(), buffer, sizeof buffer, 0);
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) return;
      if (got == 0) break;
      data.append(buffer, static_cast<std::size_t>(got));
      // Past 1 MiB the peer is dropped unanswered; the check follows each append, so up to one
      // buffer more may be read first.
      if (data.size() > kMaxMessageBytes) return;
    }
    const char received = 1;  // lets the sender end knowing the message arrived
    [[maybe_unused]] ssize_t sent = ::send(peer.get(), &received, 1, MSG_NOSIGNAL);
    // An empty message is still acknowledged, but nothing is posted.
    if (data.empty()) return;
    // Decoding runs on this thread; the handler is copied into the task so the main loop runs it
    // without reaching into this object.
    post_([handler = on_second_start_, message = handover::decode(data)] { handler(message); });
  }

  Fd lock_;
  Fd socket_;
  std::filesystem::path socket_path_;
  Wakeup wakeup_;
  PostToMain post_;
  std::function<void(handover::Message)> on_second_start_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::thread thread_;
};

// Went on as a first instance while another process holds the lock without answering.
class Unserved final : public SingleInstanceGuard {};

// Called while holding the lock: on any failure the lock's Fd is destroyed with the error return,
// and on success it moves into the Listener for its whole life.
std::expected<std::unique_ptr<SingleInstanceGuard>, std::string> listen_as_first(
    Fd lock, const std::filesystem::path& socket_path, PostToMain post,
    std::function<void(handover::Message)> on_second_start) {
  auto address = socket_address(socket_path);
  if (!address) return std::unexpected(address.error());
  ::unlink(socket_path.c_str());  // we hold the lock, so a socket left there is stale
  Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket) return std::unexpected(errno_text("socket"));
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    return std::unexpected(errno_text(socket_path.c_str()));
  }
  ::chmod(socket_path.c_str(), 0600);
  // The socket gets mode 0600 before listen, so no connection can queue while other users could
  // still reach it.
  if (::listen(socket.get(), 8) != 0) return std::unexpected(errno_text("listen"));
  auto wakeup = Wakeup::create();
  if (!wakeup) return std::unexpected(wakeup.error());
  return std::make_unique<Listener>(std::move(lock), std::move(socket), socket_path,
                                    std::move(*wakeup), std::move(post),
                                    std::move(on_second_start));
}

// Connects to the running instance; nullopt when nobody listens.
std::optional<Fd> connect_to_first(const std::filesystem::path& socket_path,
                                   Clock::time_point deadline) {
  auto address = socket_address(socket_path);
  if (!address) return std::nullopt;
  for (;;) {
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socket) return std::nullopt;
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) ==
        0) {
      return socket;
    }
    // A non-blocking connect to a Unix socket fails with EAGAIN when the backlog is full; only
    // that is retried every 10 ms until the deadline, while any other failure returns at once.
    if (errno != EAGAIN || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // its queue is full for now
  }
}

// Sends the message and waits for the running instance to confirm it, within the deadline.
void hand_over(const Fd& socket, std::string_view message, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    pollfd fd{socket.get(), POLLOUT, 0};
    // A timeout or send error abandons the hand-over silently; the caller goes on as a second
    // instance regardless.
    if (::poll(&fd, 1, milliseconds_until(deadline)) <= 0) return;
    const ssize_t n =
        ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(socket.get(), SHUT_WR);
  // The write side is shut down first so receive sees end of stream; any read result other than an
  // interruption ends the wait, answered or not.
  for (;;) {
    pollfd fd{socket.get(), POLLIN, 0};
    if (::poll(&fd, 1, milliseconds_until(deadline)) <= 0) return;
    char answer = 0;
    const ssize_t n = ::recv(socket.get(), &answer, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return;
  }
}

}  // namespace

std::expected<SingleInstance, std::string> acquire_single_instance(
    std::string_view identifier, PostToMain post,
    std::function<void(handover::Message)> on_second_start) {
  auto dir = runtime_dir(identifier);
  if (!dir) return std::unexpected(dir.error());
  const auto lock_path = *dir / (std::string(identifier) + "-sim");
  const auto socket_path = *dir / (std::string(identifier) + "-sic");

  // O_NOFOLLOW refuses a symlink at the lock path; the file itself is never removed, only the
  // flock on it counts.
  Fd lock(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return std::unexpected(errno_text(lock_path.c_str()));
  // LOCK_NB makes a held lock fail at once with EWOULDBLOCK; that error means another instance
  // runs, and any other errno is reported.
  if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
    auto guard =
        listen_as_first(std::move(lock), socket_path, std::move(post), std::move(on_second_start));
    if (!guard) return std::unexpected(guard.error());
    return SingleInstance(std::move(*guard));
  }
  if (errno != EWOULDBLOCK) return std::unexpected(errno_text(lock_path.c_str()));

  const auto deadline = Clock::now() + kHandOverLimit;
  auto socket = connect_to_first(socket_path, deadline);
  // The lock is held but nobody answers, so this start goes on as a first instance that serves no
  // one.
  if (!socket) return SingleInstance(std::make_unique<Unserved>());  // still starting, or hung

  std::error_code error;
  const auto working_dir = std::filesystem::current_path(error);
  // A working folder that cannot be read is sent as an empty string.
  hand_over(*socket,
            handover::encode(error ? std::string() : working_dir.string(), own_arguments()),
            deadline);
  return SingleInstance(SecondInstance{});
}

}  // namespace linux_platform
