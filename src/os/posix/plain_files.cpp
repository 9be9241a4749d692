#include "os/plain_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace os {
namespace {

constexpr mode_t kPrivateFile = 0600;

std::unexpected<PathRefused> system_error(int error) {
  return std::unexpected(PathRefused{{}, std::error_code(error, std::generic_category())});
}

std::unexpected<PathRefused> refused(std::string unfit) {
  return std::unexpected(PathRefused{std::move(unfit), {}});
}

// What is there when it is not a plain file of the user's own; nothing when it is.
std::optional<std::string> unfit_file(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return "a symbolic link";
  if (S_ISDIR(info.st_mode)) return "a folder";
  if (S_ISFIFO(info.st_mode)) return "a FIFO";
  if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) return "a device";
  if (S_ISSOCK(info.st_mode)) return "a socket";
  if (!S_ISREG(info.st_mode)) return "no plain file";
  if (info.st_uid != ::geteuid()) return "a file of another user";
  return std::nullopt;
}

FileIdentity identity_of(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

std::expected<FileIdentity, PathRefused> claim_private_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    // Refused before anything opens it: opening a FIFO or a device can block or act.
    if (auto unfit = unfit_file(info)) return refused(std::move(*unfit));
  } else if (errno != ENOENT) {
    return system_error(errno);
  }
  // What was checked above can be swapped meanwhile: the open neither follows a link nor waits
  // for a FIFO's other end, and what it opened is checked again.
  const int fd =
      ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
             kPrivateFile);
  if (fd < 0) {
    if (errno == ELOOP) return refused("a symbolic link");
    return system_error(errno);
  }
  std::expected<FileIdentity, PathRefused> result;
  if (::fstat(fd, &info) != 0) {
    result = system_error(errno);
  } else if (auto unfit = unfit_file(info)) {
    result = refused(std::move(*unfit));
  } else if ((info.st_mode & 07777) != kPrivateFile && ::fchmod(fd, kPrivateFile) != 0) {
    result = system_error(errno);
  } else {
    result = identity_of(info);
  }
  ::close(fd);
  return result;
}

std::expected<void, PathRefused> check_plain_file_if_present(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return system_error(errno);
  }
  if (auto unfit = unfit_file(info)) return refused(std::move(*unfit));
  return {};
}

std::expected<void, PathRefused> check_own_folder(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return system_error(errno);
  if (S_ISLNK(info.st_mode)) return refused("a symbolic link");
  if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR);  // the system's to report on use
  if (info.st_uid != ::geteuid()) return refused("a folder of another user");
  return {};
}

std::filesystem::path with_folder_resolved(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path folder =
      std::filesystem::canonical(path.has_parent_path() ? path.parent_path() : ".", error);
  if (error) return path;
  return folder / path.filename();
}

std::expected<void, std::error_code> sync_to_disk(std::FILE* file) {
  if (std::fflush(file) != 0 || ::fsync(::fileno(file)) != 0)
    return std::unexpected(std::error_code(errno, std::generic_category()));
  return {};
}

}  // namespace os
