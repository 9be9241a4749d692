#include "store/schema.h"

namespace store {

const std::string_view schema_script = R"sql(PRAGMA journal_mode = WAL;
            PRAGMA synchronous = NORMAL;

            CREATE TABLE IF NOT EXISTS clips (
                id           INTEGER PRIMARY KEY AUTOINCREMENT,
                kind         TEXT NOT NULL,
                content      TEXT NOT NULL,
                preview      TEXT NOT NULL,
                hash         TEXT NOT NULL UNIQUE,
                image_path   TEXT,
                width        INTEGER,
                height       INTEGER,
                pinned       INTEGER NOT NULL DEFAULT 0,
                created_at   INTEGER NOT NULL,
                last_used_at INTEGER NOT NULL,
                use_count    INTEGER NOT NULL DEFAULT 0
            );
            CREATE INDEX IF NOT EXISTS idx_clips_last_used ON clips(last_used_at DESC);
            CREATE TABLE IF NOT EXISTS snippets (
                id           INTEGER PRIMARY KEY AUTOINCREMENT,
                title        TEXT NOT NULL,
                keyword      TEXT NOT NULL DEFAULT '',
                content      TEXT NOT NULL,
                created_at   INTEGER NOT NULL,
                updated_at   INTEGER NOT NULL,
                use_count    INTEGER NOT NULL DEFAULT 0
            );
            CREATE TABLE IF NOT EXISTS settings (
                key          TEXT PRIMARY KEY,
                value        TEXT NOT NULL
            );)sql";

// The History list's order (equal times by id), with every column of a row but the content and
// its hash, so that the list is read from the index alone: a row read from the table would walk
// the whole overflow chain of a big content (a page for every 4 KiB) to reach the columns stored
// after it.
const std::string_view list_index_statement =
    "DROP INDEX IF EXISTS idx_clips_pinned_last_used;\n"
    "CREATE INDEX IF NOT EXISTS idx_clips_list ON clips(pinned DESC, last_used_at DESC, id, kind, "
    "preview, image_path, width, height, created_at, use_count)";

// The bytes and byte pairs of each big content (store/byte_pairs.h), written by the program
// for its own rows. A row goes whenever its clip is inserted, deleted, or its content or id
// changed, whoever does it, so that what is kept always belongs to the content as it is.
const std::string_view byte_pairs_script =
    "CREATE TABLE IF NOT EXISTS clip_byte_pairs (id INTEGER PRIMARY KEY, pairs BLOB NOT NULL);\n"
    "CREATE TRIGGER IF NOT EXISTS clip_byte_pairs_on_insert AFTER INSERT ON clips BEGIN\n"
    "  DELETE FROM clip_byte_pairs WHERE id = new.id; END;\n"
    "CREATE TRIGGER IF NOT EXISTS clip_byte_pairs_on_update AFTER UPDATE OF id, content ON clips\n"
    "  BEGIN DELETE FROM clip_byte_pairs WHERE id IN (old.id, new.id); END;\n"
    "CREATE TRIGGER IF NOT EXISTS clip_byte_pairs_on_delete AFTER DELETE ON clips BEGIN\n"
    "  DELETE FROM clip_byte_pairs WHERE id = old.id; END";

namespace {

std::expected<void, DbError> run_script(Connection& db, std::string_view script) {
  std::string_view remaining = script;
  for (;;) {
    auto prepared = db.prepare_first(remaining);
    if (!prepared) return std::unexpected(prepared.error());
    if (prepared->statement) {
      // "PRAGMA journal_mode" answers with a row naming the mode; the row is not read.
      auto stepped = prepared->statement->step();
      if (!stepped) return std::unexpected(stepped.error());
    }
    prepared->statement.reset();
    const std::size_t end = prepared->consumed;
    if (end == 0 || end >= remaining.size()) return {};
    remaining.remove_prefix(end);
  }
}

}  // namespace

std::expected<void, DbError> init_schema(Connection& db) {
  if (auto applied = run_script(db, schema_script); !applied) return applied;
  if (auto index = run_script(db, list_index_statement); !index) return index;
  return run_script(db, byte_pairs_script);
}

}  // namespace store
