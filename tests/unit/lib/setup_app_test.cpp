// The set-up hook's failing steps: each ends the hook with its error, keeps what earlier steps
// made, and stops before the steps that follow (the watcher thread, which the succeeding road
// starts, is left to the end-to-end tests).
#include <gtest/gtest.h>

#include <fstream>

#include "fakes/fake_platform.h"
#include "host/app.h"
#include "lib/app_setup.h"
#include "state/app_state.h"
#include "unit/store_temp_db.h"

namespace {

class SetupFailures : public ::testing::Test {
 protected:
  SetupFailures() { backend.paths_.data_dir = dir.path() / "data"; }

  std::expected<void, std::string> setup() { return setup_app(app, {"vellorin"}); }
  std::filesystem::path data() const { return dir.path() / "data"; }

  TempDir dir;
  fakes::FakeBackend backend;
  host::App app{backend};
};

TEST_F(SetupFailures, NoExecutablePathStopsBeforeAnyFolderIsMade) {
  backend.paths_.executable = std::unexpected(std::string("no /proc/self/exe"));
  EXPECT_EQ(setup().error(), "no /proc/self/exe");
  EXPECT_FALSE(std::filesystem::exists(data()));
}

TEST_F(SetupFailures, AFileNamedImagesStopsBeforeTheDatabase) {
  std::filesystem::create_directories(data());
  { std::ofstream(data() / "images") << "x"; }
  EXPECT_FALSE(setup());
  EXPECT_FALSE(std::filesystem::exists(data() / "vellorin.db"));
  EXPECT_EQ(app.states().try_get<AppState>(), nullptr);
}

TEST_F(SetupFailures, ADatabaseThatCannotBeOpenedKeepsTheFoldersAndRegistersNothing) {
  std::filesystem::create_directories(data() / "vellorin.db");  // a folder where the file goes
  auto result = setup();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("vellorin.db"), std::string::npos) << result.error();
  EXPECT_TRUE(std::filesystem::is_directory(data() / "images"));
  EXPECT_EQ(app.states().try_get<AppState>(), nullptr);
  EXPECT_TRUE(backend.tray_.steps.empty());
}

TEST_F(SetupFailures, ATrayThatCannotBeBuiltFailsAfterTheStateAndBeforeTheShortcut) {
  backend.tray_.fail_step = "icon";
  EXPECT_FALSE(setup());
  ASSERT_NE(app.states().try_get<AppState>(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(data() / "vellorin.db"));
  EXPECT_TRUE(backend.shortcuts.registered.empty());
  EXPECT_TRUE(backend.window.calls.empty());  // no first show
}

}  // namespace
