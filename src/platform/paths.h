/*
 * Declares the platform's path queries as an abstract interface; each query gives a path or, on
 * failure, an error message string instead of throwing.
 */
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

class Paths {
 public:
  virtual ~Paths() = default;
  virtual std::expected<std::filesystem::path, std::string> executable_path() = 0;
  // The per-user application-data folder of `identifier`.
  virtual std::expected<std::filesystem::path, std::string> app_data_dir(
      std::string_view identifier) = 0;
};

}  // namespace platform
