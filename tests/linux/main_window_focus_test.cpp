// The real main window on a private X server without a window manager, hidden on a loss of the
// keyboard focus by the program's own window rule: the focus events that GTK also reports for the
// pointer and for key grabs are no loss, a focus that another client takes is.
#include "x_server.h"
// clang-format off
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>
// clang-format on

#include <memory>
#include <ostream>
#include <string>

#include "backends/linux/main_window.h"
#include "host/app_context.h"
#include "window/window_control.h"

namespace {

using testing_support::spin_main_loop_until;

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// What another client does once the window is shown with the focus.
enum class Other { Nothing, GrabsTheKeyboard, TakesTheFocus, TakesTheFocusDuringAGrab };

struct Case {
  Other other;
  bool stays_shown;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  static constexpr const char* kNames[] = {"does nothing", "grabs the keyboard", "takes the focus",
                                           "takes the focus during a grab"};
  return out << "another client " << kNames[static_cast<int>(c.other)];
}

class MainWindowFocus : public testing_support::WebViewTest,
                        public ::testing::WithParamInterface<Case> {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    other_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(other_);
    // No page: the window is shown once the wait for one has passed.
    context_ = host::build_app_context(host::EmbeddedAssets{});
    auto window = linux_backend::MainWindow::create(
        context_, [](host::InvokeRequest, host::InvokeOrigin) {},
        {.on_event = &handle_window_event,
         .open_url = [](std::string_view) -> std::expected<void, std::string> { return {}; }});
    ASSERT_TRUE(window) << window.error();
    window_ = std::move(*window);
  }

  void TearDown() override {
    window_.reset();
    other_.reset();
    WebViewTest::TearDown();
  }

  bool shown() { return window_->is_visible().value_or(false); }
  bool focused() { return window_->is_focused().value_or(false); }

  // Lets the window see everything the other client has done so far.
  void settle() {
    XSync(other_.get(), False);
    XSync(gdk_x11_display_get_xdisplay(gdk_display_get_default()), False);
    spin_main_loop_until([] { return !g_main_context_pending(nullptr); });
  }

  // A window of the other client, shown and given the focus.
  void focus_a_window_of_the_other_client() {
    Display* display = other_.get();
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(display, window);
    ASSERT_TRUE(spin_main_loop_until([&] {
      XWindowAttributes attributes;
      return XGetWindowAttributes(display, window, &attributes) &&
             attributes.map_state == IsViewable;
    }));
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
  }

  DisplayHandle other_;
  host::AppContext context_;
  std::unique_ptr<linux_backend::MainWindow> window_;
};

TEST_P(MainWindowFocus, OnlyAFocusThatAnotherClientTakesHidesTheWindow) {
  // The server's own focus: the window under the pointer gets the keys, and GTK reports the
  // focus leaving it when the window takes the focus for itself.
  Display* display = other_.get();
  XSetInputFocus(display, PointerRoot, RevertToPointerRoot, CurrentTime);
  XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 512,
               384);  // over the window's place
  XSync(display, False);

  window_->show();
  window_->set_focus();
  ASSERT_TRUE(spin_main_loop_until([&] { return focused(); })) << "the window shows with the focus";
  settle();
  ASSERT_TRUE(shown());

  switch (GetParam().other) {
    case Other::Nothing:
      break;
    case Other::GrabsTheKeyboard:
      ASSERT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                              GrabModeAsync, CurrentTime),
                GrabSuccess);
      settle();
      XUngrabKeyboard(display, CurrentTime);
      break;
    case Other::TakesTheFocus:
      focus_a_window_of_the_other_client();
      break;
    case Other::TakesTheFocusDuringAGrab:
      ASSERT_EQ(XGrabKeyboard(display, DefaultRootWindow(display), False, GrabModeAsync,
                              GrabModeAsync, CurrentTime),
                GrabSuccess);
      settle();
      focus_a_window_of_the_other_client();
      XUngrabKeyboard(display, CurrentTime);
      break;
  }
  if (GetParam().stays_shown) {
    settle();
    EXPECT_TRUE(shown());
    EXPECT_TRUE(spin_main_loop_until([&] { return focused(); }));
  } else {
    EXPECT_TRUE(spin_main_loop_until([&] { return !shown(); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, MainWindowFocus,
                         ::testing::Values(Case{Other::Nothing, true},
                                           Case{Other::GrabsTheKeyboard, true},
                                           Case{Other::TakesTheFocus, false},
                                           Case{Other::TakesTheFocusDuringAGrab, false}));

}  // namespace
