/*
 * Starts threads with a chosen stack size through pthreads. start builds the attributes, moves the
 * body onto the heap and hands its pointer to the new thread, which frees it after running it.
 * spawn_detached then detaches the thread; run_on_thread_and_wait joins it, so the caller blocks
 * until the body ends.
 */
#include "os/thread.h"

#include <pthread.h>

#include <cstring>
#include <memory>

namespace os {
namespace {

// Destroys the attribute object on every return from start, and only when its initialization
// succeeded.
struct ThreadAttr {
  pthread_attr_t attr;
  bool ok = false;
  explicit ThreadAttr(std::size_t stack) {
    ok = pthread_attr_init(&attr) == 0;
    if (ok) pthread_attr_setstacksize(&attr, stack);
  }
  ~ThreadAttr() {
    if (ok) pthread_attr_destroy(&attr);
  }
};

void* thread_entry(void* raw) {
  // Takes ownership of the heap copy of the body, so it is freed when the thread's work ends.
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return nullptr;
}

std::expected<pthread_t, std::string> start(std::size_t stack, std::function<void()> body) {
  ThreadAttr attr(stack);
  if (!attr.ok) return std::unexpected(std::string("pthread_attr_init failed"));
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(&thread, &attr.attr, thread_entry, owned.get());
  if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
  // Released only after pthread_create succeeded; on failure `owned` still frees the body.
  owned.release();  // the thread owns it now
  return thread;
}

}  // namespace

std::expected<void, std::string> spawn_detached(std::size_t stack_size,
                                                std::function<void()> body) {
  auto thread = start(stack_size, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  pthread_detach(*thread);
  return {};
}

std::expected<void, std::string> run_on_thread_and_wait(std::size_t stack_size,
                                                        std::function<void()> body) {
  auto thread = start(stack_size, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  pthread_join(*thread, nullptr);
  return {};
}

}  // namespace os
