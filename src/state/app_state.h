#pragma once
// The one record of state shared by the main thread and the clipboard watcher. Lock one field at
// a time: no code path holds two of these locks at once.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/tray.h"
#include "state/guarded.h"
#include "store/db.h"
#include "store/settings.h"

struct AppState {
  AppState(store::Connection connection, store::Settings settings, std::filesystem::path images)
      : db(std::move(connection)),
        current_settings(std::move(settings)),
        images_dir(std::move(images)) {}

  Guarded<store::Connection> db;
  Guarded<store::Settings> current_settings;
  // Hash of what the program itself last put on the clipboard; the watcher takes it.
  Guarded<std::optional<std::string>> last_written_hash;
  // Written once before the state is registered; read without a lock.
  const std::filesystem::path images_dir;
  // The tray's "Pause capture" item, stored once while the tray is built.
  Guarded<std::shared_ptr<platform::CheckMenuItem>> pause_item;
  // True while capture is paused; false at every start. Plain loads and stores only.
  std::atomic<bool> capture_paused{false};
};
