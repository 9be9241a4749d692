#include "backends/linux/main_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <utility>

namespace linux_backend {
namespace {

// A page that never tells it is ready does not keep the window away for longer.
constexpr guint kReadyDeadlineMs = 3000;
// Nor does a page that never tells it has drawn keep the window off the screen.
constexpr guint kDrawnDeadlineMs = 500;

platform::Rect physical_rect(const GdkRectangle& logical, int scale) {
  return platform::Rect{
      .position = {logical.x * scale, logical.y * scale},
      .size = {static_cast<std::uint32_t>(std::max(0, logical.width * scale)),
               static_cast<std::uint32_t>(std::max(0, logical.height * scale))},
  };
}

// Gives the X window its whole shape, or an empty one that shows nothing of it.
void set_x_shape(GdkWindow* window, bool whole) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = gdk_x11_display_get_xdisplay(gdk_window_get_display(window));
  const Window xid = gdk_x11_window_get_xid(window);
  if (whole) {
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, None, ShapeSet);
  } else {
    XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, nullptr, 0, ShapeSet, YXBanded);
  }
}

// Makes the X window's background a picture of `widget` (its toplevel) as the toolkit draws it
// now, so that what the X server uncovers of the window shows the page before the toolkit draws.
void set_x_background_picture(GtkWidget* widget, GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  GdkDisplay* display = gdk_window_get_display(window);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  const Window xid = gdk_x11_window_get_xid(window);
  const int s = std::max(1, gdk_window_get_scale_factor(window));
  const int width = gdk_window_get_width(window) * s;
  const int height = gdk_window_get_height(window) * s;
  GdkVisual* visual = gdk_window_get_visual(window);
  if (width <= 0 || height <= 0 || !visual) return;
  gdk_x11_display_error_trap_push(display);
  const Pixmap pixmap =
      XCreatePixmap(xdisplay, xid, static_cast<unsigned>(width), static_cast<unsigned>(height),
                    static_cast<unsigned>(gdk_visual_get_depth(visual)));
  cairo_surface_t* surface = cairo_xlib_surface_create(
      xdisplay, pixmap, gdk_x11_visual_get_xvisual(visual), width, height);
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    cairo_surface_set_device_scale(surface, s, s);
    cairo_t* cr = cairo_create(surface);
    gtk_widget_draw(widget, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  // The server keeps the pixmap for as long as it is the background.
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
    XSetWindowBackgroundPixmap(xdisplay, xid, pixmap);
  cairo_surface_destroy(surface);
  XFreePixmap(xdisplay, pixmap);
  // A failed pixmap only leaves the window flat until it is drawn.
  gdk_x11_display_error_trap_pop_ignored(display);
}

// Gives the X window no background again, the toolkit's own choice: the screen keeps what it
// showed until the window is drawn.
void clear_x_background(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  XSetWindowBackgroundPixmap(gdk_x11_display_get_xdisplay(gdk_window_get_display(window)),
                             gdk_x11_window_get_xid(window), None);
}

}  // namespace

MainWindow::MainWindow(Token, std::string label, Handlers handlers,
                       std::unique_ptr<WebView> web_view)
    : HostWindow(std::move(label), std::move(handlers)), web_view_(std::move(web_view)) {}

MainWindow::~MainWindow() {
  if (paint_deadline_) g_source_remove(paint_deadline_);
  if (reveal_deadline_) g_source_remove(reveal_deadline_);
  if (frame_in_view_) g_source_remove(frame_in_view_);
  if (focus_taken_) g_source_remove(focus_taken_);
  if (filtered_) gdk_window_remove_filter(nullptr, &MainWindow::on_x_event, this);
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(web_view_->widget(), this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
}

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(
    const host::AppContext& context, InvokeSink on_invoke, Handlers handlers) {
  auto web_view = WebView::create(context, std::move(on_invoke));
  if (!web_view) return std::unexpected(web_view.error());
  const config::WindowRecord& record = context.main_window;
  auto self = std::make_unique<MainWindow>(Token{}, std::string(record.label), std::move(handlers),
                                           std::move(*web_view));

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return std::unexpected("cannot create window " + std::string(self->label()));
  self->window_ = GTK_WINDOW(widget);
  GtkWindow* window = self->window_;

  const std::string title(record.title);
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_default_size(window, static_cast<int>(record.width),
                              static_cast<int>(record.height));
  GdkGeometry hints{};
  hints.min_width = static_cast<int>(record.min_width);
  hints.min_height = static_cast<int>(record.min_height);
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window, record.decorations);
  gtk_window_set_keep_above(window, record.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, record.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, record.skip_taskbar);
  gtk_window_set_resizable(window, record.resizable);
  gtk_window_set_deletable(window, record.closable);
  gtk_window_set_accept_focus(window, record.focusable);
  gtk_window_set_focus_on_map(window, record.focus);
  if (record.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);

  gtk_container_add(GTK_CONTAINER(window), self->web_view_->widget());
  gtk_widget_show(self->web_view_->widget());

  g_signal_connect(window, "delete-event", G_CALLBACK(&MainWindow::on_delete), self.get());
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&MainWindow::on_focus_in), self.get());
  g_signal_connect(window, "realize", G_CALLBACK(&MainWindow::on_realize), self.get());
  g_signal_connect(self->web_view_->widget(), "button-press-event",
                   G_CALLBACK(&MainWindow::on_button_press), self.get());
  gtk_widget_realize(widget);
  if (!gtk_widget_get_realized(widget))
    return std::unexpected("cannot realize window " + std::string(self->label()));

  self->web_view_->set_on_ready([window = self.get()] { window->page_ready(); });
  self->web_view_->set_on_drawn([window = self.get()] { window->page_drawn(); });
  self->web_view_->load(record.url);
  return self;
}

