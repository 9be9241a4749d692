// The history list and the pruning answer exactly what the plain statements over the table
// answer (same rows in the same order, same deletions), and they get there through the list
// index instead of reading every row.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>

#include "state/app_state.h"
#include "store/clips.h"
#include "store_temp_db.h"
#include "text/white_space.h"

namespace {

// The list and pruning statements as plain SQL, run on a copy of the data without the list
// index: the reference that the program's own statements must agree with.
std::string plain_list_statement(std::string_view filter) {
  // ?1 is the wrapped search pattern and ?2 the limit; ?3 is bound only when the filter names a
  // kind.
  std::string sql = "SELECT id FROM clips WHERE content LIKE ?1 ESCAPE '\\'";
  if (filter == "pinned") {
    sql += " AND pinned = 1";
  } else if (filter != "all") {
    sql += " AND kind = ?3";
  }
  // Ordering uses the raw pinned value, so with the values fill writes, 2 sorts before 1 and -1
  // after 0, while the "pinned" filter takes only rows equal to 1.
  return sql + " ORDER BY pinned DESC, last_used_at DESC LIMIT ?2";
}
// Deletes unpinned rows that are not among the ?1 newest unpinned ones; rows with pinned 2 or -1
// are never touched.
constexpr std::string_view kPlainPruneCondition =
    "pinned = 0 AND id NOT IN (\n"
    "            SELECT id FROM clips WHERE pinned = 0 ORDER BY last_used_at DESC LIMIT ?1)";

std::vector<std::int64_t> ids_of(store::Statement& statement) {
  std::vector<std::int64_t> ids;
  while (statement.step().value_or(false)) ids.push_back(statement.column_int(0).value());
  return ids;
}

std::vector<std::int64_t> all_ids(store::Connection& db) {
  auto statement = db.prepare("SELECT id FROM clips ORDER BY id");
  return ids_of(*statement);
}

// A history of 400 clips with many equal last_used_at values, gaps in the ids, a mix of
// kinds, pinned flags as the program writes them and as other software might (2, -1), and
// contents that the searches below hit in varied ways.
void fill(store::Connection& db, unsigned seed) {
  // A fixed seed repeats the same data, which lets the prune test build several identical pairs
  // from one seed.
  std::mt19937 random(seed);
  const char* kinds[] = {"text", "link", "code", "image"};
  const char* words[] = {"a", "b", "a_b", "50%", "", "ab", "A"};
  const int pinned_values[] = {0, 0, 0, 0, 0, 1, 1, 2, -1};
  for (int i = 0; i < 400; ++i) {
    auto insert = db.prepare(
        "INSERT INTO clips (kind, content, preview, hash, image_path, pinned, created_at, "
        "last_used_at) VALUES (?1, ?2, '', ?3, ?4, ?5, 0, ?6)");
    const std::string kind = kinds[random() % 4];
    ASSERT_TRUE(insert->bind_text(1, kind));
    ASSERT_TRUE(insert->bind_text(
        2, kind == "image" ? "" : std::string(words[random() % 7]) + words[random() % 7]));
    ASSERT_TRUE(insert->bind_text(3, "h:" + std::to_string(i)));
    if (kind == "image") {
      ASSERT_TRUE(insert->bind_text(4, "/images/" + std::to_string(i) + ".png"));
    } else {
      ASSERT_TRUE(insert->bind_null(4));
    }
    ASSERT_TRUE(insert->bind_int(5, pinned_values[random() % 9]));
    // Only 40 distinct times over 400 rows, so most rows share their last_used_at with others.
    ASSERT_TRUE(insert->bind_int(6, static_cast<std::int64_t>(random() % 40)));
    ASSERT_TRUE(insert->run());
  }
  // Removes every id where id % 17 == 3, leaving gaps in the ids.
  exec(db, "DELETE FROM clips WHERE id % 17 = 3");
}

// The program's store, and a copy of its data with the plain schema (no list index).
class StorePair {
 public:
  // dir_ is declared first, so both files' directory exists before either store is opened.
  explicit StorePair(unsigned seed)
      : state_(open_store(dir_.path() / "vellorin.db"), store::Settings{}, dir_.path() / "images"),
        plain_(open_store(dir_.path() / "plain.db")) {
    const std::string plain_file = (dir_.path() / "plain.db").string();
    state_.db.with([&](store::Connection& db) {
      fill(db, seed);
      exec(plain_, "DELETE FROM clips");
      // Copying through ATTACH with SELECT * keeps every id, so both databases hold the same rows
      // under the same ids.
      exec(db, "ATTACH DATABASE '" + plain_file + "' AS plain");
      exec(db, "INSERT INTO plain.clips SELECT * FROM main.clips");
      exec(db, "DETACH DATABASE plain");
    });
    // Only the copy loses the list index; the program's database keeps it.
    exec(plain_, "DROP INDEX idx_clips_list");
  }
  AppState& state() { return state_; }
  store::Connection& plain() { return plain_; }

