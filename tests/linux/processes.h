#pragma once
// Child processes for the tests: started with posix_spawn, always stopped by their id.

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct SpawnOptions {
  std::vector<std::string> args = {};                    // args[0] is looked up in PATH
  std::optional<std::string> stdin_data = std::nullopt;  // written, then stdin is closed
  bool capture_stdout = false;
  std::optional<std::string> working_dir = std::nullopt;
  bool discard_stderr = false;
};

class Process {
 public:
  static std::expected<Process, std::string> spawn(const SpawnOptions& options);
  Process(Process&& other) noexcept;
  Process& operator=(Process&&) = delete;
  ~Process();  // stops the process if it still runs

  pid_t pid() const { return pid_; }
  // Waits up to `limit` for the exit; nullopt when it is still running.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // Reads stdout until it closes or `limit` passes.
  std::string read_stdout(std::chrono::milliseconds limit);
  void stop();

 private:
  Process() = default;
  pid_t pid_ = -1;
  int stdout_fd_ = -1;
  std::optional<int> exit_code_;
};

// Runs a command to its end (stopped after `limit`) and gives its standard output.
struct Ran {
  std::optional<int> exit_code;  // nullopt: it had to be stopped
  std::string out;
};
Ran run(const SpawnOptions& options, std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testing_support
