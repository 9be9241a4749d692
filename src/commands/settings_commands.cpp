#include "commands/settings_commands.h"

#include <algorithm>
#include <vector>

#include "host/app.h"
#include "host/event_names.h"
#include "state/app_state.h"
#include "store/clips.h"

namespace commands {
namespace {

// Compares with the entry's actual state, not the stored record, so that a save repairs an
// entry changed outside the program. A failed check enables only when the entry is wanted.
std::expected<void, std::string> align_login_entry(platform::LaunchAtLogin& login, bool wanted) {
  auto enabled = login.is_enabled();
  if (enabled && *enabled == wanted) return {};
  if (enabled && *enabled && !wanted) return login.disable();
  if (wanted) return login.enable();
  return {};
}

std::expected<void, store::DbError> store_and_prune(store::Connection& db,
                                                    const store::Settings& settings) {
  if (auto stored = store::store_settings(db, settings); !stored) return stored;

  auto pruned = store::prune_history(db, settings.history_limit);
  if (!pruned) return std::unexpected(pruned.error());
  // Removed while the lock is held, as the watcher's store step does.
  store::remove_image_files(std::move(*pruned));
  return {};
}

}  // namespace

store::Settings get_settings(AppState& state) {
  return state.current_settings.with([](const store::Settings& current) { return current; });
}

std::expected<store::Settings, std::string> save_settings(host::App& app, AppState& state,
                                                          store::Settings settings) {
  settings.history_limit = std::clamp(settings.history_limit, kMinHistoryLimit, kMaxHistoryLimit);

  if (auto aligned = align_login_entry(app.backend().launch_at_login(), settings.launch_at_login);
      !aligned) {
    return std::unexpected(aligned.error());
  }

  auto stored = state.db.with([&](store::Connection& db) { return store_and_prune(db, settings); });
  if (!stored) return std::unexpected(stored.error().message);

  state.current_settings.with([&](store::Settings& current) { current = settings; });
  app.emit(host::event_names::clips_changed);
  return settings;
}

}  // namespace commands
