#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/test_app.h"
#include "state/capture_pause.h"
#include "tray/tray_menu.h"

namespace {

using fakes::EmittedEvent;

class TrayAndPause : public ::testing::Test {
 protected:
  fakes::TestApp t;

  // Every fixture test starts with a built tray; a failed build aborts the test before its body
  // runs.
  void SetUp() override { ASSERT_TRUE(build_tray(t.app)); }
  fakes::FakeCheckItem& pause_item() {
    // Copies the pointer stored in the app state while it is held, then returns the fake item it
    // points to.
    auto item = t.state().pause_item.with([](auto& stored) { return stored; });
    return *std::static_pointer_cast<fakes::FakeCheckItem>(item);
  }
  // The pause item as the user sees it: the second item of the built icon's menu.
  fakes::FakeCheckItem& shown_pause_item() {
    // Reads the item from the built icon's menu rather than from the state, so a test checks what
    // the menu displays; at(1) throws if the menu has fewer than two items.
    auto& items = std::static_pointer_cast<fakes::FakeMenu>(t.backend.tray_.icon->menu)->items;
    return dynamic_cast<fakes::FakeCheckItem&>(*items.at(1));
  }
  // The get_paused answer as JSON text, "true" or "false".
  std::string paused() { return fakes::json_of(t.invoke("get_paused").value()); }
  // What the tray does when an item is chosen or the icon clicked: the built icon's own handlers.
  void choose(std::string_view item) { t.backend.tray_.icon->on_menu(item); }
  void click(const platform::TrayEvent& event) { t.backend.tray_.icon->on_event(event); }
};

TEST_F(TrayAndPause, BuildsTheIconWithItsFourItemsAndKeepsThePauseItem) {
  const auto& icon = t.backend.tray_.icon;
  ASSERT_TRUE(icon);
  // Beyond the id and tooltip, the menu must not open on a left click, because a left click is
  // used to toggle the window.
  EXPECT_EQ(icon->id, "main");
  EXPECT_EQ(icon->tooltip, "Vellorin");
  EXPECT_FALSE(icon->menu_on_left_click);
  EXPECT_FALSE(icon->icon);  // the configuration has no default window icon here

  const auto& items = std::static_pointer_cast<fakes::FakeMenu>(icon->menu)->items;
  ASSERT_EQ(items.size(), 4u);
  // The deduced return type drops the reference, so each call returns a copy of the item; the
  // fields are only read.
  auto plain = [](const std::shared_ptr<platform::MenuItem>& item) {
    return static_cast<fakes::FakeMenuItem&>(*item);
  };
  EXPECT_EQ(plain(items[0]).id + "|" + plain(items[0]).text, "open|Open Vellorin");
  // The pause item is read from the state, so this also checks that build_tray stored the same
  // item it placed second in the menu.
  EXPECT_EQ(pause_item().id + "|" + pause_item().text, "pause|Pause capture");
  EXPECT_TRUE(pause_item().enabled);
  EXPECT_FALSE(pause_item().checked);
  EXPECT_EQ(plain(items[2]).kind, "separator");
  EXPECT_EQ(plain(items[3]).id + "|" + plain(items[3]).text, "quit|Quit Vellorin");
  EXPECT_TRUE(plain(items[0]).enabled && plain(items[3]).enabled);
  EXPECT_EQ(paused(), "false");
}

TEST(TrayBuild, UsesTheDefaultWindowIconAndFailsWithTheFacilitysError) {
  fakes::TestApp with_icon;
  // A 1×1 image whose four RGBA bytes must reach the tray icon unchanged.
  with_icon.backend.window_icon = image::RgbaImage{1, 1, {1, 2, 3, 4}};
  ASSERT_TRUE(build_tray(with_icon.app));
  ASSERT_TRUE(with_icon.backend.tray_.icon && with_icon.backend.tray_.icon->icon);
  EXPECT_EQ(with_icon.backend.tray_.icon->icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));

  // Each step the fake tray can refuse must make build_tray fail with "tray refused <step>" and
  // leave no icon behind. A fresh TestApp per step keeps the runs apart.
  for (const char* step : {"item", "check", "separator", "menu", "icon"}) {
    fakes::TestApp app;
    app.backend.tray_.fail_step = step;
    auto built = build_tray(app.app);
    ASSERT_FALSE(built) << step;
    EXPECT_EQ(built.error(), std::string("tray refused ") + step);
    EXPECT_FALSE(app.backend.tray_.icon);
  }
}

