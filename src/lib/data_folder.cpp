// Step 2 of the set-up hook: the data folder and its "images" folder, for the user alone.

#include <array>
#include <cstdio>
#include <optional>
#include <system_error>

#include "files/files.h"
#include "lib/app_setup.h"
#include "os/plain_files.h"
#include "os/private_files.h"

namespace {

// The database and the journal files that SQLite keeps beside it.
constexpr std::array<const char*, 4> kDatabaseFiles = {"vellorin.db", "vellorin.db-wal",
                                                       "vellorin.db-shm", "vellorin.db-journal"};

// An image is written under "<name>.partial" and renamed when complete; a file of that name is
// what a write cut off by the end of the process left.
void remove_partial_image_files(const std::filesystem::path& images_dir) {
  std::error_code error;
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(images_dir, error))
    if (entry.path().extension() == ".partial") leftovers.push_back(entry.path());
  for (const auto& path : leftovers)
    std::filesystem::remove(path, error);  // one that stays does no harm
}

}  // namespace

std::expected<std::filesystem::path, std::string> prepare_data_folder(
    const std::filesystem::path& data_dir) {
  std::filesystem::path images_dir = data_dir / "images";
  // The images are kept in the folder itself, never wherever a link there points (one that
  // points nowhere included), nor in a folder of another user.
  auto not_own = [&images_dir](const os::PathRefused& why) {
    return std::unexpected("not a folder of the user's own but " + why.unfit + ": " +
                           files::path_to_utf8_lossy(images_dir));
  };
  if (auto link = os::check_own_folder(images_dir);
      !link && link.error().unfit == "a symbolic link")
    return not_own(link.error());
  for (const auto& dir : {data_dir, images_dir}) {
    if (auto made = os::create_private_dir(dir); !made)
      return std::unexpected(made.error().message() + ": " + files::path_to_utf8_lossy(dir));
  }
  if (auto own = os::check_own_folder(images_dir); !own && !own.error().unfit.empty())
    return not_own(own.error());
  remove_partial_image_files(images_dir);

  // What an earlier run (or an older version) left is tightened too. A file system without
  // modes cannot be, and that does not stop the program: one line tells of it.
  std::optional<std::string> refused;
  auto tighten = [&refused](const std::filesystem::path& path) {
    if (auto done = os::make_private(path); !done && !refused)
      refused = done.error().message() + ": " + files::path_to_utf8_lossy(path);
  };
  tighten(data_dir);
  tighten(images_dir);
  for (const char* name : kDatabaseFiles) tighten(data_dir / name);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(images_dir, error))
    tighten(entry.path());
  if (refused)
    std::fprintf(stderr, "vellorin: could not make the data folder private: %s\n",
                 refused->c_str());
  // The database file is made private (and checked) by the store as it opens it.
  return images_dir;
}
