/*
 * Works out where the history is kept: a fixed folder beside the executable when its file name,
 * less the last extension, ends in the portable suffix, otherwise the platform's app data folder
 * for the package identifier. resolve_data_dir tries portable_data_dir first, which rests on
 * is_portable_executable and file_name_stem.
 */
#include <algorithm>

#include "config/package.h"
#include "files/files.h"
#include "lib/app_setup.h"
#include "platform/paths.h"

namespace {

constexpr std::string_view kPortableSuffix = "-portable";
constexpr std::string_view kPortableDataFolder = "Vellorin Data";

}  // namespace

// ".." has its last dot at 1 and would shrink to ".", so it is kept whole; "app-portable.exe"
// gives "app-portable", and ".profile" stays whole because its only dot is at 0.
std::string file_name_stem(const std::string& file_name) {
  if (file_name == "..") return file_name;
  const auto dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return file_name;
  return file_name.substr(0, dot);
}

bool is_portable_executable(const std::filesystem::path& executable) {
  const std::string name = files::path_to_utf8_lossy(executable.filename());
  if (name.empty()) return false;
  return file_name_stem(name).ends_with(kPortableSuffix);
}

std::optional<std::filesystem::path> portable_data_dir(const std::filesystem::path& executable) {
  if (!is_portable_executable(executable)) return std::nullopt;
  const auto parent = executable.parent_path();
  // A bare file name with no folder gives no portable place, so the platform folder is used.
  if (parent.empty()) return std::nullopt;
  return parent / kPortableDataFolder;
}

std::expected<std::filesystem::path, std::string> resolve_data_dir(platform::Paths& paths) {
  auto executable = paths.executable_path();
  if (!executable) return std::unexpected(executable.error());
  if (auto portable = portable_data_dir(*executable)) return *portable;
  return paths.app_data_dir(config::kIdentifier);
}

bool has_hidden_flag(const std::vector<std::string>& args) {
  return std::find(args.begin(), args.end(), "--hidden") != args.end();
}
