#include "commands/history.h"

#include "files/files.h"
#include "host/app.h"
#include "state/app_state.h"

namespace commands {
namespace {

using store::DbError;

// The non-NULL image paths of the rows the statement selects, with ?1 = id when one is given.
// A value that is not text is skipped and a failing step ends the list: the paths only decide
// which files are removed afterwards. The statement is released before this returns.
std::expected<std::vector<std::string>, DbError> select_image_paths(
    store::Connection& db, std::string_view sql, std::optional<std::int64_t> id) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (id) {
    if (auto bound = statement->bind_int(1, *id); !bound) return std::unexpected(bound.error());
  }
  std::vector<std::string> paths;
  for (;;) {
    auto row = statement->step();
    if (!row || !*row) break;
    auto path = statement->column_optional_text(0);
    if (path && *path) paths.push_back(std::move(**path));
  }
  return paths;
}

}  // namespace

std::expected<std::vector<store::Clip>, std::string> list_clips(
    AppState& state, std::string_view query, std::string_view filter,
    std::optional<std::uint32_t> limit) {
  return store::query_clips(state, query, filter, limit);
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

std::expected<bool, std::string> toggle_pin(App& app, AppState& state, std::int64_t id) {
  auto pinned = state.db.with([&](store::Connection& db) -> std::expected<bool, DbError> {
    auto flipped =
        store::execute_with_id(db, "UPDATE clips SET pinned = 1 - pinned WHERE id = ?1", id);
    if (!flipped) return std::unexpected(flipped.error());

    auto statement = db.prepare("SELECT pinned FROM clips WHERE id = ?1");
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = statement->bind_int(1, id); !bound) return std::unexpected(bound.error());
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::unexpected(DbError{std::string(store::kNoRowsMessage)});
    auto value = statement->column_int(0);
    if (!value) return std::unexpected(value.error());
    return *value != 0;
  });
  if (!pinned) return std::unexpected(pinned.error().message);
  app.emit("clips://changed");
  return *pinned;
}

std::expected<void, std::string> delete_clip(App& app, AppState& state, std::int64_t id) {
  auto paths =
      state.db.with([&](store::Connection& db) -> std::expected<std::vector<std::string>, DbError> {
        auto collected = select_image_paths(db, "SELECT image_path FROM clips WHERE id = ?1", id);
        if (!collected) return std::unexpected(collected.error());

        auto deleted = store::execute_with_id(db, "DELETE FROM clips WHERE id = ?1", id);
        if (!deleted) return std::unexpected(deleted.error());
        return collected;
      });
  if (!paths) return std::unexpected(paths.error().message);
  store::remove_image_files(std::move(*paths));
  app.emit("clips://changed");
  return {};
}

std::expected<void, std::string> clear_history(App& app, AppState& state) {
  auto paths =
      state.db.with([&](store::Connection& db) -> std::expected<std::vector<std::string>, DbError> {
        auto collected =
            select_image_paths(db, "SELECT image_path FROM clips WHERE pinned = 0", std::nullopt);
        if (!collected) return std::unexpected(collected.error());

        auto remove = db.prepare("DELETE FROM clips WHERE pinned = 0");
        if (!remove) return std::unexpected(remove.error());
        if (auto done = remove->run(); !done) return std::unexpected(done.error());
        return collected;
      });
  if (!paths) return std::unexpected(paths.error().message);
  store::remove_image_files(std::move(*paths));
  app.emit("clips://changed");
  return {};
}

}  // namespace commands
