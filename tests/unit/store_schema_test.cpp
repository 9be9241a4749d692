/*
 * Tests schema creation and the opening of connections. The first start creates the three tables
 * and the last-used index with a write-ahead journal; a later start, or a repeated init_schema,
 * leaves schema and rows unchanged. A failing statement stops the schema with SQLite's message,
 * and files or paths that cannot be used give errors naming the cause. snapshot records the schema
 * entries, row counts and clip fields, so two states can be compared as strings.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "files/files.h"
#include "store/db.h"
#include "store/schema.h"
#include "store_temp_db.h"

namespace {

// Everything that could change between two starts: the schema objects and the rows.
std::string snapshot(store::Connection& db) {
  std::string out;
  auto statement = db.prepare(
      "SELECT type || ' ' || name || ' ' || coalesce(sql, '') FROM sqlite_master ORDER BY name");
  EXPECT_TRUE(statement);
  while (statement->step().value_or(false)) out += statement->column_text(0).value() + "\n";
  for (auto table : {"clips", "snippets", "settings"}) {
    out += std::string(table) + " " +
           std::to_string(query_int(db, std::string("SELECT count(*) FROM ") + table)) + "\n";
  }
  out += query_text(db, "SELECT group_concat(id || kind || hash || last_used_at) FROM clips");
  return out;
}

TEST(Schema, FirstStartCreatesTablesIndexAndWriteAheadJournal) {
  TempDir dir;
  const auto file = dir.path() / "vellorin.db";
  auto db = open_store(file);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_int(db,
                      "SELECT count(*) FROM sqlite_master WHERE name IN "
                      "('clips', 'snippets', 'settings', 'idx_clips_last_used')"),
            4);
  EXPECT_EQ(query_text(db, "SELECT group_concat(name, ',') FROM pragma_table_info('clips')"),
            "id,kind,content,preview,hash,image_path,width,height,pinned,created_at,last_used_at,"
            "use_count");
  EXPECT_EQ(query_text(db, "SELECT group_concat(name, ',') FROM pragma_table_info('snippets')"),
            "id,title,keyword,content,created_at,updated_at,use_count");
  EXPECT_EQ(query_text(db, "SELECT group_concat(name, ',') FROM pragma_table_info('settings')"),
            "key,value");
}

TEST(Schema, SecondStartChangesNothing) {
  TempDir dir;
  const auto file = dir.path() / "vellorin.db";
  std::string before;
  {
    // The inner scope closes this connection before the file is opened again.
    auto db = open_store(file);
    exec(db,
         "INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
         "VALUES ('text', 'a', 'a', 't:1', 1, 2), ('link', 'b', 'b', 't:2', 3, 4)");
    exec(db, "INSERT INTO settings VALUES ('settings', '{}')");
    before = snapshot(db);
  }
  auto db = open_store(file);
  ASSERT_TRUE(store::init_schema(db));  // and a third time on the same connection
  EXPECT_EQ(snapshot(db), before);
  EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
}

TEST(Schema, StopsAtTheFirstFailingStatement) {
  TempDir dir;
  auto db = store::Connection::open(dir.path() / "vellorin.db");
  ASSERT_TRUE(db);
  // A clips table with other columns exists before the schema runs.
  exec(*db, "CREATE TABLE clips (id INTEGER PRIMARY KEY, body TEXT)");
  // The existing table is kept as it is, so the index on it cannot be made.
  auto schema = store::init_schema(*db);
  ASSERT_FALSE(schema);
  EXPECT_EQ(schema.error().message, "no such column: last_used_at");
  EXPECT_EQ(query_text(*db, "SELECT group_concat(name, ',') FROM pragma_table_info('clips')"),
            "id,body");
  // The tables snippets and settings are missing, so the statements after the failing one never
  // ran.
  EXPECT_EQ(
      query_int(*db, "SELECT count(*) FROM sqlite_master WHERE name IN ('snippets', 'settings')"),
      0);
}

TEST(Schema, FileThatIsNotADatabaseIsAClearError) {
  TempDir dir;
  const auto file = dir.path() / "vellorin.db";
  const std::string garbage(4096, 'x');
  // 4096 bytes of 'x' take the place of a database header.
  std::ofstream(file) << garbage;
  {
    // SQLite opens lazily, so the refusal comes with the first statement of the schema.
    auto db = store::Connection::open(file);
    ASSERT_TRUE(db) << db.error().message;
    auto schema = store::init_schema(*db);
    ASSERT_FALSE(schema);
    EXPECT_EQ(schema.error().message, "file is not a database");
  }
  std::ifstream in(file);
  // The failed attempt leaves the file's bytes unchanged.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

TEST(Connection, FileThatCannotBeOpenedNamesThePath) {
  TempDir dir;
  // The parent folder does not exist, so the open fails and the message ends with the full path.
  const auto file = dir.path() / "missing folder" / "vellorin.db";
  auto db = store::Connection::open(file);
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().message, "unable to open database file: " + file.string());
}

TEST(Connection, PathThatIsNotUnicodeTextCannotBeOpened) {
  TempDir dir;
  // A name that the system can hold but that is no Unicode text: bytes that are not UTF-8 on
  // POSIX, an unpaired surrogate in Windows' UTF-16.
#ifdef _WIN32
  const std::filesystem::path not_unicode =
      std::wstring{L'b', L'a', L'd', static_cast<wchar_t>(0xD800), L'.', L'd', L'b'};
#else
  const std::filesystem::path not_unicode = "bad\xff.db";
#endif
  for (const std::filesystem::path& name :
       {std::filesystem::path(std::string("a\0b.db", 6)), not_unicode}) {
    EXPECT_FALSE(store::Connection::open(dir.path() / name)) << files::path_to_utf8_lossy(name);
  }
  // Neither refused name left a file behind.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(Connection, FailingStatementCarriesSqliteMessage) {
  TempDir dir;
  auto db = open_store(dir.path() / "vellorin.db");
  auto bad = db.prepare("SELECT nope FROM clips");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "no such column: nope");

  exec(db,
       "INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
       "VALUES ('text', 'a', 'a', 't:1', 1, 1)");
  auto duplicate = db.prepare(
      "INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
      "VALUES ('text', 'a', 'a', 't:1', 1, 1)");
  ASSERT_TRUE(duplicate);
  // The duplicate statement prepares fine; the unique hash conflict appears only when it runs.
  auto run = duplicate->run();
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().message, "UNIQUE constraint failed: clips.hash");
}

}  // namespace