int MainWindow::scale() const {
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

void MainWindow::on_realize(GtkWidget* widget, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (!gdk_window || self->filtered_ == gdk_window) return;
  // A filter for the whole display: GDK hands focus events to no window's own filters.
  if (!self->filtered_ && GDK_IS_X11_WINDOW(gdk_window)) {
    int event_base = 0, error_base = 0;
    if (!XQueryExtension(GDK_WINDOW_XDISPLAY(gdk_window), "XInputExtension", &self->xi_opcode_,
                         &event_base, &error_base))
      self->xi_opcode_ = -1;
    gdk_window_add_filter(nullptr, &MainWindow::on_x_event, self);
  }
  self->filtered_ = gdk_window;
}

GdkFilterReturn MainWindow::on_x_event(GdkXEvent* raw, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (!self->filtered_) return GDK_FILTER_CONTINUE;
  const ::Window ours = gdk_x11_window_get_xid(self->filtered_);
  XEvent* event = static_cast<XEvent*>(raw);
  ::Window window = 0;
  int detail = 0, mode = 0;
  bool focus_in = false;
  if (event->type == FocusIn || event->type == FocusOut) {
    window = event->xfocus.window;
    detail = event->xfocus.detail;
    mode = event->xfocus.mode;
    focus_in = event->type == FocusIn;
  } else if (event->type == GenericEvent && event->xcookie.extension == self->xi_opcode_ &&
             event->xcookie.data &&
             (event->xcookie.evtype == XI_FocusIn || event->xcookie.evtype == XI_FocusOut)) {
    // GDK takes focus changes from the input extension when the server has it.
    const auto* focus = static_cast<const XIFocusInEvent*>(event->xcookie.data);
    window = focus->event;
    detail = focus->detail;
    mode = focus->mode;
    focus_in = event->xcookie.evtype == XI_FocusIn;
  } else {
    return GDK_FILTER_CONTINUE;
  }
  if (window != ours) return GDK_FILTER_CONTINUE;
  // NotifyPointer, NotifyPointerRoot and NotifyInferior tell of the pointer or of a child window,
  // not of the focus coming to or leaving the window.
  const bool moves = detail == NotifyAncestor || detail == NotifyVirtual ||
                     detail == NotifyNonlinear || detail == NotifyNonlinearVirtual;
  if (!moves || mode == NotifyGrab || mode == NotifyUngrab) return GDK_FILTER_CONTINUE;
  const bool had_focus = std::exchange(self->has_x_focus_, focus_in);
  // Told from the main loop once GDK is done with the event: a filter must not hide the window.
  if (had_focus && !focus_in && !self->focus_taken_)
    self->focus_taken_ = g_idle_add(&MainWindow::on_focus_taken, self);
  return GDK_FILTER_CONTINUE;
}

gboolean MainWindow::on_focus_taken(gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->focus_taken_ = 0;
  // Given back meanwhile, or gone with the window's own hide.
  if (self->has_x_focus_ || !gtk_widget_get_visible(GTK_WIDGET(self->window_)))
    return G_SOURCE_REMOVE;
  platform::WindowEvent event{
      .kind = platform::WindowEvent::Kind::FocusChanged, .focused = false, .prevent_close = {}};
  self->tell(event);
  return G_SOURCE_REMOVE;
}

gboolean MainWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  bool prevented = false;
  platform::WindowEvent event{.kind = platform::WindowEvent::Kind::CloseRequested,
                              .focused = false,
                              .prevent_close = [&prevented] { prevented = true; }};
  self->tell(event);
  // The window lives for the whole run; a close that nobody cancelled only hides it.
  if (!prevented) self->hide();
  return TRUE;
}

