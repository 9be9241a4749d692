#include "os/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace os {
namespace {

constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;

std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(errno, std::generic_category()));
}

// A mode given at creation is narrowed by the umask; the exact one is set afterwards.
std::expected<void, std::error_code> set_mode(const std::filesystem::path& path,
                                              const struct stat& info, mode_t mode) {
  if ((info.st_mode & 07777) == mode) return {};
  if (::chmod(path.c_str(), mode) != 0) return last_error();
  return {};
}

}  // namespace

std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& dir) {
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  if (errno != ENOENT) return last_error();
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    std::error_code error;
    std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return std::unexpected(error);
  }
  if (::mkdir(dir.c_str(), kPrivateDir) != 0) {
    if (errno != EEXIST) return last_error();
    // Made meanwhile: it must be a folder. (Something there that stat cannot follow, such as a
    // link that points nowhere, is an error, not a reason to try again.)
    if (::stat(dir.c_str(), &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) return {};
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  if (::stat(dir.c_str(), &info) != 0) return last_error();
  return set_mode(dir, info, kPrivateDir);
}

namespace {

// Opens with `flags` (O_NOFOLLOW among them) and gives the file exactly the private mode; the
// descriptor, or -1 with errno set.
int open_private(const std::filesystem::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, kPrivateFile);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) == 0 &&
      ((info.st_mode & 07777) == kPrivateFile || ::fchmod(fd, kPrivateFile) == 0))
    return fd;
  const int error = errno;
  ::close(fd);
  errno = error;
  return -1;
}

}  // namespace

std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path) {
  const int fd = open_private(path, O_WRONLY | O_CREAT);
  if (fd < 0) return last_error();
  ::close(fd);
  return {};
}

std::expected<File, std::error_code> create_new_private_file(const std::filesystem::path& path) {
  const int fd = open_private(path, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) return last_error();
  File file(::fdopen(fd, "wb"));
  if (!file) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    return std::unexpected(std::error_code(error, std::generic_category()));
  }
  return file;
}

std::expected<void, std::error_code> make_private(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return last_error();
  }
  // A link is not followed: a mode change would reach whatever it names. What another user owns
  // is not ours to change either.
  if (info.st_uid != ::geteuid()) return {};
  if (S_ISDIR(info.st_mode)) return set_mode(path, info, kPrivateDir);
  if (S_ISREG(info.st_mode)) return set_mode(path, info, kPrivateFile);
  return {};  // a link, a device or a socket is not ours to change
}

}  // namespace os
