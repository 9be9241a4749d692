/*
 * Puts the program's icon and menu into an X11 system tray through GtkStatusIcon. Items and
 * separators are made first as handles that keep their widgets referenced and tag each real item
 * with its id; create_menu appends them to a GTK menu; build_icon then makes the icon from the
 * description's RGBA image, connects its pointer and keyboard signals and each tagged item's
 * activate signal, and shows it. Button presses and releases become TrayEvents passed to
 * desc_.on_event, a qualifying release pops up the menu, and item choices pass the item's id to
 * desc_.on_menu. Every handler receives this tray's address, so the tray must stay alive while its
 * icon exists.
 */
#include "backends/linux/status_icon.h"

#include <optional>
#include <string>

// GtkStatusIcon is the X11 system-tray icon that GTK 3 offers; it is deprecated in favour of
// desktop-specific services, which a plain X11 session does not have.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace linux_backend {
namespace {

// Key under which each item widget holds a g_strdup copy of its id; build_icon connects activate
// only on widgets carrying it, so separators, which never get one, report nothing.
constexpr const char* kItemIdKey = "vellorin-item-id";
// Set on a check item while the program itself sets its mark.
constexpr const char* kMarkFromCodeKey = "vellorin-mark-from-code";

// A menu widget kept alive by its handle (GTK menus and items start floating).
class WidgetRef {
 public:
  // g_object_ref_sink turns a new widget's floating reference into one owned here, so the widget
  // lives until this handle goes even if no container ever takes it; a null widget stays null and
  // is never unreferenced.
  explicit WidgetRef(GtkWidget* widget) : widget_(widget) {
    if (widget_) g_object_ref_sink(widget_);
  }
  // Copying is removed so that the sunk reference is dropped only once, by the destructor.
  WidgetRef(const WidgetRef&) = delete;
  WidgetRef& operator=(const WidgetRef&) = delete;
  ~WidgetRef() {
    if (widget_) g_object_unref(widget_);
  }
  GtkWidget* get() const { return widget_; }

 private:
  GtkWidget* widget_;
};

// Handle for plain items and separators; create_menu recognises it through widget_of, so only
// handles made by this tray can go into its menus.
class ItemHandle : public platform::MenuItem {
 public:
  explicit ItemHandle(GtkWidget* widget) : widget_(widget) {}
  GtkWidget* widget() const { return widget_.get(); }

 private:
  WidgetRef widget_;
};

class CheckItemHandle final : public platform::CheckMenuItem {
 public:
  explicit CheckItemHandle(GtkWidget* widget) : widget_(widget) {}
  GtkWidget* widget() const { return widget_.get(); }

  std::expected<void, std::string> set_checked(bool checked) override {
    // Setting the mark emits "activate", the same signal as the user's choice; the menu handler
    // must not see it (the pause handler would set the mark again, and so on without end).
    GObject* item = G_OBJECT(widget_.get());
    // The flag is set just around the call because the signal is emitted synchronously inside it;
    // once cleared, later choices by the user reach on_item_activate again. If the mark already
    // has the asked value, GTK emits nothing.
    g_object_set_data(item, kMarkFromCodeKey, GINT_TO_POINTER(1));
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), checked);
    g_object_set_data(item, kMarkFromCodeKey, nullptr);
    return {};
  }

 private:
  WidgetRef widget_;
};

class MenuHandle final : public platform::Menu {
 public:
  MenuHandle(GtkWidget* menu, std::vector<std::shared_ptr<platform::MenuItem>> items)
      : menu_(menu), items_(std::move(items)) {}
  // build_icon and popup reach the GTK menu through this after a dynamic_cast on desc_.menu; a
  // menu of another kind gets no item handlers and is never popped up.
  GtkWidget* widget() const { return menu_.get(); }

 private:
  WidgetRef menu_;
  std::vector<std::shared_ptr<platform::MenuItem>> items_;  // the menu holds its own references
};

// Returns null for any MenuItem not made by this tray, which create_menu turns into an error.
GtkWidget* widget_of(const platform::MenuItem& item) {
  if (auto* plain = dynamic_cast<const ItemHandle*>(&item)) return plain->widget();
  if (auto* check = dynamic_cast<const CheckItemHandle*>(&item)) return check->widget();
  return nullptr;
}

// The copy is freed with g_free when the widget is finalized or the id is set again.
void set_id(GtkWidget* widget, const std::string& id) {
  g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(id.c_str()), g_free);
}

}  // namespace

StatusIconTray::~StatusIconTray() { remove(); }

// Does nothing without an icon, so the destructor's call after an explicit remove() has no effect.
// The icon's handlers are disconnected before it is hidden and released, so none of them runs with
// this tray's address afterwards.
void StatusIconTray::remove() {
  if (!icon_) return;
  g_signal_handlers_disconnect_by_data(icon_.get(), this);
  gtk_status_icon_set_visible(icon_.get(), FALSE);
  icon_.reset();
}

