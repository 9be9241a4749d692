// A real web view in a window on a private X server, pressed with the right button: its context
// menus keep what text editing needs and nothing that reloads the page or opens a dialog.
#include "backends/linux/webview_context_menu.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "x_server.h"

// Last: the X headers' macros (None, Bool) clash with the test framework's names.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using testing_support::spin_main_loop_until;

// A text field at (10, 10) and a paragraph of plain text below it, on a plain page.
constexpr const char* kPage =
    "<body style='margin:0'><input style='position:absolute;left:10px;top:10px;width:200px;"
    "height:30px' value='some text'><p style='position:absolute;left:10px;top:100px'>Plain"
    "</p></body>";

using Actions = std::vector<WebKitContextMenuAction>;

Actions actions_of(WebKitContextMenu* menu) {
  Actions actions;
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next)
    actions.push_back(
        webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(at->data)));
  return actions;
}

class WebViewContextMenu : public testing_support::WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    view_ = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window_), view_);
    // The menu as the engine makes it, then the program's filter, then the menu as it would show.
    g_signal_connect(view_, "context-menu", G_CALLBACK(&WebViewContextMenu::on_asked), this);
    linux_backend::filter_context_menus(WEBKIT_WEB_VIEW(view_));
    g_signal_connect(view_, "context-menu", G_CALLBACK(&WebViewContextMenu::on_shown), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebViewContextMenu::on_load_changed), this);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), kPage, "about:blank");
    gtk_widget_show_all(window_);
    ASSERT_TRUE(spin_main_loop_until(
        [&] { return loaded_ && gdk_window_is_viewable(gtk_widget_get_window(view_)); }));
  }

  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    WebViewTest::TearDown();
  }

  // A press and release of the right button at (x, y) of the view, as the X server sends them.
  void right_click(int x, int y) {
    int left = 0, top = 0;
    gdk_window_get_origin(gtk_widget_get_window(view_), &left, &top);
    Display* display = gdk_x11_display_get_xdisplay(gtk_widget_get_display(view_));
    XTestFakeMotionEvent(display, -1, left + x, top + y, 0);
    XTestFakeButtonEvent(display, 3, True, 0);
    XTestFakeButtonEvent(display, 3, False, 0);
    XFlush(display);
  }

  static gboolean on_asked(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer self) {
    static_cast<WebViewContextMenu*>(self)->asked_.push_back(actions_of(menu));
    return FALSE;
  }
  static gboolean on_shown(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                           gpointer self) {
    static_cast<WebViewContextMenu*>(self)->shown_.push_back(actions_of(menu));
    return TRUE;  // no real menu pops up
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewContextMenu*>(self)->loaded_ = true;
  }

  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  bool loaded_ = false;
  std::vector<Actions> asked_;
  std::vector<Actions> shown_;
};

bool has(const Actions& actions, WebKitContextMenuAction action) {
  return std::ranges::find(actions, action) != actions.end();
}

TEST_F(WebViewContextMenu, ATextFieldKeepsItsEditingItemsAndThePageShowsNoMenu) {
  // On the page itself the engine offers Back, Forward, Reload and the like: no menu at all.
  right_click(300, 250);
  ASSERT_TRUE(spin_main_loop_until([&] { return asked_.size() == 1; }));
  EXPECT_TRUE(has(asked_[0], WEBKIT_CONTEXT_MENU_ACTION_RELOAD));
  EXPECT_TRUE(shown_.empty());

  // In the text field: cut, copy, paste and select all, and nothing else but separators between
  // them.
  right_click(50, 25);
  ASSERT_TRUE(spin_main_loop_until([&] { return shown_.size() == 1; }));
  const Actions& shown = shown_[0];
  for (auto action : {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                      WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL})
    EXPECT_TRUE(has(shown, action)) << action;
  ASSERT_EQ(asked_.size(), 2u);
  EXPECT_GT(asked_[1].size(), shown.size());  // the engine offered more
  ASSERT_FALSE(shown.empty());
  EXPECT_NE(shown.front(), WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
  EXPECT_NE(shown.back(), WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto action = shown[i];
    const bool editing = action == WEBKIT_CONTEXT_MENU_ACTION_CUT ||
                         action == WEBKIT_CONTEXT_MENU_ACTION_COPY ||
                         action == WEBKIT_CONTEXT_MENU_ACTION_PASTE ||
                         action == WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL;
    // A separator (no action of its own) never next to another one.
    EXPECT_TRUE(editing || (action == WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION &&
                            shown[i + 1] != WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION))
        << i << ": " << action;
  }
}

}  // namespace
