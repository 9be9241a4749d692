#include <filesystem>
#include <memory>

#include "capture/watcher.h"
#include "host/app.h"
#include "lib/app_setup.h"
#include "shortcut/show_window_shortcut.h"
#include "state/app_state.h"
#include "store/db.h"
#include "store/schema.h"
#include "store/settings.h"
#include "tray/tray_menu.h"
#include "window/window_control.h"

std::expected<void, std::string> setup_app(host::App& app, const std::vector<std::string>& args) {
  // 1. The data folder.
  auto data_dir = resolve_data_dir(app.backend().paths());
  if (!data_dir) return std::unexpected(data_dir.error());

  // 2. The data folder and its images folder.
  auto images_dir = prepare_data_folder(*data_dir);
  if (!images_dir) return std::unexpected(images_dir.error());

  // 3. The database and its schema; a connection that fails here is closed by its handle.
  auto db = store::Connection::open(*data_dir / "vellorin.db");
  if (!db) return std::unexpected(db.error().message);
  if (auto schema = store::init_schema(*db); !schema)
    return std::unexpected(schema.error().message);

  // 4. The settings; anything unreadable gives the defaults.
  store::Settings settings = store::load_settings(*db);

  // 5, 6. The application state, registered for the whole run.
  app.states().manage(
      std::make_unique<AppState>(std::move(*db), std::move(settings), std::move(*images_dir)));

  // 7. The web view's browser accelerator keys off, where it has them; any failure is ignored.
  if (platform::Window* window = app.main_window()) window->disable_browser_accelerator_keys();

  // 8. The tray icon and its menu.
  if (auto tray = build_tray(app); !tray) return std::unexpected(tray.error());

  // 9. Ctrl+Shift+V; a failure is reported and start-up goes on.
  register_global_shortcut(app);

  // 10. The clipboard watcher; the program ends when its thread cannot be made.
  capture::start_watcher(app);

  // 11. The first show, unless started with "--hidden".
  if (!has_hidden_flag(args)) show_main_window(app);
  return {};
}
