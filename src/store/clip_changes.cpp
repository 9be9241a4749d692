/*
 * Writes to table clips through prepared statements on the caller's connection, stopping at the
 * first step that fails and returning its DbError. record_clip first moves a row with the same
 * hash to now, and inserts a row only when none changed. The deleting functions read the image
 * paths before removing the rows. remove_unnamed_image_files then removes only those paths that no
 * remaining row names.
 */
#include "store/clip_changes.h"

#include <string_view>
#include <unordered_set>
#include <utility>

#include "store/clips.h"
#include "store/content_search.h"
#include "store/time.h"

namespace store {
namespace {

// ?8 appears twice, so created_at and last_used_at of a new row get the same time.
constexpr std::string_view kInsertClip =
    "INSERT INTO clips (kind, content, preview, hash, image_path, width, height, created_at, "
    "last_used_at)\n"
    "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)";

// An empty optional is stored as SQL NULL rather than as empty text.
std::expected<void, DbError> bind_optional_text(Statement& statement, int index,
                                                const std::optional<std::string>& text) {
  return text ? statement.bind_text(index, *text) : statement.bind_null(index);
}

// An empty optional is stored as SQL NULL rather than as 0.
std::expected<void, DbError> bind_optional_int(Statement& statement, int index,
                                               const std::optional<std::uint32_t>& value) {
  return value ? statement.bind_int(index, *value) : statement.bind_null(index);
}

// The non-NULL image paths of the rows the statement selects, with ?1 = id when one is given.
// A value that is not text is skipped and a failing step ends the list: the paths only decide
// which files are removed afterwards. The statement is released before this returns.
std::expected<std::vector<std::string>, DbError> select_image_paths(
    Connection& db, std::string_view sql, std::optional<std::int64_t> id) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (id) {
    if (auto bound = statement->bind_int(1, *id); !bound) return std::unexpected(bound.error());
  }
  std::vector<std::string> paths;
  for (;;) {
    auto row = statement->step();
    // A failing step ends the list just as the last row does, so the function still succeeds with
    // the paths gathered so far.
    if (!row || !*row) break;
    auto path = statement->column_optional_text(0);
    if (path && *path) paths.push_back(std::move(**path));
  }
  return paths;
}

}  // namespace

std::expected<void, DbError> record_clip(Connection& db, const NewClip& clip) {
  const std::int64_t now = now_unix_millis();

  // Updating by hash first lets a clip copied again keep its row, pinned flag and use count;
  // db.changes() then tells whether a row matched.
  auto update = db.prepare("UPDATE clips SET last_used_at = ?1 WHERE hash = ?2");
  if (!update) return std::unexpected(update.error());
  std::expected<void, DbError> result = update->bind_int(1, now);
  if (result) result = update->bind_text(2, clip.hash);
  if (result) result = update->run();
  // Returns the error, or success when the update touched a row; only when no row changed does the
  // code go on to insert.
  if (!result || db.changes() != 0) return result;

  auto insert = db.prepare(kInsertClip);
  if (!insert) return std::unexpected(insert.error());
  result = insert->bind_text(1, clip.kind);
  if (result) result = insert->bind_text(2, clip.content);
  if (result) result = insert->bind_text(3, clip.preview);
  if (result) result = insert->bind_text(4, clip.hash);
  if (result) result = bind_optional_text(*insert, 5, clip.image_path);
  if (result) result = bind_optional_int(*insert, 6, clip.width);
  if (result) result = bind_optional_int(*insert, 7, clip.height);
  if (result) result = insert->bind_int(8, now);
  if (result) result = insert->run();
  // Runs only after a successful insert, with the id of the row just made.
  if (result) keep_byte_pairs(db, db.last_insert_rowid(), clip.content);
  return result;
}

std::expected<bool, DbError> toggle_pinned(Connection& db, std::int64_t id) {
  // 1 - pinned turns 0 into 1 and 1 into 0. When no row has the id, nothing changes and the select
  // below finds no row.
  auto flipped = execute_with_id(db, "UPDATE clips SET pinned = 1 - pinned WHERE id = ?1", id);
  if (!flipped) return std::unexpected(flipped.error());

  auto statement = db.prepare("SELECT pinned FROM clips WHERE id = ?1");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_int(1, id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::unexpected(DbError{std::string(kNoRowsMessage)});
  auto value = statement->column_int(0);
  if (!value) return std::unexpected(value.error());
  // Any non-zero stored value reads as pinned.
  return *value != 0;
}

std::expected<void, DbError> count_clip_use(Connection& db, std::int64_t id) {
  auto statement =
      db.prepare("UPDATE clips SET last_used_at = ?1, use_count = use_count + 1 WHERE id = ?2");
  if (!statement) return std::unexpected(statement.error());
  std::expected<void, DbError> result = statement->bind_int(1, now_unix_millis());
  if (result) result = statement->bind_int(2, id);
  if (result) result = statement->run();
  return result;
}

std::expected<std::vector<std::string>, DbError> delete_clip(Connection& db, std::int64_t id) {
  // The paths are read before the delete, because the rows that name them are gone afterwards.
  auto collected = select_image_paths(db, "SELECT image_path FROM clips WHERE id = ?1", id);
  if (!collected) return std::unexpected(collected.error());

  // When the delete fails, no paths are returned, so no file is removed for a row that still
  // exists.
  auto deleted = execute_with_id(db, "DELETE FROM clips WHERE id = ?1", id);
  if (!deleted) return std::unexpected(deleted.error());
  return collected;
}

std::expected<std::vector<std::string>, DbError> delete_unpinned_clips(Connection& db) {
  auto collected =
      select_image_paths(db, "SELECT image_path FROM clips WHERE pinned = 0", std::nullopt);
  if (!collected) return std::unexpected(collected.error());

  auto remove = db.prepare("DELETE FROM clips WHERE pinned = 0");
  if (!remove) return std::unexpected(remove.error());
  if (auto done = remove->run(); !done) return std::unexpected(done.error());
  return collected;
}

void remove_unnamed_image_files(Connection& db, std::vector<std::string> paths) {
  // An empty list returns before any query is made.
  if (paths.empty()) return;
  auto named = db.prepare("SELECT image_path FROM clips WHERE image_path IS NOT NULL");
  if (!named) return;
  std::unordered_set<std::string> kept;
  for (;;) {
    auto row = named->step();
    // A failing step returns without deleting any file, like an unreadable path below.
    if (!row) return;
    if (!*row) break;
    // A path that cannot be read as text cannot be told apart from any file: all stay.
    auto path = named->column_text(0);
    if (!path) return;
    kept.insert(std::move(*path));
  }
  // With paths {a.png, b.png} and a remaining row naming b.png, only a.png is passed on for
  // removal.
  std::erase_if(paths, [&kept](const std::string& path) { return kept.contains(path); });
  remove_image_files(std::move(paths));
}

}  // namespace store
