#include "os/thread.h"

#include <windows.h>

#include <memory>

#include "os/win32/handles.h"
#include "os/win32/system_error.h"

namespace os {
namespace {

DWORD WINAPI thread_entry(LPVOID raw) {
  std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(raw));
  (*body)();
  return 0;
}

// The stack size is a reservation, not a commit: pages are committed as the stack grows.
std::expected<win32::UniqueHandle, std::string> start(std::size_t stack,
                                                      std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  HANDLE thread = CreateThread(nullptr, stack, thread_entry, owned.get(),
                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (thread == nullptr) return std::unexpected(win32::last_error_text());
  owned.release();  // the thread owns it now
  return win32::UniqueHandle(thread);
}

}  // namespace

std::expected<void, std::string> spawn_detached(std::size_t stack_size,
                                                std::function<void()> body) {
  // The handle is closed at once; the thread runs on by itself.
  auto thread = start(stack_size, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  return {};
}

std::expected<void, std::string> run_on_thread_and_wait(std::size_t stack_size,
                                                        std::function<void()> body) {
  auto thread = start(stack_size, std::move(body));
  if (!thread) return std::unexpected(thread.error());
  if (WaitForSingleObject(thread->get(), INFINITE) == WAIT_FAILED)
    return std::unexpected(win32::last_error_text());
  return {};
}

}  // namespace os
