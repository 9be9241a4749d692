#pragma once
// A value that can be reached only while its mutex is held, inside one scope.

#include <mutex>
#include <utility>

template <class T>
class Guarded {
 public:
  template <class... Args>
  explicit Guarded(Args&&... args) : value_(std::forward<Args>(args)...) {}
  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  // Runs `f` with the value while the lock is held and gives back what `f` gives. Keep `f`
  // short, and never take another lock or call out (emit, window, reply) inside it.
  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  std::mutex mutex_;
  T value_;
};