std::expected<std::shared_ptr<platform::MenuItem>, std::string> StatusIconTray::create_item(
    std::string id, std::string text, bool enabled) {
  // Items start sensitive or greyed out according to `enabled`; the id set here is what
  // on_item_activate later passes to desc_.on_menu.
  GtkWidget* widget = gtk_menu_item_new_with_label(text.c_str());
  if (!widget) return std::unexpected("cannot create menu item " + id);
  gtk_widget_set_sensitive(widget, enabled);
  set_id(widget, id);
  return std::make_shared<ItemHandle>(widget);
}

std::expected<std::shared_ptr<platform::CheckMenuItem>, std::string>
StatusIconTray::create_check_item(std::string id, std::string text, bool enabled, bool checked) {
  GtkWidget* widget = gtk_check_menu_item_new_with_label(text.c_str());
  if (!widget) return std::unexpected("cannot create menu item " + id);
  gtk_widget_set_sensitive(widget, enabled);
  // The initial mark is set before build_icon connects any handler, so it is never reported as a
  // choice.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), checked);
  set_id(widget, id);
  return std::make_shared<CheckItemHandle>(widget);
}

std::expected<std::shared_ptr<platform::MenuItem>, std::string> StatusIconTray::create_separator() {
  // A separator gets no id, so build_icon connects no handler to it.
  GtkWidget* widget = gtk_separator_menu_item_new();
  if (!widget) return std::unexpected(std::string("cannot create a menu separator"));
  return std::make_shared<ItemHandle>(widget);
}

std::expected<std::shared_ptr<platform::Menu>, std::string> StatusIconTray::create_menu(
    std::vector<std::shared_ptr<platform::MenuItem>> items) {
  GtkWidget* menu = gtk_menu_new();
  if (!menu) return std::unexpected(std::string("cannot create the menu"));
  // Items are appended in the given order and each is shown, since a popped-up menu displays only
  // visible children; a null handle or one of another kind stops the loop with an error.
  for (const auto& item : items) {
    GtkWidget* widget = item ? widget_of(*item) : nullptr;
    if (!widget) return std::unexpected(std::string("a menu item of another kind cannot be added"));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    gtk_widget_show(widget);
  }
  return std::make_shared<MenuHandle>(menu, std::move(items));
}

std::expected<void, std::string> StatusIconTray::build_icon(platform::TrayIconDesc desc) {
  // One icon per tray: a second call fails without touching desc_ or the existing icon; after
  // remove() a new one can be built.
  if (icon_) return std::unexpected(std::string("the tray icon exists already"));
  desc_ = std::move(desc);
  // The image is used only when its buffer holds exactly width × height × 4 bytes, e.g. 1024 bytes
  // for 16 × 16; otherwise, or with no image, the icon is made without one.
  if (desc_.icon && desc_.icon->width > 0 && desc_.icon->height > 0 &&
      desc_.icon->rgba.size() == std::size_t{desc_.icon->width} * desc_.icon->height * 4) {
    const auto& image = *desc_.icon;
    GBytesPtr bytes(g_bytes_new(image.rgba.data(), image.rgba.size()));
    // Rows are tightly packed RGBA with 8 bits per channel and alpha, so the row stride is width ×
    // 4; if the pixbuf cannot be made, icon_ stays null and the call fails below.
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
    if (pixbuf) icon_.reset(gtk_status_icon_new_from_pixbuf(pixbuf.get()));
  } else {
    icon_.reset(gtk_status_icon_new());
  }
  if (!icon_) return std::unexpected(std::string("cannot create the tray icon"));

  gtk_status_icon_set_tooltip_text(icon_.get(), desc_.tooltip.c_str());
  gtk_status_icon_set_title(icon_.get(), desc_.tooltip.c_str());
  // Every handler gets this tray's address, so the tray must not move or be destroyed while the
  // icon lives; remove() disconnects them by that address.
  g_signal_connect(icon_.get(), "activate", G_CALLBACK(&StatusIconTray::on_activate), this);
  g_signal_connect(icon_.get(), "popup-menu", G_CALLBACK(&StatusIconTray::on_popup_menu), this);
  g_signal_connect(icon_.get(), "button-press-event", G_CALLBACK(&StatusIconTray::on_button_press),
                   this);
  g_signal_connect(icon_.get(), "button-release-event",
                   G_CALLBACK(&StatusIconTray::on_button_release), this);
  // Only children carrying an id get a handler, which leaves out separators.
  if (auto* menu = dynamic_cast<MenuHandle*>(desc_.menu.get())) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu->widget()));
    for (GList* child = children; child; child = child->next)
      if (g_object_get_data(G_OBJECT(child->data), kItemIdKey))
        g_signal_connect(child->data, "activate", G_CALLBACK(&StatusIconTray::on_item_activate),
                         this);
    g_list_free(children);
  }
  gtk_status_icon_set_visible(icon_.get(), TRUE);
  return {};
}

