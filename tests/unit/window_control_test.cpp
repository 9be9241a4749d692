/*
 * Tests main-window placement and the show, hide and toggle entry points against a fake backend
 * that records each window call as a string and each emitted event. place_on_work_area is checked
 * on its own as a pure function. The fixture wires a FakeBackend into a host::App and gives the
 * fake a pointer position and a monitor, so showing places the window under the pointer. Table
 * tests that need a different fake setup build their own backend and app for each case, so
 * recorded calls never mix between cases.
 */
#include "window/window_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_platform.h"
#include "host/app.h"

namespace {

using platform::Monitor;
using platform::PhysicalPosition;
using platform::PhysicalSize;
using platform::Rect;
using Calls = std::vector<std::string>;

// Expected calls for a window placed at a computed spot; the string passed in is the fake's record
// of the move, for example "move 550,208".
Calls shown_in_place(std::string move) { return {std::move(move), "unminimize", "show", "focus"}; }
// Expected calls when placement falls back to the platform's own centring.
const Calls kShownCentred = {"center", "unminimize", "show", "focus"};

Monitor monitor_with_work_area(Rect work_area) {
  Monitor monitor;
  monitor.work_area = work_area;
  return monitor;
}

TEST(PlaceOnWorkArea, CentresWithTwoFifthsAboveAndTruncatesTowardZero) {
  struct Case {
    Rect work_area;
    PhysicalSize outer;
    PhysicalPosition expected;
  };
  // Each expected position is work origin plus half the width gap and two fifths of the height
  // gap, e.g. (1040-520)*2/5 = 208 and (984-520)*2/5 = 185.6, which becomes 185.
  const Case cases[] = {
      {{{0, 0}, {1920, 1040}}, {820, 520}, {550, 208}},
      {{{-1280, 0}, {1280, 984}}, {820, 520}, {-1050, 185}},
      {{{0, 0}, {1001, 1000}}, {820, 520}, {90, 192}},
      // Larger than the work area: negative differences truncate toward zero, nothing is clamped.
      {{{0, 0}, {799, 499}}, {820, 520}, {-10, -8}},
      {{{100, 50}, {820, 520}}, {820, 520}, {100, 50}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window::place_on_work_area(c.work_area, c.outer), c.expected)
        << "work area " << c.work_area.size.width << "x" << c.work_area.size.height;
  }
}

class WindowControl : public ::testing::Test {
 protected:
  fakes::FakeBackend backend;
  // Declared after backend, so the backend exists before App takes it by reference.
  host::App app{backend};
  fakes::FakeWindow& window = backend.window;

