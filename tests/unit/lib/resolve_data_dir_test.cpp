/*
 * Checks how the data folder is chosen. An executable whose file-name stem ends in "-portable"
 * (case-sensitive, with or without an extension) and that has a parent folder keeps its data in a
 * folder beside it. Otherwise the per-user folder for the app identifier is used. ScriptedPaths
 * returns preset results so resolve_data_dir can be driven down each branch, and an error from
 * either lookup comes back unchanged. The last test pins the --hidden flag to an exact,
 * case-sensitive argument anywhere in the list.
 */
#include <gtest/gtest.h>

#include "lib/app_setup.h"
#include "platform/paths.h"

namespace {

TEST(DataDir, PortableExecutablesKeepTheirDataBesideThemselves) {
  struct Case {
    const char* executable;
    const char* data_dir;  // nullptr: the per-user folder
  } cases[] = {
      {"/opt/v/Vellorin-portable.exe", "/opt/v/Vellorin Data"},
      {"/opt/v/Vellorin-portable", "/opt/v/Vellorin Data"},
      {"/opt/v/a.b-portable.exe", "/opt/v/Vellorin Data"},
      {"/opt/v/-portable.exe", "/opt/v/Vellorin Data"},
      {"/opt/v/-portable", "/opt/v/Vellorin Data"},
      {"/opt/v/Vellorin-Portable.exe", nullptr},
      {"/opt/v/Vellorin-portable.exe.bak", nullptr},
      {"/opt/v/.hidden-portable", "/opt/v/Vellorin Data"},
      {"/opt/v/portable", nullptr},
      {"/opt/v/vellorin", nullptr},
      {"/opt/v/..", nullptr},
      {"/opt/v/", nullptr},
      {"Vellorin-portable", nullptr},  // no parent folder
  };
  // A case with a data_dir expects exactly that folder, and a null one expects an empty result.
  // For example, "/opt/v/a.b-portable.exe" has stem "a.b-portable", which ends in "-portable", so
  // its data goes in "/opt/v". "/opt/v/Vellorin-portable.exe.bak" has stem
  // "Vellorin-portable.exe", which does not end that way.
  for (const auto& c : cases) {
    auto dir = portable_data_dir(c.executable);
    if (c.data_dir)
      EXPECT_EQ(dir, std::filesystem::path(c.data_dir)) << c.executable;
    else
      EXPECT_FALSE(dir) << c.executable;
  }
}

// Only the last extension is dropped, and a leading dot is part of the stem; that is why
// ".hidden-portable" still counts as portable.
TEST(DataDir, StemRule) {
  EXPECT_EQ(file_name_stem("Vellorin-portable.exe"), "Vellorin-portable");
  EXPECT_EQ(file_name_stem("a.b-portable.exe"), "a.b-portable");
  EXPECT_EQ(file_name_stem("Vellorin-portable.exe.bak"), "Vellorin-portable.exe");
  EXPECT_EQ(file_name_stem(".hidden"), ".hidden");
  EXPECT_EQ(file_name_stem(".."), "..");
  EXPECT_EQ(file_name_stem("plain"), "plain");
}

// Returns the preset executable and per-user results, which a test may replace with errors, and
// records the identifier that app_data_dir was asked for.
class ScriptedPaths : public platform::Paths {
 public:
  std::expected<std::filesystem::path, std::string> executable_path() override {
    return executable;
  }
  std::expected<std::filesystem::path, std::string> app_data_dir(
      std::string_view identifier) override {
    asked_for = std::string(identifier);
    return per_user;
  }
  std::expected<std::filesystem::path, std::string> executable =
      std::filesystem::path("/usr/bin/vellorin");
  std::expected<std::filesystem::path, std::string> per_user =
      std::filesystem::path("/home/u/.local/share/x");
  std::string asked_for;
};

TEST(DataDir, OtherwiseThePerUserFolderOfTheIdentifier) {
  ScriptedPaths paths;
  EXPECT_EQ(resolve_data_dir(paths), std::filesystem::path("/home/u/.local/share/x"));
  EXPECT_EQ(paths.asked_for, "com.vellorin.app");

  paths.executable = std::filesystem::path("/media/stick/Vellorin-portable");
  EXPECT_EQ(resolve_data_dir(paths), std::filesystem::path("/media/stick/Vellorin Data"));

  // The executable lookup's error is returned as is, and the per-user folder is not used in its
  // place.
  paths.executable = std::unexpected(std::string("no /proc"));
  EXPECT_EQ(resolve_data_dir(paths).error(), "no /proc");
  paths.executable = std::filesystem::path("/usr/bin/vellorin");
  paths.per_user = std::unexpected(std::string("HOME is not set"));
  EXPECT_EQ(resolve_data_dir(paths).error(), "HOME is not set");
}

TEST(HiddenFlag, OnlyTheExactArgumentAnywhere) {
  EXPECT_TRUE(has_hidden_flag({"vellorin", "--hidden"}));
  EXPECT_TRUE(has_hidden_flag({"vellorin", "x", "--hidden", "y"}));
  EXPECT_FALSE(has_hidden_flag({"vellorin"}));
  EXPECT_FALSE(has_hidden_flag({"vellorin", "--HIDDEN", "--hidden=1", "-hidden", "--hidden "}));
}

}  // namespace