namespace {

// Maps the X button numbers 1, 2 and 3; any other button gives nothing, and the handlers then
// swallow its event without a report.
std::optional<platform::TrayEvent::Button> button_of(guint button) {
  switch (button) {
    case 1:
      return platform::TrayEvent::Button::Left;
    case 2:
      return platform::TrayEvent::Button::Middle;
    case 3:
      return platform::TrayEvent::Button::Right;
    default:
      return std::nullopt;
  }
}

// True for the button event types GTK delivers for clicks, including its extra events for a second
// and third quick press.
bool is_pointer_event(const GdkEvent* event) {
  if (!event) return false;
  const GdkEventType type = gdk_event_get_event_type(event);
  return type == GDK_BUTTON_PRESS || type == GDK_2BUTTON_PRESS || type == GDK_3BUTTON_PRESS ||
         type == GDK_BUTTON_RELEASE;
}

}  // namespace

// Reports are dropped when the description has no on_event callback.
void StatusIconTray::report(const platform::TrayEvent& event) {
  if (desc_.on_event) desc_.on_event(event);
}

gboolean StatusIconTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self_ptr) {
  auto* self = static_cast<StatusIconTray*>(self_ptr);
  const auto button = button_of(event->button);
  if (!button) return TRUE;
  // GTK sends an ordinary press before each double-press event, so a double click reports Click
  // Down, Click Up, Click Down, then DoubleClick Down before its final Up.
  const bool repeated = event->type == GDK_2BUTTON_PRESS || event->type == GDK_3BUTTON_PRESS;
  self->report(
      {.kind = repeated ? platform::TrayEvent::Kind::DoubleClick : platform::TrayEvent::Kind::Click,
       .button = *button,
       .state = platform::TrayEvent::ButtonState::Down});
  return TRUE;  // the menu waits for the release
}

gboolean StatusIconTray::on_button_release(GtkStatusIcon*, GdkEventButton* event,
                                           gpointer self_ptr) {
  auto* self = static_cast<StatusIconTray*>(self_ptr);
  const auto button = button_of(event->button);
  if (!button) return TRUE;
  // The click first, then the menu.
  self->report({.kind = platform::TrayEvent::Kind::Click,
                .button = *button,
                .state = platform::TrayEvent::ButtonState::Up});
  // The right button always opens the menu, the left one only when the description asks for it,
  // and the middle one never.
  const bool wants_menu =
      *button == platform::TrayEvent::Button::Right ||
      (*button == platform::TrayEvent::Button::Left && self->desc_.menu_on_left_click);
  // The event's button and time go on to gtk_menu_popup for this click.
  if (wants_menu) self->popup(event->button, event->time);
  return TRUE;
}

void StatusIconTray::on_activate(GtkStatusIcon*, gpointer self_ptr) {
  // Mouse clicks come through the button handlers; this is the tray's keyboard activation.
  GdkEvent* current = gtk_get_current_event();
  // gtk_get_current_event returns a copy, or null when no event is being handled, and the copy
  // must be freed.
  const bool from_pointer = is_pointer_event(current);
  if (current) gdk_event_free(current);
  // A click was already reported by the button handlers, so only an activation without a pointer
  // event is sent, as a left-button Up click.
  if (from_pointer) return;
  static_cast<StatusIconTray*>(self_ptr)->report({.kind = platform::TrayEvent::Kind::Click,
                                                  .button = platform::TrayEvent::Button::Left,
                                                  .state = platform::TrayEvent::ButtonState::Up});
}

void StatusIconTray::on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self_ptr) {
  // Only the keyboard's menu request arrives here: button presses are taken above.
  static_cast<StatusIconTray*>(self_ptr)->popup(button, time);
}

// Nothing happens without a menu made by this tray or without an icon, e.g. after remove().
void StatusIconTray::popup(guint button, guint32 time) {
  auto* menu = dynamic_cast<MenuHandle*>(desc_.menu.get());
  if (!menu || !icon_) return;
  gtk_menu_popup(GTK_MENU(menu->widget()), nullptr, nullptr, gtk_status_icon_position_menu,
                 icon_.get(), button, time);
}

void StatusIconTray::on_item_activate(GtkMenuItem* item, gpointer self_ptr) {
  auto* self = static_cast<StatusIconTray*>(self_ptr);
  // Activations caused by set_checked are ignored; the rest pass the item's id string to on_menu,
  // if one is set.
  if (g_object_get_data(G_OBJECT(item), kMarkFromCodeKey)) return;
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  if (id && self->desc_.on_menu) self->desc_.on_menu(id);
}

}  // namespace linux_backend

G_GNUC_END_IGNORE_DEPRECATIONS
