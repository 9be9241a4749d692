/*
 * Tests the Linux autostart entry and path facilities against folders that the XdgFolders fixture
 * keeps under root_, where the config folder is root_/config and the home folder is root_/home.
 * The autostart tests enable and disable a desktop entry and check its Exec line. They also check
 * which hand-written entries count as switched off, and the error when the entry's folder cannot
 * be made. The path tests check where the data folder goes for each state of XDG_DATA_HOME, and
 * that the executable path is the running test binary's.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backends/linux/facilities.h"
#include "xdg_folders.h"

namespace {

namespace fs = std::filesystem;
using testing_support::XdgFolders;

using Autostart = XdgFolders;
using Paths = XdgFolders;

TEST_F(Autostart, EnableWritesAnEntryThatStartsHiddenAndDisableDeletesIt) {
  const fs::path entry = root_ / "config" / "autostart" / "Vellorin.desktop";
  // The install path contains a space, so the Exec line must quote it; the expected text below
  // wraps it in double quotes before the --hidden flag.
  auto login = linux_backend::create_autostart_entry("Vellorin", "/opt/My Apps/vellorin");
  EXPECT_EQ(login->is_enabled(), false);
  // Disabling an entry that was never written is not an error: there is no file, and the call
  // still reports success.
  EXPECT_TRUE(login->disable());  // nothing to delete is fine

  ASSERT_TRUE(login->enable());
  EXPECT_EQ(login->is_enabled(), true);
  const std::string text = read(entry);
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nExec=\"/opt/My Apps/vellorin\" --hidden\n"), std::string::npos) << text;

  ASSERT_TRUE(login->disable());
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(login->is_enabled(), false);
}

TEST_F(Autostart, ExecQuotesEverySpecialCharacterOfThePath) {
  const fs::path entry = root_ / "config" / "autostart" / "Vellorin.desktop";
  // Inside quotes \ " ` $ take a backslash, % is doubled, then the value escaping doubles
  // every backslash once more.
  auto login = linux_backend::create_autostart_entry("Vellorin", "/o p/a\"b`c$d\\e%f;g'h");
  ASSERT_TRUE(login->enable());
  EXPECT_NE(read(entry).find("\nExec=\"/o p/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e%%f;g'h\" --hidden\n"),
            std::string::npos)
      << read(entry);

  auto relative = linux_backend::create_autostart_entry("Vellorin", "vellorin");
  // A relative program path is refused, so only absolute paths ever reach the Exec line.
  EXPECT_FALSE(relative->enable());
}

TEST_F(Autostart, AnEntrySwitchedOffInItsMainGroupIsNotEnabled) {
  const fs::path entry = root_ / "config" / "autostart" / "Vellorin.desktop";
  auto login = linux_backend::create_autostart_entry("Vellorin", "/usr/bin/vellorin");
  // Only keys in the [Desktop Entry] group count, and spaces around = are allowed. A Hidden=true
  // under another group, as in the last case, leaves the entry enabled.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"[Desktop Entry]\nExec=x\n", true},
      {"[Desktop Entry]\nHidden=true\n", false},
      {"[Desktop Entry]\nHidden = true\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=true\nHidden=false\n", true},
      {"[Desktop Entry]\nExec=x\n[Desktop Action other]\nHidden=true\n", true},
  };
  fs::create_directories(entry.parent_path());
  for (const auto& [text, enabled] : cases) {
    SCOPED_TRACE(text);
    // Each case overwrites the same file, so is_enabled reads the file fresh every time rather
    // than relying on what enable last wrote.
    std::ofstream(entry) << text;
    EXPECT_EQ(login->is_enabled(), enabled);
  }
  // Enabling rewrites a switched-off entry so that it starts the program again.
  ASSERT_TRUE(login->enable());
  EXPECT_EQ(login->is_enabled(), true);
}

TEST_F(Autostart, AFolderThatCannotBeMadeIsAnError) {
  // A plain file at root_/config blocks the making of config/autostart, so enable fails, and its
  // error names the folder it could not make.
  std::ofstream(root_ / "config") << "a file where the folder should be";
  auto login = linux_backend::create_autostart_entry("Vellorin", "/usr/bin/vellorin");
  auto enabled = login->enable();
  ASSERT_FALSE(enabled);
  EXPECT_NE(enabled.error().find("autostart"), std::string::npos) << enabled.error();
}

TEST_F(Paths, DataFolderFollowsXdgDataHomeOrDefaultsUnderHome) {
  auto paths = linux_backend::create_paths();
  ::setenv("XDG_DATA_HOME", "/srv/data", 1);
  // An absolute XDG_DATA_HOME is used as it is, with the given id appended.
  EXPECT_EQ(paths->app_data_dir("com.vellorin.app"), fs::path("/srv/data/com.vellorin.app"));
  ::setenv("XDG_DATA_HOME", "relative/data", 1);  // ignored, as the XDG rules say
  // A relative value falls back to the default under the home folder, the same result as an unset
  // variable below.
  EXPECT_EQ(paths->app_data_dir("com.vellorin.app"),
            root_ / "home" / ".local/share/com.vellorin.app");
  ::unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(paths->app_data_dir("com.vellorin.app"),
            root_ / "home" / ".local/share/com.vellorin.app");

  // The path is that of the running process, so its file name is this test binary's name.
  auto executable = paths->executable_path();
  ASSERT_TRUE(executable) << executable.error();
  EXPECT_TRUE(executable->is_absolute());
  EXPECT_EQ(executable->filename(), "vellorin_linux_tests");
}

}  // namespace