  void SetUp() override {
    window.cursor = platform::CursorPosition{300, 400};
    // A 1920x1040 work area with an 820x520 window gives the "move 550,208" the tests expect.
    window.monitor = std::optional<Monitor>(monitor_with_work_area({{0, 0}, {1920, 1040}}));
  }
  int shown_events() const { return backend.count("window://shown"); }
};

TEST_F(WindowControl, ShowPlacesUnderThePointerThenShowsFocusesAndTellsThePage) {
  show_main_window(app);
  EXPECT_EQ(window.calls, shown_in_place("move 550,208"));
  ASSERT_EQ(window.monitor_queries.size(), 1u);
  // The monitor is looked up at the pointer position, passed as doubles.
  EXPECT_EQ(window.monitor_queries[0], std::make_pair(300.0, 400.0));
  EXPECT_EQ(backend.events(), (std::vector<fakes::EmittedEvent>{{"window://shown", "null"}}));
}

TEST_F(WindowControl, AWindowThatTheMoveGaveAnotherSizeIsPlacedAgainForIt) {
  // Onto a monitor of 1.5 times the scale: 820 x 520 becomes 1230 x 780.
  window.size_after_move = platform::PhysicalSize{1230, 780};
  show_main_window(app);
  // The second move recentres the larger size: (1920-1230)/2 = 345 and (1040-780)*2/5 = 104.
  EXPECT_EQ(window.calls, (std::vector<std::string>{"move 550,208", "move 345,104", "unminimize",
                                                    "show", "focus"}));
}

TEST_F(WindowControl, ShowFallsBackToCentringWhenPlacementCannotBeHad) {
  struct Case {
    const char* name;
    void (*script)(fakes::FakeWindow&);
  };
  const Case cases[] = {
      {"pointer query fails",
       [](fakes::FakeWindow& w) { w.cursor = std::unexpected(std::string("no pointer")); }},
      {"monitor query fails",
       [](fakes::FakeWindow& w) { w.monitor = std::unexpected(std::string("no screen")); }},
      {"pointer on no monitor", [](fakes::FakeWindow& w) { w.monitor = std::optional<Monitor>(); }},
      {"size query fails",
       [](fakes::FakeWindow& w) { w.size = std::unexpected(std::string("no size")); }},
  };
  for (const Case& c : cases) {
    // A fresh backend per case keeps recorded calls and events from the earlier cases out of the
    // comparison.
    fakes::FakeBackend fresh;
    host::App fresh_app(fresh);
    fresh.window.monitor = std::optional<Monitor>(monitor_with_work_area({{0, 0}, {1920, 1040}}));
    c.script(fresh.window);
    show_main_window(fresh_app);
    EXPECT_EQ(fresh.window.calls, kShownCentred) << c.name;
    EXPECT_EQ(fresh.count("window://shown"), 1) << c.name;
  }
}

TEST_F(WindowControl, ToggleHidesOnlyAWindowThatIsVisibleAndFocused) {
  struct Case {
    std::expected<bool, std::string> visible;
    std::expected<bool, std::string> focused;
    bool hides;
  };
  // A failed visibility or focus query counts as not hiding, so the toggle shows the window
  // instead.
  const std::unexpected<std::string> failed(std::string("query failed"));
  const Case cases[] = {
      {true, true, true},   {true, false, false},  {false, false, false},
      {false, true, false}, {failed, true, false}, {true, failed, false},
  };
  for (const Case& c : cases) {
    fakes::FakeBackend fresh;
    host::App fresh_app(fresh);
    fresh.window.monitor = std::optional<Monitor>(monitor_with_work_area({{0, 0}, {1920, 1040}}));
    fresh.window.visible = c.visible;
    fresh.window.focused = c.focused;
    toggle_main_window(fresh_app);
    if (c.hides) {
      EXPECT_EQ(fresh.window.calls, Calls{"hide"});
      EXPECT_EQ(fresh.count("window://shown"), 0);
    } else {
      EXPECT_EQ(fresh.window.calls, shown_in_place("move 550,208"));
      EXPECT_EQ(fresh.count("window://shown"), 1);
    }
  }
}

TEST_F(WindowControl, ShowingAShownWindowPlacesAndAnnouncesItAgain) {
  show_main_window(app);
  show_main_window(app);
  // Two full sequences of four calls each; the second show is not skipped.
  EXPECT_EQ(window.calls.size(), 8u);
  EXPECT_EQ(shown_events(), 2);
}

TEST_F(WindowControl, HideHidesWithoutAnEvent) {
  window.visible = true;
  hide_main_window(app);
  hide_main_window(app);  // already hidden: still just a request
  EXPECT_EQ(window.calls, (Calls{"hide", "hide"}));
  EXPECT_TRUE(backend.events().empty());
}

TEST_F(WindowControl, WithoutWindowMainNothingHappens) {
  backend.has_main_window = false;
  show_main_window(app);
  hide_main_window(app);
  toggle_main_window(app);
  EXPECT_TRUE(window.calls.empty());
  EXPECT_TRUE(backend.events().empty());
}

TEST_F(WindowControl, CloseRequestIsCancelledAndHidesAndFocusLossHides) {
  bool prevented = false;
  // The callback stands in for cancelling the close; the test checks it was called.
  platform::WindowEvent close{platform::WindowEvent::Kind::CloseRequested, false,
                              [&] { prevented = true; }};
  handle_window_event(window, close);
  EXPECT_TRUE(prevented);
  EXPECT_EQ(window.calls, Calls{"hide"});

  window.calls.clear();
  // Gaining focus and unrelated events must leave the window alone; only losing focus hides it.
  handle_window_event(window, {platform::WindowEvent::Kind::FocusChanged, true, nullptr});
  handle_window_event(window, {platform::WindowEvent::Kind::Other, false, nullptr});
  EXPECT_TRUE(window.calls.empty());
  handle_window_event(window, {platform::WindowEvent::Kind::FocusChanged, false, nullptr});
  EXPECT_EQ(window.calls, Calls{"hide"});
  EXPECT_TRUE(backend.events().empty());
}

}  // namespace
