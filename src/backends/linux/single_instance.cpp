// One instance per user: the first start binds an abstract Unix socket whose name holds the
// identifier and the user's id, so that it depends on nothing in the environment and vanishes
// with the process that holds it. A later start of the same user finds it taken, connects, and
// hands over its working folder and arguments before it exits. Both ends check that the other is
// a process of this user.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>

#include "backends/linux/facilities.h"
#include "backends/linux/fd.h"

namespace linux_backend {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHandOverLimit = std::chrono::milliseconds(10'000);
// A holder of the name that stays bound without listening is not one of ours, which listen at once.
constexpr auto kNotListeningLimit = std::chrono::milliseconds(1'000);
// A message is a folder and a command line; anything longer is not one of ours.
constexpr std::size_t kMaxMessageBytes = 1 << 20;
// Each peer has this long to send its message; peers are served side by side, and beyond this
// many at once the oldest is dropped, so that idle ones never hold up a real second start.
constexpr auto kMessageReadLimit = std::chrono::seconds(2);
constexpr std::size_t kMaxPeers = 16;

int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
}

// The abstract socket address (Linux): no file, no folder, and the same for every environment.
struct Address {
  explicit Address(std::string_view identifier)
      : name(std::string(identifier) + "-sim-" + std::to_string(::getuid())) {
    address.sun_family = AF_UNIX;
    address.sun_path[0] = '\0';
    const std::size_t length = std::min(name.size(), sizeof address.sun_path - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
  }
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }

  std::string name;
  sockaddr_un address{};
  socklen_t size = 0;
};

std::optional<uid_t> peer_uid(const Fd& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
    return std::nullopt;
  }
  return credentials.uid;
}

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

struct Peer {
  Fd socket;
  Clock::time_point deadline;
  std::string data;
};

// A first instance: it holds the name and serves later starts until it ends.
class Listener final : public SingleInstanceGuard {
 public:
  Listener(Fd socket, Wakeup wakeup, PostToMain post,
           std::function<void(host::HandoverMessage)> on_second_start)
      : socket_(std::move(socket)),
        wakeup_(std::move(wakeup)),
        post_(std::move(post)),
        on_second_start_(std::move(on_second_start)) {
    thread_ = std::thread([this] { serve(); });
  }

