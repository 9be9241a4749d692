#pragma once
// A test fixture whose XDG config folder and home are in a temporary folder of its own.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// A temporary folder standing in for the user's XDG folders.
class XdgFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellorin-xdg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  std::filesystem::path root_;
};

}  // namespace testing_support
