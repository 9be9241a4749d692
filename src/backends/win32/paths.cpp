// The executable's path and the per-user roaming application-data folder.

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "backends/win32/facilities.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

// Answers platform::Paths with the executable's own path and a folder under the user's roaming
// application data.
class Win32Paths final : public platform::Paths {
 public:
  std::expected<std::filesystem::path, std::string> executable_path() override {
    return module_path();
  }

  std::expected<std::filesystem::path, std::string> app_data_dir(
      std::string_view identifier) override {
    wchar_t* folder = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &folder);
    if (FAILED(result)) {
      // The string may be set even when the call fails, so it is freed here if present.
      if (folder != nullptr) CoTaskMemFree(folder);
      return std::unexpected("cannot find the application-data folder: " +
                             os::win32::error_text(static_cast<DWORD>(result)));
    }
    std::filesystem::path path(folder);
    CoTaskMemFree(folder);
    // The identifier is widened and becomes the last path component; the folder itself is not
    // created here.
    return path / os::win32::wide(identifier);
  }
};

}  // namespace

std::expected<std::filesystem::path, std::string> module_path() {
  // The buffer grows until the whole path fits (long paths go beyond MAX_PATH).
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::unexpected(os::win32::last_error_text());
    // GetModuleFileNameW returns the full buffer size when it had to truncate, so only a length
    // below the size means the whole path fit.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    // Starting from MAX_PATH (260), the sizes tried are 260, 520, and so on up to 16640 and then
    // 33280. If 33280 is still too small, the call gives up with an error.
    if (buffer.size() >= 32768)
      return std::unexpected(os::win32::error_text(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
}

std::unique_ptr<platform::Paths> create_paths() { return std::make_unique<Win32Paths>(); }

}  // namespace win32_backend
