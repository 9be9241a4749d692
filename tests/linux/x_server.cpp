#include "x_server.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace testing_support {

std::expected<PrivateXServer, std::string> PrivateXServer::start() {
  // Xvfb writes the display number it chose to the descriptor given by -displayfd. Without
  // -noreset it would reset (and forget the layout a test set) whenever its last client leaves.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  const std::string fd_text = std::to_string(pipe_fds[1]);
  ::fcntl(pipe_fds[1], F_SETFD, 0);  // the child inherits it
  auto process = Process::spawn({.args = {"Xvfb", "-displayfd", fd_text, "-screen", "0",
                                          "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                 .discard_stderr = true});
  ::close(pipe_fds[1]);
  if (!process) {
    ::close(pipe_fds[0]);
    return std::unexpected(process.error());
  }
  std::string number;
  pollfd fd{pipe_fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos && ::poll(&fd, 1, 10'000) > 0) {
    char buffer[16];
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  if (number.find('\n') == std::string::npos)
    return std::unexpected(std::string("Xvfb did not start"));
  number.pop_back();
  return PrivateXServer(std::move(*process), ":" + number);
}

void XServerTest::SetUp() {
  // The server starts outside the test's network namespace: its display number is then one that
  // no other server on the machine has, and the test reaches it through its file in /tmp/.X11-unix.
  auto server = PrivateXServer::start();
  ASSERT_TRUE(server) << server.error();
  server_.emplace(std::move(*server));
  auto isolated = enter_private_network();
  ASSERT_TRUE(isolated) << isolated.error();
  ::setenv("DISPLAY", server_->display_name().c_str(), 1);
  char pattern[] = "/tmp/vellorin-linux-test-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  temp_ = pattern;
}

void WebViewTest::SetUp() {
  XServerTest::SetUp();
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);  // as the program runs it
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
}

void XServerTest::TearDown() {
  std::error_code ignored;
  if (!temp_.empty()) std::filesystem::remove_all(temp_, ignored);
  server_.reset();
}

linux_backend::PostToMain PostQueue::poster() {
  return [this](std::function<void()> job) {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
  };
}

bool PostQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      if (!changed_.wait_until(lock, deadline, [&] { return !jobs_.empty(); })) return done();
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
  }
  return true;
}

bool eventually(const std::function<bool()>& check, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!check()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool spin_main_loop_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return eventually(
      [&] {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return done();
      },
      limit);
}

}  // namespace testing_support
