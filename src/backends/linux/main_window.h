#pragma once
// Window "main": a GtkWindow holding the web view. Main thread only.

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "backends/linux/webview.h"
#include "config/window_record.h"
#include "host/host_window.h"

namespace linux_backend {

class MainWindow final : public host::HostWindow {
 public:
  using Handlers = host::WindowHandlers;

  // Creates the window hidden, with its web view loading the record's page.
  static std::expected<std::unique_ptr<MainWindow>, std::string> create(
      const host::AppContext& context, InvokeSink on_invoke, Handlers handlers);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow() override;

  WebView& web_view() { return *web_view_; }
  // True while the page in the window comes from the program's own origin.
  bool shows_own_page() const { return web_view_->shows_own_page(); }

  // platform::Window
  std::expected<platform::CursorPosition, std::string> cursor_position() override;
  std::expected<std::optional<platform::Monitor>, std::string> monitor_from_point(
      double x, double y) override;
  std::expected<platform::PhysicalSize, std::string> outer_size() override;
  std::expected<bool, std::string> is_visible() override;
  std::expected<bool, std::string> is_focused() override;
  void set_position(platform::PhysicalPosition position) override;
  void center() override;
  void unminimize() override;
  void show() override;
  void hide() override;
  void set_focus() override;

  // host::HostOperations
  host::EventListeners& listeners() override { return web_view_->listeners(); }
  void start_dragging() override;
  void toggle_maximize() override;

 private:
  struct Token {};

 public:
  MainWindow(Token, std::string label, Handlers handlers, std::unique_ptr<WebView> web_view);

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_taken(gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static GdkFilterReturn on_x_event(GdkXEvent* xevent, GdkEvent*, gpointer self);
  static void on_realize(GtkWidget*, gpointer self);

  int scale() const;
  // Moves the outer top-left corner to a place in logical pixels, also while the window is hidden.
  void move_to(int x, int y);
  void page_ready();
  static gboolean on_ready_deadline(gpointer self);
  void map_unseen();
  void page_drawn();
  static gboolean on_frame_in_view(gpointer self);
  void reveal();
  static gboolean on_reveal_deadline(gpointer self);
  void remember_focus_owner();
  void give_focus_back();

  GtkWindow* window_ = nullptr;  // a toplevel: GTK owns it, we destroy it
  std::unique_ptr<WebView> web_view_;
  GdkWindow* filtered_ = nullptr;
  int xi_opcode_ = -1;
  // The keyboard focus as the X server sees it; grabs move the keyboard, not the focus. GTK's own
  // focus-out also comes for a key grab (our own shortcut) and, without a window manager, for the
  // pointer leaving a pointer-root focus or that focus moving to the window: only a focus that the
  // server takes from the window counts as a loss.
  bool has_x_focus_ = false;
  guint focus_taken_ = 0;  // a GLib source id, 0 for none
  // The window that had the focus before ours was shown, to give it back on hide.
  unsigned long previous_focus_ = 0;  // an X window id; 0 for none
  // The last button press on the page, which a drag starts from.
  struct Press {
    guint button;
    double x_root, y_root;
    guint32 time;
  };
  std::optional<Press> last_press_;
  // The first show waits until the page stands complete (a page that never tells is shown
  // after a deadline).
  bool page_ready_ = false;
  std::function<void()> held_show_;
  guint paint_deadline_ = 0;  // a GLib source id, 0 for none
  // Each show maps the window with an empty shape and gives it its whole shape once the page has
  // drawn, so the screen never shows the window before its page (nor longer than a deadline).
  bool unseen_ = false;
  guint reveal_deadline_ = 0;  // a GLib source id, 0 for none
  guint frame_in_view_ = 0;    // a GLib source id, 0 for none: the page has told of its frame
};

}  // namespace linux_backend