gboolean MainWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  platform::WindowEvent event{
      .kind = platform::WindowEvent::Kind::FocusChanged, .focused = true, .prevent_close = {}};
  self->tell(event);
  return FALSE;
}

gboolean MainWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  if (event->type == GDK_BUTTON_PRESS)
    self->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;
}

std::expected<platform::CursorPosition, std::string> MainWindow::cursor_position() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::unexpected(std::string("no pointer device"));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  const int s = scale();
  return platform::CursorPosition{static_cast<double>(x) * s, static_cast<double>(y) * s};
}

std::expected<std::optional<platform::Monitor>, std::string> MainWindow::monitor_from_point(
    double x, double y) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!display) return std::unexpected(std::string("no display"));
  const int s = scale();
  const int lx = static_cast<int>(std::floor(x / s));
  const int ly = static_cast<int>(std::floor(y / s));
  for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle geometry, workarea;
    gdk_monitor_get_geometry(monitor, &geometry);
    if (lx < geometry.x || ly < geometry.y || lx >= geometry.x + geometry.width ||
        ly >= geometry.y + geometry.height)
      continue;
    gdk_monitor_get_workarea(monitor, &workarea);
    const int monitor_scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const platform::Rect bounds = physical_rect(geometry, monitor_scale);
    platform::Monitor result{
        .name = std::nullopt,
        .size = bounds.size,
        .position = bounds.position,
        .work_area = physical_rect(workarea, monitor_scale),
        .scale_factor = static_cast<double>(monitor_scale),
    };
    if (const char* model = gdk_monitor_get_model(monitor)) result.name = std::string(model);
    return result;
  }
  return std::optional<platform::Monitor>();
}

std::expected<platform::PhysicalSize, std::string> MainWindow::outer_size() {
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  const int s = scale();
  return platform::PhysicalSize{static_cast<std::uint32_t>(std::max(0, width * s)),
                                static_cast<std::uint32_t>(std::max(0, height * s))};
}

std::expected<bool, std::string> MainWindow::is_visible() {
  return static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window_)));
}

std::expected<bool, std::string> MainWindow::is_focused() {
  return has_x_focus_ && gtk_widget_get_visible(GTK_WIDGET(window_));
}

void MainWindow::page_ready() {
  if (page_ready_) return;
  page_ready_ = true;
  if (paint_deadline_) {
    g_source_remove(paint_deadline_);
    paint_deadline_ = 0;
  }
  if (auto show = std::exchange(held_show_, nullptr)) show();
}

gboolean MainWindow::on_ready_deadline(gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->paint_deadline_ = 0;
  self->page_ready();
  return G_SOURCE_REMOVE;
}

void MainWindow::map_unseen() {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (gtk_widget_get_visible(widget)) return;
  // Shaped to nothing on the X server alone: the toolkit clips its drawing to a shape it knows of,
  // and the view asks the engine for its frame only when it is drawn.
  set_x_shape(gtk_widget_get_window(widget), false);
  unseen_ = true;
  gtk_widget_show(widget);
  // Nothing of the window is exposed while it shows nothing, so the view is drawn on request.
  gtk_widget_queue_draw(web_view_->widget());
  if (!reveal_deadline_)
    reveal_deadline_ = g_timeout_add(kDrawnDeadlineMs, &MainWindow::on_reveal_deadline, this);
}

// The engine hands the view the page's frame before the page's report of it comes, so the frame
// is in the view by then. Revealed from the loop, not from within the engine's signal.
void MainWindow::page_drawn() {
  if (!unseen_ || frame_in_view_) return;
  frame_in_view_ =
      g_idle_add_full(G_PRIORITY_HIGH_IDLE, &MainWindow::on_frame_in_view, this, nullptr);
}

gboolean MainWindow::on_frame_in_view(gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->frame_in_view_ = 0;
  self->reveal();
  return G_SOURCE_REMOVE;
}

