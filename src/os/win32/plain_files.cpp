// Windows has no FIFOs or devices among the files of a folder; links and junctions are reparse
// points, which are looked at themselves and never followed.

#include "os/plain_files.h"

#include <windows.h>
#include <io.h>

#include <cerrno>
#include <optional>

#include "os/private_files.h"

namespace os {
namespace {

std::unexpected<PathRefused> refused(std::string unfit) {
  return std::unexpected(PathRefused{std::move(unfit), {}});
}

// What is there when it is not a plain file; nothing when it is or nothing is there.
std::optional<std::string> unfit_file(const std::filesystem::file_status& status) {
  if (std::filesystem::is_symlink(status)) return "a symbolic link";
  if (std::filesystem::is_directory(status)) return "a folder";
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
    return "no plain file";
  return std::nullopt;
}

}  // namespace

std::expected<FileIdentity, PathRefused> claim_private_file(const std::filesystem::path& path) {
  std::error_code error;
  if (auto unfit = unfit_file(std::filesystem::symlink_status(path, error))) return refused(*unfit);
  if (auto made = create_private_file(path); !made) {
    if (made.error() == std::errc::too_many_symbolic_link_levels) return refused("a symbolic link");
    return std::unexpected(PathRefused{{}, made.error()});
  }
  auto identity = file_identity(path);
  if (!identity)
    return std::unexpected(
        PathRefused{{}, std::error_code(static_cast<int>(GetLastError()), std::system_category())});
  return *identity;
}

std::expected<void, PathRefused> check_plain_file_if_present(const std::filesystem::path& path) {
  std::error_code error;
  if (auto unfit = unfit_file(std::filesystem::symlink_status(path, error))) return refused(*unfit);
  return {};
}

std::expected<void, PathRefused> check_own_folder(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (error) return std::unexpected(PathRefused{{}, error});
  if (std::filesystem::is_symlink(status)) return refused("a symbolic link");
  if (!std::filesystem::is_directory(status))  // the system's to report on use
    return std::unexpected(PathRefused{{}, std::make_error_code(std::errc::not_a_directory)});
  return {};
}

std::filesystem::path with_folder_resolved(const std::filesystem::path& path) { return path; }

std::expected<void, std::error_code> sync_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace os
