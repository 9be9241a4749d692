// Where the program is and where its data lives, by the XDG base-folder rules.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "backends/linux/facilities.h"

namespace linux_backend {
namespace {

// HOME is used only when it is absolute. Otherwise the password entry of the real user id is read,
// with a 16384-byte buffer when sysconf gives no size.
std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
  // A failed lookup, a missing entry and a missing or relative folder all give the same error.
  if (error != 0 || found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::unexpected(std::string("cannot find the home folder"));
  }
  return found->pw_dir;
}

class LinuxPaths final : public platform::Paths {
 public:
  std::expected<std::filesystem::path, std::string> executable_path() override {
    std::error_code error;
    // /proc/self/exe links to the running executable; the error_code overload reports failure
    // instead of throwing.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected("cannot find the program's path: " + error.message());
    return path;
  }

  std::expected<std::filesystem::path, std::string> app_data_dir(
      std::string_view identifier) override {
    auto base = xdg_base_dir("XDG_DATA_HOME", ".local/share");
    if (!base) return std::unexpected(base.error());
    // For example, with XDG_DATA_HOME unset, HOME=/home/u and identifier "app", this gives
    // /home/u/.local/share/app.
    return *base / identifier;
  }
};

}  // namespace

std::expected<std::filesystem::path, std::string> xdg_base_dir(
    const char* variable, std::string_view fallback_under_home) {
  // A relative value is invalid by the XDG rules and is ignored.
  if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') return value;
  // Only a missing or relative variable reaches here; the fallback is joined under the home
  // folder.
  auto home = home_dir();
  if (!home) return std::unexpected(home.error());
  return *home / fallback_under_home;
}

std::unique_ptr<platform::Paths> create_paths() { return std::make_unique<LinuxPaths>(); }

}  // namespace linux_backend
