#pragma once
// File descriptors owned by RAII, and a self-pipe to wake a polling thread.

#include <expected>
#include <string>

namespace linux_backend {

// Owns a file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = other.release();
    }
    return *this;
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset();

 private:
  int fd_ = -1;
};

// A self-pipe that wakes a thread waiting in poll().
class Wakeup {
 public:
  static std::expected<Wakeup, std::string> create();
  int read_fd() const { return read_.get(); }
  void signal() const;  // safe from any thread
  void drain() const;

 private:
  Fd read_;
  Fd write_;
};

// The text of errno, as "what: reason".
std::string errno_text(const char* what);

}  // namespace linux_backend
