#pragma once
// A private Xvfb for each test, so the tests run without a desktop (and without $DISPLAY).

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "backends/linux/facilities.h"
#include "private_network.h"
#include "processes.h"

namespace testing_support {

class PrivateXServer {
 public:
  // Starts Xvfb on a display number it picks itself (-displayfd).
  static std::expected<PrivateXServer, std::string> start();
  const std::string& display_name() const { return display_; }

 private:
  PrivateXServer(Process process, std::string display)
      : process_(std::move(process)), display_(std::move(display)) {}
  Process process_;
  std::string display_;
};

// Sets DISPLAY to a fresh private server, moves the test into a network namespace of its own,
// and gives a temporary folder.
class XServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::optional<PrivateXServer> server_;
  std::filesystem::path temp_;
};

// The same, with GTK opened on that server, for the tests of a real web view in a window.
class WebViewTest : public XServerTest {
 protected:
  void SetUp() override;
};

// Stands in for the main loop: posted functions run on the test's thread.
class PostQueue {
 public:
  linux_backend::PostToMain poster();
  // Runs posted functions until `done` holds or the limit passes; returns `done()`.
  bool run_until(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
};

// Repeats `check` until it holds or the limit passes.
bool eventually(const std::function<bool()>& check,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

// Runs GLib's main loop until `done` holds or the limit passes; returns `done()`.
bool spin_main_loop_until(const std::function<bool()>& done,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));

}  // namespace testing_support
