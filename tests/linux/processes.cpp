/*
 * Starts child processes with posix_spawnp, with stdin either fed once from a pipe and then closed
 * or taken from /dev/null, and stdout either kept as a pipe that the Process owns or sent to
 * /dev/null. wait_exit polls waitpid and caches the exit code. stop tries SIGTERM, then SIGKILL,
 * and stop runs from the destructor. run combines spawn, read_stdout and wait_exit into one call.
 */
#include "processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace testing_support {
namespace {

using Clock = std::chrono::steady_clock;

// poll waits forever on a negative timeout, so a deadline that has passed gives 0 and the poll
// returns at once.
int ms_left(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

std::expected<Process, std::string> Process::spawn(const SpawnOptions& options) {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's pipe ends out of the child; dup2 onto 0 or 1 in the file actions
  // gives a descriptor without that flag.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
    return std::unexpected(std::string("pipe: ") + std::strerror(errno));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.stdin_data) {
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  } else {
    // Without data the child reads end of input at once instead of sharing the test's stdin.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.capture_stdout) {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (options.discard_stderr)
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (options.working_dir)
    posix_spawn_file_actions_addchdir_np(&actions, options.working_dir->c_str());

  std::vector<char*> argv;
  for (const auto& arg : options.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  Process process;
  // posix_spawnp returns its error number instead of setting errno, hence strerror(error) below.
  const int error = ::posix_spawnp(&process.pid_, argv[0], &actions, nullptr, argv.data(), environ);
  // Closing the child's ends here lets the child see end of input once in[1] is closed, and lets
  // read_stdout see end of output when the child exits.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (error != 0) {
    ::close(in[1]);
    ::close(out[0]);
    // The failed Process is destroyed on return; -1 keeps its destructor from signalling or
    // waiting.
    process.pid_ = -1;
    return std::unexpected(options.args[0] + ": " + std::strerror(error));
  }
  if (options.stdin_data) {
    const std::string& data = *options.stdin_data;
    std::size_t written = 0;
    while (written < data.size()) {
      const ssize_t n = ::write(in[1], data.data() + written, data.size() - written);
      // A failed or zero-length write ends the feeding; stdin is still closed below.
      if (n <= 0) break;
      written += static_cast<std::size_t>(n);
    }
  }
  ::close(in[1]);
  process.stdout_fd_ = out[0];
  return process;
}

// The moved-from object gets -1 in both fields, so its destructor neither stops the child nor
// closes the pipe.
Process::Process(Process&& other) noexcept
    : pid_(other.pid_), stdout_fd_(other.stdout_fd_), exit_code_(other.exit_code_) {
  other.pid_ = -1;
  other.stdout_fd_ = -1;
}

Process::~Process() {
  stop();
  if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::optional<int> Process::wait_exit(std::chrono::milliseconds limit) {
  if (exit_code_ || pid_ < 0) return exit_code_;
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // Follows the shell convention: a child ended by SIGTERM (15) reports 143.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    // A waitpid error, such as a pid that is no longer a child, gives nullopt just as a timeout
    // does.
    if (done < 0 || Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::string Process::read_stdout(std::chrono::milliseconds limit) {
  std::string text;
  const auto deadline = Clock::now() + limit;
  while (stdout_fd_ >= 0) {
    pollfd fd{stdout_fd_, POLLIN, 0};
    // Zero means the limit passed, and a negative value means a poll error; a read of 0 below
    // means end of output.
    if (::poll(&fd, 1, ms_left(deadline)) <= 0) break;
    char buffer[65536];
    const ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

void Process::stop() {
  // The zero-length wait first reaps a child that has already exited, without sending a signal.
  if (pid_ < 0 || exit_code_) return;
  if (!wait_exit(std::chrono::milliseconds(0))) {
    ::kill(pid_, SIGTERM);
    if (!wait_exit(std::chrono::seconds(5))) {
      ::kill(pid_, SIGKILL);
      wait_exit(std::chrono::seconds(5));
    }
  }
}

// Forces stdout capture; after the read, the exit gets 2 more seconds, and a child still running
// is stopped by the Process destructor.
Ran run(const SpawnOptions& options, std::chrono::milliseconds limit) {
  SpawnOptions captured = options;
  captured.capture_stdout = true;
  auto process = Process::spawn(captured);
  // When the spawn fails, its error text is given as the output.
  if (!process) return {std::nullopt, process.error()};
  Ran ran;
  ran.out = process->read_stdout(limit);
  ran.exit_code = process->wait_exit(std::chrono::seconds(2));
  return ran;
}

}  // namespace testing_support
