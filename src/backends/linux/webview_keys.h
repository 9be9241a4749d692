#pragma once
// Key presses that the page leaves unhandled are given back by WebKit to GTK, a moment later, so
// that GTK's own bindings may have them; WebKit then takes the next press that reaches the view
// for that one and does not send it to the page. GTK drops a press for a window that is no longer
// viewable, so when the window was hidden in between (the shortcut's Ctrl and Shift, just before
// its V hides the window), the next press after the next show never reached the page. This hands
// such a press to the view itself. Main thread only.

#include <gtk/gtk.h>

#include <deque>

namespace linux_backend {

class ReturnedKeyPresses {
 public:
  explicit ReturnedKeyPresses(GtkWidget* view);
  ReturnedKeyPresses(const ReturnedKeyPresses&) = delete;
  ReturnedKeyPresses& operator=(const ReturnedKeyPresses&) = delete;
  ~ReturnedKeyPresses();

 private:
  struct Press {
    guint32 time;
    guint16 keycode;
    bool operator==(const Press&) const = default;
  };

  static gboolean on_view_key_press(GtkWidget*, GdkEventKey* event, gpointer self);
  static gint on_any_key(GtkWidget*, GdkEventKey* event, gpointer self);

  GtkWidget* view_;  // weak: cleared when the view goes
  gulong handler_ = 0;
  guint snooper_ = 0;
  // Presses that went to the page and have not come back. A handled press never comes back, so
  // only the latest few are kept.
  std::deque<Press> at_page_;
};

}  // namespace linux_backend
