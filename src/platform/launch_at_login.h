#pragma once
#include <expected>
#include <string>

namespace platform {

// The per-user start-at-login entry, which starts the program with "--hidden".
class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual std::expected<bool, std::string> is_enabled() = 0;
  virtual std::expected<void, std::string> enable() = 0;
  virtual std::expected<void, std::string> disable() = 0;
};

}  // namespace platform