  ~Listener() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wakeup_.signal();
    thread_.join();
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
      std::vector<pollfd> fds = {{socket_.get(), POLLIN, 0}, {wakeup_.read_fd(), POLLIN, 0}};
      auto deadline = Clock::time_point::max();
      for (const Peer& peer : peers_) {
        fds.push_back({peer.socket.get(), POLLIN, 0});
        deadline = std::min(deadline, peer.deadline);
      }
      const int timeout = peers_.empty() ? -1 : milliseconds_until(deadline);
      if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
      wakeup_.drain();
      // Peers first: their indices in `fds` follow the order of `peers_`, which accept changes.
      for (std::size_t i = peers_.size(); i-- > 0;) {
        if (fds[2 + i].revents != 0 && !receive(peers_[i])) {
          peers_.erase(peers_.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      std::erase_if(peers_, [now = Clock::now()](const Peer& p) { return now >= p.deadline; });
      if ((fds[0].revents & POLLIN) != 0) accept_peer();
    }
  }

  void accept_peer() {
    Fd peer(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    // Only this user's own processes may call the window up.
    if (!peer || peer_uid(peer) != ::getuid()) return;
    if (peers_.size() >= kMaxPeers) peers_.pop_front();
    peers_.push_back({std::move(peer), Clock::now() + kMessageReadLimit, {}});
  }

  // Reads what the peer has sent; false once the peer is done with (served or dropped).
  bool receive(Peer& peer) {
    for (;;) {
      char buffer[4096];
      const ssize_t got = ::recv(peer.socket.get(), buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return errno == EAGAIN;
      if (got == 0) break;
      peer.data.append(buffer, static_cast<std::size_t>(got));
      if (peer.data.size() > kMaxMessageBytes) return false;
    }
    const char received = 1;  // lets the sender end knowing the message arrived
    [[maybe_unused]] ssize_t sent = ::send(peer.socket.get(), &received, 1, MSG_NOSIGNAL);
    if (!peer.data.empty()) {
      post_([handler = on_second_start_, message = host::decode_handover(peer.data)] {
        handler(message);
      });
    }
    return false;
  }

  Fd socket_;
  Wakeup wakeup_;
  PostToMain post_;
  std::function<void(host::HandoverMessage)> on_second_start_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::deque<Peer> peers_;  // the serving thread's
  std::thread thread_;
};

// Sends the message and waits for the running instance to confirm it, within the deadline.
void hand_over(const Fd& socket, std::string_view message, Clock::time_point deadline) {
  std::size_t sent = 0;
  while (sent < message.size()) {
    pollfd fd{socket.get(), POLLOUT, 0};
    if (::poll(&fd, 1, milliseconds_until(deadline)) <= 0) return;
    const ssize_t n =
        ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n < 0) return;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(socket.get(), SHUT_WR);
  for (;;) {
    pollfd fd{socket.get(), POLLIN, 0};
    if (::poll(&fd, 1, milliseconds_until(deadline)) <= 0) return;
    char answer = 0;
    const ssize_t n = ::recv(socket.get(), &answer, 1, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    return;
  }
}

std::string held_by_other(const Address& address, std::string_view who) {
  return "cannot start: " + std::string(who) + " holds the address \"@" + address.name +
         "\" on which this user's running copy would answer";
}

}  // namespace

std::expected<SingleInstance, std::string> acquire_single_instance(
    std::string_view identifier, PostToMain post,
    std::function<void(host::HandoverMessage)> on_second_start) {
  const Address address(identifier);
  const auto deadline = Clock::now() + kHandOverLimit;
  std::optional<Clock::time_point> refused_since;
  for (;;) {
    Fd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket) return std::unexpected(errno_text("socket"));
    if (::bind(socket.get(), address.get(), address.size) == 0) {
      if (::listen(socket.get(), 16) != 0) return std::unexpected(errno_text("listen"));
      auto wakeup = Wakeup::create();
      if (!wakeup) return std::unexpected(wakeup.error());
      return SingleInstance(std::make_unique<Listener>(
          std::move(socket), std::move(*wakeup), std::move(post), std::move(on_second_start)));
    }
    if (errno != EADDRINUSE) return std::unexpected(errno_text(("@" + address.name).c_str()));

    // Taken: by our running copy, as a rule.
    Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!client) return std::unexpected(errno_text("socket"));
    if (::connect(client.get(), address.get(), address.size) == 0) {
      const auto uid = peer_uid(client);
      if (uid != ::getuid()) {
        return SingleInstance(HeldByOther{
            held_by_other(address, uid ? "another user's process (uid " + std::to_string(*uid) + ")"
                                       : std::string("a process of unknown owner"))});
      }
      std::error_code error;
      const auto working_dir = std::filesystem::current_path(error);
      hand_over(
          client,
          host::encode_handover(error ? std::string() : working_dir.string(), own_arguments()),
          deadline);
      return SingleInstance(SecondInstance{});
    }
    const int reason = errno;
    const auto now = Clock::now();
    if (reason == ECONNREFUSED) {
      // Bound but not listening: a copy of ours between the two calls, one that just ended (then
      // the name is free again), or somebody else's.
      if (!refused_since) refused_since = now;
      if (now - *refused_since >= kNotListeningLimit) {
        return SingleInstance(
            HeldByOther{held_by_other(address, "a process that does not answer")});
      }
    } else if (reason != EAGAIN) {
      return std::unexpected(errno_text(("@" + address.name).c_str()));
    } else if (now >= deadline) {  // its queue stayed full: it does not take connections
      return SingleInstance(HeldByOther{held_by_other(address, "a process that does not answer")});
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace linux_backend