void MainWindow::reveal() {
  if (reveal_deadline_) {
    g_source_remove(reveal_deadline_);
    reveal_deadline_ = 0;
  }
  if (frame_in_view_) {
    g_source_remove(frame_in_view_);
    frame_in_view_ = 0;
  }
  if (!std::exchange(unseen_, false)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // What the whole shape uncovers is painted by the X server with the window's background at
  // once; the toolkit draws only at the expose that follows, and under a window manager only once
  // the manager has given its frame the new shape too, so the window is shown flat until then
  // unless its background is a picture of its page.
  if (gtk_widget_get_visible(GTK_WIDGET(window_)))
    set_x_background_picture(GTK_WIDGET(window_), gdk_window);
  set_x_shape(gdk_window, true);
  if (gdk_window) gdk_display_flush(gdk_window_get_display(gdk_window));
}

gboolean MainWindow::on_reveal_deadline(gpointer self_ptr) {
  auto* self = static_cast<MainWindow*>(self_ptr);
  self->reveal_deadline_ = 0;
  self->reveal();
  return G_SOURCE_REMOVE;
}

void MainWindow::move_to(int x, int y) {
  gtk_window_move(window_, x, y);
  // A hidden window is moved by the toolkit only at its next map, and then only when the place
  // differs from the one the toolkit itself last asked for: a move of the user's (a drag, or the
  // window manager's) is none of its requests, so a window dragged away would come back where it
  // was dragged to. The X window is moved now, and the window manager maps it where it stands.
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(widget);
  if (gdk_window && !gtk_widget_get_mapped(widget)) gdk_window_move(gdk_window, x, y);
}

void MainWindow::set_position(platform::PhysicalPosition position) {
  const int s = scale();
  move_to(position.x / s, position.y / s);
}

void MainWindow::center() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* monitor = nullptr;
  if (display && gdk_window) monitor = gdk_display_get_monitor_at_window(display, gdk_window);
  if (!monitor && display) monitor = gdk_display_get_primary_monitor(display);
  if (!monitor && display && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (!monitor) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  move_to(area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void MainWindow::unminimize() { gtk_window_deiconify(window_); }

void MainWindow::show() {
  remember_focus_owner();
  if (!page_ready_) {
    // Shown once the page stands complete, so that the first frame follows at once instead
    // of a blank window while the page's process starts and loads it.
    held_show_ = [this] {
      map_unseen();
      set_focus();
    };
    if (!paint_deadline_)
      paint_deadline_ = g_timeout_add(kReadyDeadlineMs, &MainWindow::on_ready_deadline, this);
    return;
  }
  map_unseen();
}

void MainWindow::hide() {
  held_show_ = nullptr;
  give_focus_back();
  gtk_widget_hide(GTK_WIDGET(window_));
  reveal();
  // The picture would show a stale page at the next show's first expose.
  clear_x_background(gtk_widget_get_window(GTK_WIDGET(window_)));
}

void MainWindow::set_focus() {
  if (held_show_) return;  // the held show takes the focus when it happens
  remember_focus_owner();
  guint32 time = gtk_get_current_event_time();
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  // A stale time makes the window manager refuse the focus; the server's own clock is never stale.
  if (time == GDK_CURRENT_TIME && gdk_window && GDK_IS_X11_WINDOW(gdk_window))
    time = gdk_x11_get_server_time(gdk_window);
  gtk_window_present_with_time(window_, time);
}

void MainWindow::remember_focus_owner() {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(gdk_x11_display_get_xdisplay(display), &focus, &revert);
  if (focus == None || focus == PointerRoot) return;
  // Our own window (or its focus child) is not where the focus should go back to.
  GdkWindow* owner = gdk_x11_window_lookup_for_display(display, focus);
  if (owner && owner == gtk_widget_get_window(GTK_WIDGET(window_))) return;
  if (owner && gdk_window_get_toplevel(owner) == gtk_widget_get_window(GTK_WIDGET(window_))) return;
  previous_focus_ = focus;
}

void MainWindow::give_focus_back() {
  // Only when we still hold it: a click into another window has already put the focus there.
  if (!has_x_focus_ || previous_focus_ == 0) return;
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  if (!display || !GDK_IS_X11_DISPLAY(display)) return;
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  gdk_x11_display_error_trap_push(display);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(xdisplay, previous_focus_, &attributes) &&
      attributes.map_state == IsViewable)
    XSetInputFocus(xdisplay, previous_focus_, RevertToParent, CurrentTime);
  XFlush(xdisplay);
  gdk_x11_display_error_trap_pop_ignored(display);
}

void MainWindow::start_dragging() {
  // The request comes from the page a moment after the press. When the button is up again by
  // then, a move would stick to the pointer until the next click.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (!pointer || !gdk_window) return;
  GdkModifierType buttons{};
  gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &buttons);
  if (!(buttons & GDK_BUTTON1_MASK)) return;

  if (last_press_) {
    gtk_window_begin_move_drag(window_, static_cast<gint>(last_press_->button),
                               static_cast<gint>(last_press_->x_root),
                               static_cast<gint>(last_press_->y_root), last_press_->time);
    return;
  }
  auto cursor = cursor_position();
  if (!cursor) return;
  const int s = scale();
  gtk_window_begin_move_drag(window_, 1, static_cast<gint>(cursor->x / s),
                             static_cast<gint>(cursor->y / s), gtk_get_current_event_time());
}

void MainWindow::toggle_maximize() {
  if (gtk_window_is_maximized(window_))
    gtk_window_unmaximize(window_);
  else
    gtk_window_maximize(window_);
}

}  // namespace linux_backend
