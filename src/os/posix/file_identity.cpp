#include "os/file_identity.h"

#include <sys/stat.h>

namespace os {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  struct stat info {};
  // A link put in the file's place is another file: it is not followed.
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace os
