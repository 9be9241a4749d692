/*
 * Checks the show-window shortcut. register_global_shortcut registers Control+Shift+V, or prints
 * the refusal on one stderr line. handle_global_shortcut toggles the window on a press and ignores
 * a release. handle_second_instance shows and focuses the window whatever arguments the second
 * start passes.
 */
#include <gtest/gtest.h>

#include "fakes/fake_platform.h"
#include "host/app.h"
#include "shortcut/show_window_shortcut.h"
#include "window/window_control.h"

namespace {

class Shortcut : public ::testing::Test {
 protected:
  fakes::FakeBackend backend;
  host::App app{backend};
};

TEST_F(Shortcut, RegistersControlShiftV) {
  register_global_shortcut(app);
  ASSERT_EQ(backend.shortcuts.registered.size(), 1u);
  const platform::Shortcut& keys = backend.shortcuts.registered[0];
  EXPECT_TRUE(keys.control && keys.shift);
  EXPECT_FALSE(keys.alt || keys.super);
  EXPECT_EQ(keys.key, 'V');
}

TEST_F(Shortcut, ARefusedRegistrationIsOneLineOnStandardError) {
  backend.shortcuts.failure = "HotKey already registered";
  testing::internal::CaptureStderr();
  register_global_shortcut(app);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vellorin: could not register shortcut: HotKey already registered\n");
}

TEST_F(Shortcut, APressTogglesTheWindowAndAReleaseDoesNothing) {
  handle_global_shortcut(app, kShowShortcut, platform::ShortcutState::Released);
  EXPECT_TRUE(backend.window.calls.empty());

  handle_global_shortcut(app, kShowShortcut, platform::ShortcutState::Pressed);
  EXPECT_EQ(backend.window.calls.back(), "focus");
  EXPECT_EQ(backend.count("window://shown"), 1);

  backend.window.calls.clear();
  // The first press left the window shown and focused, so a second press hides it.
  handle_global_shortcut(app, kShowShortcut, platform::ShortcutState::Pressed);
  EXPECT_EQ(backend.window.calls, std::vector<std::string>{"hide"});
}

TEST_F(Shortcut, ASecondStartShowsTheWindowEvenWhenItAsksToStayHidden) {
  backend.window.visible = true;
  backend.window.focused = true;
  handle_second_instance(app, {"vellorin", "--hidden"}, "/home/user");
  EXPECT_EQ(backend.window.calls.back(), "focus");
  EXPECT_EQ(backend.count("window://shown"), 1);
}

}  // namespace
