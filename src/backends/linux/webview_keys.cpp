#include "backends/linux/webview_keys.h"

#include <algorithm>

namespace linux_backend {
namespace {

// The page answers a press within a few milliseconds; far fewer presses are in flight.
constexpr std::size_t kPressesKept = 16;

}  // namespace

ReturnedKeyPresses::ReturnedKeyPresses(GtkWidget* view) : view_(view) {
  g_object_add_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
  // Before WebKit's own handler, which runs last.
  handler_ = g_signal_connect(view_, "key-press-event",
                              G_CALLBACK(&ReturnedKeyPresses::on_view_key_press), this);
  // The only hook that sees a press before GTK drops it for a hidden window.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  snooper_ = gtk_key_snooper_install(&ReturnedKeyPresses::on_any_key, this);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

ReturnedKeyPresses::~ReturnedKeyPresses() {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_key_snooper_remove(snooper_);
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!view_) return;
  g_signal_handler_disconnect(view_, handler_);
  g_object_remove_weak_pointer(G_OBJECT(view_), reinterpret_cast<gpointer*>(&view_));
}

gboolean ReturnedKeyPresses::on_view_key_press(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
  auto& presses = static_cast<ReturnedKeyPresses*>(self_ptr)->at_page_;
  const Press press{event->time, event->hardware_keycode};
  if (auto given_back = std::ranges::find(presses, press); given_back != presses.end()) {
    presses.erase(given_back);
  } else {
    presses.push_back(press);
    if (presses.size() > kPressesKept) presses.pop_front();
  }
  return FALSE;
}

gint ReturnedKeyPresses::on_any_key(GtkWidget*, GdkEventKey* event, gpointer self_ptr) {
  auto* self = static_cast<ReturnedKeyPresses*>(self_ptr);
  // GTK's own test for dropping it.
  if (!self->view_ || event->type != GDK_KEY_PRESS ||
      (event->window && gdk_window_is_viewable(event->window)))
    return FALSE;
  // A press that the server queued for the window before it was hidden never was at the page: it
  // stays dropped.
  const Press press{event->time, event->hardware_keycode};
  if (std::ranges::find(self->at_page_, press) == self->at_page_.end()) return FALSE;
  gboolean handled = FALSE;
  g_signal_emit_by_name(self->view_, "key-press-event", event, &handled);
  return TRUE;
}

}  // namespace linux_backend