TEST_F(TrayAndPause, SetPausedMovesFlagCheckMarkAndPageTogether) {
  auto answer = t.invoke("set_paused", R"({"paused":true})");
  ASSERT_TRUE(answer);
  // The command answers null; the new state is reported through the event and get_paused.
  EXPECT_EQ(fakes::json_of(*answer), "null");
  EXPECT_TRUE(pause_item().checked);
  EXPECT_EQ(paused(), "true");

  // The same state again still sets the mark and tells the page.
  t.invoke("set_paused", R"({"paused":false})");
  t.invoke("set_paused", R"({"paused":false})");
  // The marks list holds one entry per attempt to set the check mark, so three calls give three
  // entries even though the last two repeat the same state.
  EXPECT_EQ(pause_item().marks, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(t.backend.events(), (std::vector<EmittedEvent>{{"capture://paused", "true"},
                                                           {"capture://paused", "false"},
                                                           {"capture://paused", "false"}}));
  EXPECT_EQ(paused(), "false");
}

TEST_F(TrayAndPause, ThePauseItemFlipsTheStateAndItsMenuMarkEachTimeItIsChosen) {
  // Choosing the item flips the current state rather than setting a fixed value, so two choices
  // return to unpaused with one event each.
  choose("pause");
  EXPECT_TRUE(t.state().capture_paused);
  EXPECT_TRUE(shown_pause_item().checked);
  choose("pause");
  EXPECT_FALSE(t.state().capture_paused);
  EXPECT_FALSE(shown_pause_item().checked);
  EXPECT_EQ(t.backend.events(), (std::vector<EmittedEvent>{{"capture://paused", "true"},
                                                           {"capture://paused", "false"}}));
}

TEST_F(TrayAndPause, ATrayThatRefusesTheMarkDoesNotStopThePause) {
  // Makes the fake item refuse the mark; apply_paused must still change the state and send the
  // event once.
  pause_item().failure = "tray gone";
  apply_paused(t.app, true);
  EXPECT_EQ(paused(), "true");
  EXPECT_EQ(t.backend.count("capture://paused"), 1);
}

TEST_F(TrayAndPause, OpenShowsQuitExitsAndOtherIdsDoNothing) {
  // Ids are matched exactly, so "Open", an empty id and an unknown id neither touch the window nor
  // request an exit.
  choose("Open");
  choose("");
  choose("settings");
  EXPECT_TRUE(t.backend.window.calls.empty());
  EXPECT_TRUE(t.backend.exit_requests.empty());

  choose("open");
  EXPECT_EQ(t.backend.window.calls.back(), "focus");
  EXPECT_EQ(t.backend.count("window://shown"), 1);
  choose("quit");
  EXPECT_EQ(t.backend.exit_requests, std::vector<int>{0});
}

TEST_F(TrayAndPause, OnlyALeftButtonReleaseTogglesTheWindow) {
  using E = platform::TrayEvent;
  // Presses, other buttons, double clicks and hover events must all be ignored, whatever their
  // button or state.
  const E ignored[] = {
      {E::Kind::Click, E::Button::Left, E::ButtonState::Down},
      {E::Kind::Click, E::Button::Right, E::ButtonState::Up},
      {E::Kind::Click, E::Button::Middle, E::ButtonState::Up},
      {E::Kind::DoubleClick, E::Button::Left, E::ButtonState::Up},
      {E::Kind::Enter, E::Button::Left, E::ButtonState::Up},
      {E::Kind::Move, E::Button::Left, E::ButtonState::Up},
      {E::Kind::Leave, E::Button::Left, E::ButtonState::Up},
  };
  for (const E& event : ignored) click(event);
  EXPECT_TRUE(t.backend.window.calls.empty());

  click({E::Kind::Click, E::Button::Left, E::ButtonState::Up});
  // The first left release shows and focuses the hidden window; the second, with the window now
  // shown, hides it.
  EXPECT_EQ(t.backend.window.calls.back(), "focus");
  t.backend.window.calls.clear();
  click({E::Kind::Click, E::Button::Left, E::ButtonState::Up});
  EXPECT_EQ(t.backend.window.calls, std::vector<std::string>{"hide"});
}

}  // namespace
