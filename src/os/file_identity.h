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

// The identity of the file that `path` names now (through a link); nothing when no file is there
// or the system cannot tell.
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);

}  // namespace os
