#include "commands/history.h"

#include "files/files.h"
#include "host/app.h"
#include "host/event_names.h"
#include "state/app_state.h"
#include "store/clip_changes.h"

namespace commands {
namespace {

// The files of the deleted rows go once the rows are gone and the lock was let go, each unless a
// row names it again by then: the same image copied meanwhile has a new row and keeps its file.
// The look and the removal share one hold of the lock, so that no capture comes between them.
void remove_image_files(AppState& state, std::vector<std::string> paths) {
  if (paths.empty()) return;
  state.db.with(
      [&](store::Connection& db) { store::remove_unnamed_image_files(db, std::move(paths)); });
}

}  // namespace

std::expected<std::vector<store::Clip>, std::string> list_clips(
    AppState& state, std::string_view query, std::string_view filter,
    std::optional<std::uint32_t> limit) {
  return state.db.with(
      [&](store::Connection& db) { return store::query_clips(db, query, filter, limit); });
}

std::expected<store::Clip, std::string> get_clip(AppState& state, std::int64_t id) {
  auto clip = state.db.with([&](store::Connection& db) { return store::get_clip(db, id); });
  if (!clip) return std::unexpected(clip.error().message);
  if (!*clip) return std::unexpected(std::string("Clip not found"));
  return std::move(**clip);
}

std::expected<std::vector<std::uint8_t>, std::string> get_clip_image(AppState& state,
                                                                     std::int64_t id) {
  auto clip = state.db.with([&](store::Connection& db) { return store::get_clip(db, id); });
  // The file is read without the lock.
  if (!clip) return std::unexpected(clip.error().message);
  if (!*clip) return std::unexpected(std::string("Clip not found"));
  const std::optional<std::string>& image_path = (*clip)->image_path;
  if (!image_path) return std::unexpected(std::string("Clip has no image"));
  return files::read_file_bytes(files::path_from_utf8(*image_path));
}

std::expected<bool, std::string> toggle_pin(host::App& app, AppState& state, std::int64_t id) {
  auto pinned = state.db.with([&](store::Connection& db) { return store::toggle_pinned(db, id); });
  if (!pinned) return std::unexpected(pinned.error().message);
  app.emit(host::event_names::clips_changed);
  return *pinned;
}

std::expected<void, std::string> delete_clip(host::App& app, AppState& state, std::int64_t id) {
  auto paths = state.db.with([&](store::Connection& db) { return store::delete_clip(db, id); });
  if (!paths) return std::unexpected(paths.error().message);
  remove_image_files(state, std::move(*paths));
  app.emit(host::event_names::clips_changed);
  return {};
}

std::expected<void, std::string> clear_history(host::App& app, AppState& state) {
  auto paths =
      state.db.with([](store::Connection& db) { return store::delete_unpinned_clips(db); });
  if (!paths) return std::unexpected(paths.error().message);
  remove_image_files(state, std::move(*paths));
  app.emit(host::event_names::clips_changed);
  return {};
}

}  // namespace commands
