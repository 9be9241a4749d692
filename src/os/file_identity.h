#pragma once
// Which file a path names at this moment, so that a file removed or replaced under the program
// (another file renamed over it, or the name deleted while the program keeps it open) is noticed.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace os {

struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of what `path` names now, a link itself rather than what it points to; nothing
// when nothing is there or the system cannot tell.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace os
