#pragma once
// Threads with a given stack reservation.

#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace os {

inline constexpr std::size_t kDefaultThreadStack = 2 * 1024 * 1024;

// Starts a detached thread; the error is the system's text.
std::expected<void, std::string> spawn_detached(std::size_t stack_size, std::function<void()> body);

// Runs `body` on a new thread with the given stack and waits for it to end.
std::expected<void, std::string> run_on_thread_and_wait(std::size_t stack_size,
                                                        std::function<void()> body);

}  // namespace os