 private:
  TempDir dir_;
  AppState state_;
  store::Connection plain_;
};

TEST(ListAndPruneThroughTheIndex, ListGivesThePlainStatementsRowsInItsOrder) {
  StorePair pair(7);
  for (std::string_view filter : {"all", "pinned", "text", "image", "link", ""}) {
    for (std::string_view query : {"", "a", "a_b", " b ", "50%"}) {
      for (std::uint32_t limit : {0u, 1u, 9u, 200u}) {
        auto clips = pair.state().db.with(
            [&](store::Connection& db) { return store::query_clips(db, query, filter, limit); });
        ASSERT_TRUE(clips) << clips.error();
        std::vector<std::int64_t> got;
        for (const store::Clip& clip : *clips) got.push_back(clip.id);

        auto plain = pair.plain().prepare(plain_list_statement(filter));
        ASSERT_TRUE(plain);
        // The reference trims and escapes the query the same way before wrapping it in %, so both
        // sides search the same text.
        const std::string_view trimmed = text::trim_white_space(query);
        ASSERT_TRUE(plain->bind_text(1, "%" + store::escape_like(trimmed) + "%"));
        ASSERT_TRUE(plain->bind_int(2, limit));
        if (filter != "all" && filter != "pinned") {
          ASSERT_TRUE(plain->bind_text(3, filter));
        }
        EXPECT_EQ(got, ids_of(*plain))
            << "filter \"" << filter << "\", query \"" << query << "\", limit " << limit;
      }
    }
  }
}

TEST(ListAndPruneThroughTheIndex, PruneDeletesWhatThePlainStatementsDelete) {
  for (unsigned seed : {1u, 2u, 3u}) {
    // The probe only counts unpinned rows to pick limits around that count; each limit then gets a
    // fresh pair, because pruning changes the data.
    StorePair probe(seed);
    const std::int64_t unpinned =
        query_int(probe.plain(), "SELECT count(*) FROM clips WHERE pinned = 0");
    for (std::int64_t limit : {std::int64_t{0}, std::int64_t{1}, std::int64_t{50}, unpinned - 1,
                               unpinned, unpinned + 5}) {
      StorePair pair(seed);
      auto paths = pair.state().db.with([&](store::Connection& db) {
        return store::prune_history(db, static_cast<std::uint32_t>(limit));
      });
      ASSERT_TRUE(paths) << paths.error().message;

      // The paths are read before the deletion, skipping rows whose image_path is NULL.
      auto select = pair.plain().prepare("SELECT image_path FROM clips WHERE " +
                                         std::string(kPlainPruneCondition));
      ASSERT_TRUE(select->bind_int(1, limit));
      std::vector<std::string> plain_paths;
      while (select->step().value_or(false)) {
        if (auto path = select->column_optional_text(0).value()) plain_paths.push_back(*path);
      }
      auto remove =
          pair.plain().prepare("DELETE FROM clips WHERE " + std::string(kPlainPruneCondition));
      ASSERT_TRUE(remove->bind_int(1, limit));
      ASSERT_TRUE(remove->run());

      // Compared in order, so the program must return paths in the order the plain select gives
      // them.
      EXPECT_EQ(*paths, plain_paths) << "seed " << seed << ", limit " << limit;
      pair.state().db.with([&](store::Connection& db) {
        EXPECT_EQ(all_ids(db), all_ids(pair.plain())) << "seed " << seed << ", limit " << limit;
      });
    }
  }
}

// Every statement that `run` prepares on the connection, as written.
std::vector<std::string> statements_prepared(store::Connection& db,
                                             const std::function<void()>& run) {
  std::vector<std::string> texts;
  // SQLITE_TRACE_STMT calls back as each statement starts, and sqlite3_sql gives the text as
  // prepared; consecutive repeats of one text are kept once.
  sqlite3_trace_v2(
      db.raw(), SQLITE_TRACE_STMT,
      [](unsigned, void* out, void* statement, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        auto& list = *static_cast<std::vector<std::string>*>(out);
        if (sql && (list.empty() || list.back() != sql)) list.emplace_back(sql);
        return 0;
      },
      &texts);
  run();
  // The callback holds a pointer to texts, so it is removed before texts is returned.
  sqlite3_trace_v2(db.raw(), 0, nullptr, nullptr);
  return texts;
}

std::string plan_of(store::Connection& db, const std::string& sql) {
  auto explain = db.prepare("EXPLAIN QUERY PLAN " + sql);
  EXPECT_TRUE(explain) << sql;
  std::string plan;
  while (explain && explain->step().value_or(false)) plan += explain->column_text(3).value() + "\n";
  return plan;
}

TEST(ListAndPruneThroughTheIndex, NeitherScansTheTableNorSorts) {
  TempDir dir;
  AppState state(open_store(dir.path() / "vellorin.db"), store::Settings{}, dir.path() / "images");
  state.db.with([](store::Connection& db) { fill(db, 5); });
  // The connection's address is taken out of with, so the trace hook and the plans below run on it
  // directly.
  store::Connection& db = *state.db.with([](store::Connection& c) { return &c; });

  std::vector<std::string> texts;
  for (std::string_view filter : {"all", "pinned", "code"}) {
    auto run =
        statements_prepared(db, [&] { ASSERT_TRUE(store::query_clips(db, "", filter, 200)); });
    // Without a search the rows come from the index alone, never from the table's records.
    for (const std::string& sql : run) {
      EXPECT_NE(plan_of(db, sql).find("COVERING INDEX idx_clips_list"), std::string::npos) << sql;
    }
    texts.insert(texts.end(), run.begin(), run.end());
  }
  auto prune = statements_prepared(db, [&] { ASSERT_TRUE(store::prune_history(db, 10)); });
  // With 10 as the limit there is something to delete, so all three statements run.
  EXPECT_EQ(prune.size(), 3u) << "a count, the image paths, the deletion";
  texts.insert(texts.end(), prune.begin(), prune.end());

  for (const std::string& sql : texts) {
    const std::string plan = plan_of(db, sql);
    // Every statement must use the list index, sort nothing in a temporary B-tree and never scan
    // the whole table.
    EXPECT_NE(plan.find("idx_clips_list"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << sql << "\n" << plan;
    EXPECT_EQ(plan.find("SCAN clips\n"), std::string::npos) << sql << "\n" << plan;
  }

  // Within the limit, pruning is the one count over the index.
  auto within = statements_prepared(db, [&] { ASSERT_TRUE(store::prune_history(db, 10'000)); });
  ASSERT_EQ(within.size(), 1u);
  EXPECT_NE(plan_of(db, within[0]).find("COVERING INDEX idx_clips_list"), std::string::npos);
}

}  // namespace
