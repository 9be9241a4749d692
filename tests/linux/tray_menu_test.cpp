// The real tray (GTK status icon and menu) on a private X server, driven through the program's
// own pause road: the check mark set from code must never come back as the user's choice.
#include "tray/tray_menu.h"

#include <gtk/gtk.h>

#include <optional>

#include "backends/linux/status_icon.h"
#include "fakes/fake_platform.h"
#include "host/app.h"
#include "state/app_state.h"
#include "state/capture_pause.h"
#include "store/schema.h"
#include "x_server.h"

namespace {

using fakes::EmittedEvent;

// The in-memory platform, except for the tray, which is GTK's.
class GtkTrayBackend final : public fakes::FakeBackend {
 public:
  platform::Tray& tray() override { return *status_icon; }
  std::optional<linux_backend::StatusIconTray> status_icon;
};

// The menu's check item, found as GTK keeps it: in the menu's own pop-up window.
GtkCheckMenuItem* find_check_item() {
  GtkCheckMenuItem* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w && !found; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (!child || !GTK_IS_MENU(child)) continue;
    GList* items = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* i = items; i && !found; i = i->next)
      if (GTK_IS_CHECK_MENU_ITEM(i->data)) found = GTK_CHECK_MENU_ITEM(i->data);
    g_list_free(items);
  }
  g_list_free(windows);
  return found;
}

class TrayMenu : public testing_support::XServerTest {
 protected:
  void SetUp() override {
    XServerTest::SetUp();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    backend_.status_icon.emplace();
    auto db = store::Connection::open(temp_ / "vellorin.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(store::init_schema(*db));
    app_.states().manage(std::make_unique<AppState>(std::move(*db), store::Settings{}, temp_));
    auto built = build_tray(app_);
    ASSERT_TRUE(built) << built.error();
    item_ = find_check_item();
    ASSERT_NE(item_, nullptr);
  }

  bool paused() { return app_.state<AppState>().capture_paused.load(); }

  GtkTrayBackend backend_;
  host::App app_{backend_};
  GtkCheckMenuItem* item_ = nullptr;
};

TEST_F(TrayMenu, PausingFromCodeOrFromTheMenuMovesTheMarkOnceAndIsNeverTakenForAChoice) {
  // From the page: the mark follows, and "activate" (which setting the mark emits) is not a
  // choice of "Pause capture" that would toggle the state straight back.
  apply_paused(app_, true);
  EXPECT_TRUE(paused());
  EXPECT_TRUE(gtk_check_menu_item_get_active(item_));
  apply_paused(app_, true);  // the same state again
  EXPECT_TRUE(gtk_check_menu_item_get_active(item_));
  EXPECT_EQ(backend_.events(), (std::vector<EmittedEvent>{{"capture://paused", "true"},
                                                          {"capture://paused", "true"}}));

  // The user's choice in the menu, as GTK delivers a click on the item.
  backend_.clear_events();
  gtk_menu_item_activate(GTK_MENU_ITEM(item_));
  EXPECT_FALSE(paused());
  EXPECT_FALSE(gtk_check_menu_item_get_active(item_));
  gtk_menu_item_activate(GTK_MENU_ITEM(item_));
  EXPECT_TRUE(paused());
  EXPECT_TRUE(gtk_check_menu_item_get_active(item_));

  apply_paused(app_, false);
  EXPECT_FALSE(paused());
  EXPECT_FALSE(gtk_check_menu_item_get_active(item_));
  EXPECT_EQ(backend_.events(), (std::vector<EmittedEvent>{{"capture://paused", "false"},
                                                          {"capture://paused", "true"},
                                                          {"capture://paused", "false"}}));
}

}  // namespace
