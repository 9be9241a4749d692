// A file's identity from its handle's information: the volume's serial number and the file's
// index on it.

#include "os/file_identity.h"

#include <windows.h>

#include "os/win32/handles.h"

namespace os {

std::optional<FileIdentity> file_identity(const std::filesystem::path& path) {
  // No access asked for: only the file's information is read, and nobody is kept from it. A link
  // is looked at itself, not followed.
  win32::UniqueHandle file(CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber,
                      (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace os
