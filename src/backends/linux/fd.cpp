#include "backends/linux/fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace linux_backend {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::expected<Wakeup, std::string> Wakeup::create() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return std::unexpected(errno_text("pipe"));
  Wakeup wakeup;
  wakeup.read_ = Fd(fds[0]);
  wakeup.write_ = Fd(fds[1]);
  return wakeup;
}

void Wakeup::signal() const {
  const char byte = 1;
  // A full pipe already wakes the reader; nothing else can go wrong that a retry would fix.
  [[maybe_unused]] ssize_t written = ::write(write_.get(), &byte, 1);
}

void Wakeup::drain() const {
  char buffer[64];
  while (::read(read_.get(), buffer, sizeof buffer) > 0) {
  }
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace linux_backend
