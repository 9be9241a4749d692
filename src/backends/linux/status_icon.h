/*
 * Declares the GTK status-icon tray: the platform::Tray factory methods build items, menus and
 * then one icon, and static GTK callbacks get the tray back through their `self` pointer to report
 * events.
 */
#pragma once
// The tray icon as a GTK status icon with a GTK menu. Main thread only.

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "backends/linux/gobject.h"
#include "platform/tray.h"

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace linux_backend {

class StatusIconTray final : public platform::Tray {
 public:
  StatusIconTray() = default;
  StatusIconTray(const StatusIconTray&) = delete;
  StatusIconTray& operator=(const StatusIconTray&) = delete;
  ~StatusIconTray() override;

  std::expected<std::shared_ptr<platform::MenuItem>, std::string> create_item(
      std::string id, std::string text, bool enabled) override;
  std::expected<std::shared_ptr<platform::CheckMenuItem>, std::string> create_check_item(
      std::string id, std::string text, bool enabled, bool checked) override;
  std::expected<std::shared_ptr<platform::MenuItem>, std::string> create_separator() override;
  std::expected<std::shared_ptr<platform::Menu>, std::string> create_menu(
      std::vector<std::shared_ptr<platform::MenuItem>> items) override;
  std::expected<void, std::string> build_icon(platform::TrayIconDesc desc) override;

  // Takes the icon away (the host's clean-up at exit).
  void remove();

 private:
  // Static so they can serve as GTK signal callbacks; each casts `self` back to the tray that
  // build_icon connected.
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_activate(GtkStatusIcon*, gpointer self);
  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
  void report(const platform::TrayEvent& event);
  void popup(guint button, guint32 time);
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  // Kept from build_icon for the callbacks, which read its event and menu callbacks, its menu and
  // its left-click setting.
  platform::TrayIconDesc desc_;
  // Null until build_icon succeeds and again after remove().
  GObjectPtr<GtkStatusIcon> icon_;
};

}  // namespace linux_backend

G_GNUC_END_IGNORE_DEPRECATIONS
