// A real web view in a window on a private X server: a key press that the page leaves unhandled
// and that WebKit gives back after the window was hidden must not cost the page the first press
// after the next show.
#include "backends/linux/webview_keys.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "backends/linux/gobject.h"
#include "x_server.h"

namespace {

using linux_backend::GObjectPtr;
using testing_support::spin_main_loop_until;

// The keys whose keydown reached the page, as it reports them.
constexpr const char* kPage =
    "<body><script>document.addEventListener('keydown', (e) => "
    "window.webkit.messageHandlers.keys.postMessage(e.key));</script></body>";

class WebViewKeys : public testing_support::WebViewTest {
 protected:
  void SetUp() override {
    WebViewTest::SetUp();
    manager_.reset(webkit_user_content_manager_new());
    ASSERT_TRUE(
        webkit_user_content_manager_register_script_message_handler(manager_.get(), "keys"));
    g_signal_connect(manager_.get(), "script-message-received::keys",
                     G_CALLBACK(&WebViewKeys::on_key_message), this);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 300, 200);
    view_ = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", manager_.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_), view_);
    returned_.emplace(view_);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&WebViewKeys::on_load_changed), this);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), kPage, "about:blank");
    show();
    ASSERT_TRUE(spin_main_loop_until([&] { return loaded_; }));
  }

  void TearDown() override {
    returned_.reset();
    if (window_) gtk_widget_destroy(window_);
    WebViewTest::TearDown();
  }

  void show() {
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(view_);
    ASSERT_TRUE(spin_main_loop_until(
        [&] { return gdk_window_is_viewable(gtk_widget_get_window(window_)); }));
  }

  // Lets the web process answer everything sent to it so far: its replies come in order.
  void settle() {
    bool answered = false;
    webkit_web_view_evaluate_javascript(
        WEBKIT_WEB_VIEW(view_), "0", -1, nullptr, nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer flag) { *static_cast<bool*>(flag) = true; },
        &answered);
    ASSERT_TRUE(spin_main_loop_until([&] { return answered; }));
  }

  // A key press as GDK hands it to GTK, for the window with the keyboard focus.
  void press(guint keyval) {
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval,
                                                  &keys, &count));
    GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window_)));
    event->key.time = ++time_;
    event->key.keyval = keyval;
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
    event->key.is_modifier = keyval == GDK_KEY_Shift_L;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    g_free(keys);
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  bool page_got(const std::string& key) const {
    return std::ranges::find(keys_, key) != keys_.end();
  }

  static void on_key_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                             gpointer self) {
    linux_backend::GCharPtr text(
        jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
    static_cast<WebViewKeys*>(self)->keys_.emplace_back(text ? text.get() : "");
  }
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    if (event == WEBKIT_LOAD_FINISHED) static_cast<WebViewKeys*>(self)->loaded_ = true;
  }

  GObjectPtr<WebKitUserContentManager> manager_;
  GtkWidget* window_ = nullptr;
  GtkWidget* view_ = nullptr;
  std::optional<linux_backend::ReturnedKeyPresses> returned_;
  std::vector<std::string> keys_;
  guint32 time_ = 1000;
  bool loaded_ = false;
};

TEST_F(WebViewKeys, APressGivenBackAfterTheWindowWasHiddenDoesNotSwallowTheNextOne) {
  // The shortcut's Shift, then its V hides the window before the page has answered.
  press(GDK_KEY_Shift_L);
  gtk_widget_hide(window_);
  ASSERT_TRUE(spin_main_loop_until([&] { return page_got("Shift"); }));
  settle();

  show();
  press(GDK_KEY_Return);
  EXPECT_TRUE(spin_main_loop_until([&] { return page_got("Enter"); }));
}

TEST_F(WebViewKeys, APressThatComesForTheHiddenWindowStaysAwayFromThePage) {
  // Typed just as the window hid: it was never at the page, and the page does not get it now.
  gtk_widget_hide(window_);
  press(GDK_KEY_Return);
  settle();
  EXPECT_FALSE(page_got("Enter"));

  show();
  press(GDK_KEY_a);
  EXPECT_TRUE(spin_main_loop_until([&] { return page_got("a"); }));
}

}  // namespace
