/*
 * Puts the calling process into a new network namespace, first with a plain unshare, and when that
 * is refused with EPERM, by unsharing a user namespace as well and mapping the current uid and gid
 * to themselves.
 */
#include "private_network.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace testing_support {
namespace {

// close() flushes before fail() is read, so a write that the kernel rejects is reported, not only
// a file that would not open.
bool write_file(const char* path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  file.close();
  return !file.fail();
}

}  // namespace

std::expected<void, std::string> enter_private_network() {
  if (::unshare(CLONE_NEWNET) == 0) return {};
  if (errno != EPERM) return std::unexpected(std::string("unshare: ") + std::strerror(errno));
  // Read before the second unshare: inside the new user namespace, until a map is written, they
  // read as the overflow id.
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
    return std::unexpected(std::string("unshare (user and network): ") + std::strerror(errno));
  }
  const std::string uid_map = std::to_string(uid) + " " + std::to_string(uid) + " 1";
  const std::string gid_map = std::to_string(gid) + " " + std::to_string(gid) + " 1";
  // setgroups must be denied before gid_map may be written by an unprivileged process, so this
  // order is required.
  if (!write_file("/proc/self/setgroups", "deny") || !write_file("/proc/self/uid_map", uid_map) ||
      !write_file("/proc/self/gid_map", gid_map)) {
    return std::unexpected(std::string("cannot map this user into the new user namespace"));
  }
  return {};
}

}  // namespace testing_support
