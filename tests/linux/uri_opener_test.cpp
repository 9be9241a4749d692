/*
 * Checks that opening a link through the default handler passes on the link and gives the handler
 * this process's environment minus the listed variables. Setup registers a desktop entry for a
 * private scheme, makes it the scheme's default in a mimeapps.list, and points it at a shell
 * script that writes its environment and the link to a file, which the test then searches.
 */
#include "backends/linux/uri_opener.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "x_server.h"
#include "xdg_folders.h"

namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

// The default handler of a scheme of our own is a script that writes down its environment and
// the link it was given.
class UriOpener : public testing_support::XdgFolders {
 protected:
  void SetUp() override {
    XdgFolders::SetUp();
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    fs::create_directories(root_ / "data" / "applications");
    fs::create_directories(root_ / "config");
    written_ = root_ / "env";
    const fs::path handler = root_ / "handler.sh";
    // Written under another name first, so that it is whole once it is there.
    std::ofstream(handler) << "#!/bin/sh\n{ env; echo \"link=$1\"; } > \"" << written_.string()
                           << ".partial\" && mv \"" << written_.string() << ".partial\" \""
                           << written_.string() << "\"\n";
    // The desktop entry runs the script directly, so it must be executable.
    fs::permissions(handler, fs::perms::owner_all);
    std::ofstream(root_ / "data" / "applications" / "vellorin-test-handler.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << handler.string()
        << " %u\nMimeType=x-scheme-handler/vellorin-test;\n";
    std::ofstream(root_ / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/vellorin-test=vellorin-test-handler.desktop\n";
  }

  fs::path written_;
};

TEST_F(UriOpener, TheHandlerGetsTheLinkAndOurEnvironmentLessTheVariablesLeftOut) {
  ::setenv("VELLORIN_TEST_TUNING", "ours", 1);
  ::setenv("VELLORIN_TEST_KEPT", "the user's", 1);
  const std::vector<std::string> unset = {"VELLORIN_TEST_TUNING"};
  auto opened = linux_backend::open_with_default_handler("vellorin-test://a/b?c=d", unset);
  ASSERT_TRUE(opened) << opened.error();
  // The handler runs in another process, so the file is polled for; the rename makes it appear
  // only when complete.
  ASSERT_TRUE(eventually([&] { return fs::exists(written_); }));
  // The leading newline lets the search anchor on a line start even when the variable is printed
  // first.
  const std::string environment = "\n" + read(written_);
  EXPECT_NE(environment.find("\nVELLORIN_TEST_KEPT=the user's\n"), std::string::npos)
      << environment;
  // No newlines here, so the name must not appear anywhere, in any name or value.
  EXPECT_EQ(environment.find("VELLORIN_TEST_TUNING"), std::string::npos) << environment;
  // The echo runs after env, so the link line must be the last line.
  EXPECT_TRUE(environment.ends_with("\nlink=vellorin-test://a/b?c=d\n")) << environment;
}

}  // namespace
