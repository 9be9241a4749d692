/*
 * Tests the clip store: how a database row becomes a Clip and when a row is refused, the JSON form
 * of clip lists, searching, filtering, ordering and limiting in query_clips, LIKE escaping, lookup
 * by id, id-bound statements, pruning and image file removal. The ClipStore fixture opens a store
 * in a temporary directory inside an AppState and sends every database access through
 * state_.db.with, which hands the lambda the connection and returns its result. Rows are inserted
 * with plain SQL, each with its own hash, so every test sets exactly the columns it needs.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "state/app_state.h"
#include "store/clips.h"
#include "store_temp_db.h"

namespace {

using store::Clip;

// A store with rows inserted by plain SQL, so that each test shows exactly what is in the table.
class ClipStore : public ::testing::Test {
 protected:
  // dir_ is declared before state_, so it is built first and its path already exists when the
  // store is opened here; swapping the two declarations would open the store under a path that
  // does not exist yet.
  ClipStore()
      : state_(open_store(dir_.path() / "vellorin.db"), store::Settings{}, dir_.path() / "images") {
  }

  // Inserts a row and gives its id.
  std::int64_t add(std::string_view kind, std::string_view content, std::int64_t last_used_at,
                   bool pinned = false, std::optional<std::string> image_path = std::nullopt) {
    // Parameters are reused: ?2 fills both content and preview, ?5 both width and height, ?7 both
    // created_at and last_used_at, so one call sets all six columns.
    return state_.db.with([&](store::Connection& db) {
      auto insert = db.prepare(
          "INSERT INTO clips (kind, content, preview, hash, image_path, width, height, pinned, "
          "created_at, last_used_at) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?7)");
      EXPECT_TRUE(insert);
      EXPECT_TRUE(insert->bind_text(1, kind));
      EXPECT_TRUE(insert->bind_text(2, content));
      // The counter gives every inserted row a new hash ("h:1", "h:2", …), so equal contents never
      // collide on the table's unique hash column.
      EXPECT_TRUE(insert->bind_text(3, "h:" + std::to_string(++hashes_)));
      if (image_path) {
        EXPECT_TRUE(insert->bind_text(4, *image_path));
        // Image rows get 16 for both width and height; rows without an image path leave both NULL.
        EXPECT_TRUE(insert->bind_int(5, 16));
      } else {
        EXPECT_TRUE(insert->bind_null(4));
        EXPECT_TRUE(insert->bind_null(5));
      }
      EXPECT_TRUE(insert->bind_int(6, pinned ? 1 : 0));
      EXPECT_TRUE(insert->bind_int(7, last_used_at));
      EXPECT_TRUE(insert->run());
      // Read inside the same with call, so it is the id of the row inserted just above.
      return db.last_insert_rowid();
    });
  }

  void sql(std::string_view text) {
    state_.db.with([&](store::Connection& db) { exec(db, text); });
  }

  std::expected<std::vector<store::Clip>, std::string> list(std::string_view query,
                                                            std::string_view filter,
                                                            std::optional<std::uint32_t> limit) {
    return state_.db.with(
        [&](store::Connection& db) { return store::query_clips(db, query, filter, limit); });
  }

  // On a query error this records a test failure and returns an empty vector, so callers compare
  // against the expected contents without checking the error themselves.
  std::vector<std::string> contents(std::string_view query, std::string_view filter,
                                    std::optional<std::uint32_t> limit = std::nullopt) {
    auto clips = list(query, filter, limit);
    EXPECT_TRUE(clips) << clips.error();
    std::vector<std::string> out;
    if (clips) {
      for (const Clip& clip : *clips) out.push_back(clip.content);
    }
    return out;
  }

  // The outer expected carries a database error; a value holding an empty optional means no row
  // has that id.
  std::expected<std::optional<Clip>, store::DbError> get(std::int64_t id) {
    return state_.db.with([&](store::Connection& db) { return store::get_clip(db, id); });
  }

  TempDir dir_;
  AppState state_;
  int hashes_ = 0;
};

using Strings = std::vector<std::string>;

// ---- clip_from_row ----

TEST_F(ClipStore, RowMapsToClip) {
  const auto id = add("image", "", 7, true, "/data/images/ab.png");
  // Pushes each column to an edge of its range: width at the largest unsigned 32-bit value, height
  // 0, pinned 2, and a negative created_at.
  sql("UPDATE clips SET width = 4294967295, height = 0, pinned = 2, use_count = 3, created_at = "
      "-5");
  auto clip = get(id);
  // When the call succeeds but finds no row, the message reads "no row"; otherwise it shows the
  // database error.
  ASSERT_TRUE(clip && *clip) << (clip ? "no row" : clip.error().message);
  const Clip& c = **clip;
  EXPECT_EQ(c.id, id);
  EXPECT_EQ(c.kind, "image");
  EXPECT_EQ(c.image_path, "/data/images/ab.png");
  EXPECT_EQ(c.width, 4294967295u);
  EXPECT_EQ(c.height, 0u);
  EXPECT_TRUE(c.pinned);  // any value other than 0
  EXPECT_EQ(c.created_at, -5);
  EXPECT_EQ(c.last_used_at, 7);
  EXPECT_EQ(c.use_count, 3);
}

TEST_F(ClipStore, RowWithWrongTypesIsRefusedNamingTheColumn) {
  struct Case {
    const char* change;
    const char* message;
  };
  // The numbers in the messages are positions in what the mapper reads, not positions in the
  // table: width is reported as column 5 although it is the seventh column of clips.
  const Case cases[] = {
      {"width = 16.5", "column 5 (width) holds REAL, expected INTEGER"},
      {"width = 4294967296",
       "column 5 (width) holds 4294967296, out of range for an unsigned 32-bit integer"},
      {"height = -1", "column 6 (height) holds -1, out of range for an unsigned 32-bit integer"},
      {"width = 'wide'", "column 5 (width) holds TEXT, expected INTEGER"},
      {"content = x'6869'", "column 2 (content) holds BLOB, expected TEXT"},
      {"content = CAST(x'c328' AS TEXT)", "column 2 (content) holds TEXT that is not valid UTF-8"},
      {"pinned = 0.5", "column 7 (pinned) holds REAL, expected INTEGER"},
      {"last_used_at = 'now'", "column 9 (last_used_at) holds TEXT, expected INTEGER"},
      {"image_path = x'61'", "column 4 (image_path) holds BLOB, expected TEXT"},
  };
  // The columns' affinities turn lossless values such as 16.0 or '16' into integers, so only
  // values that cannot be converted show the checks.
  for (const auto& c : cases) {
    // Each case starts from a valid row that has an image path, so width, height and image_path
    // hold proper values before the one change is applied.
    const auto id = add("text", "a", 1, false, "/p.png");
    sql(std::string("UPDATE clips SET ") + c.change + " WHERE id = " + std::to_string(id));
    auto clip = get(id);
    ASSERT_FALSE(clip) << c.change;
    EXPECT_EQ(clip.error().message, c.message);
    // Clearing the table keeps each case independent; hashes_ still rises, so the next insert gets
    // a new hash anyway.
    sql("DELETE FROM clips");
  }
}

TEST_F(ClipStore, OneBadRowFailsTheWholeList) {
  add("text", "good", 3);
  const auto id = add("image", "", 2, false, "/p.png");
  add("text", "good too", 1);
  // Only the middle row is broken; the rows before and after it are valid.
  sql("UPDATE clips SET width = 1.5 WHERE id = " + std::to_string(id));
  auto listed = list("", "all", std::nullopt);
  ASSERT_FALSE(listed);
  // query_clips returns the mapper's message as a plain string, not as a DbError.
  EXPECT_EQ(listed.error(), "column 5 (width) holds REAL, expected INTEGER");
}

// ---- JSON form ----

TEST(ClipJson, TextAndImageClips) {
  // Only id, kind, content, preview and the times are set, so the JSON shows the defaults: null
  // image path and sizes, pinned false, useCount 0 and partial false.
  Clip text;
  text.id = 3;
  text.kind = "text";
  text.content = text.preview = "hi";
  text.created_at = 1;
  text.last_used_at = -2;
  Clip image;
  image.id = 4;
  image.kind = "image";
  image.preview = "Image 2×1";
  image.image_path = "C:\\i\\a.png";
  image.width = 2;
  image.height = 1;
  image.pinned = true;
  image.created_at = 5;
  image.last_used_at = 6;
  image.use_count = 7;
  EXPECT_EQ(
      store::clip_list_json({text, image}),
      R"([{"id":3,"kind":"text","content":"hi","preview":"hi","imagePath":null,"width":null,)"
      R"("height":null,"pinned":false,"createdAt":1,"lastUsedAt":-2,"useCount":0,)"
      R"("partial":false},)"
      R"({"id":4,"kind":"image","content":"","preview":"Image 2×1","imagePath":"C:\\i\\a.png",)"
      R"("width":2,"height":1,"pinned":true,"createdAt":5,"lastUsedAt":6,"useCount":7,)"
      R"("partial":false}])");
  // An empty list gives an empty JSON array.
  EXPECT_EQ(store::clip_list_json({}), "[]");
}

TEST(ClipJson, ContentEscapes) {
  Clip clip;
  // The literal is split because a \x escape takes every following hex digit: written as one
  // piece, "\x01d" would be read as a single escape.
  clip.content =
      "q\"b\\t\tn\nc\x01"
      "d\x7f"
      "é😀";
  std::string out;
  store::write_clip_json(out, clip);
  EXPECT_NE(out.find(R"("content":"q\"b\\t\tn\nc\u0001d)"
                     "\x7f"
                     "é😀\""),
            std::string::npos)
      << out;
}

// ---- query_clips ----

TEST_F(ClipStore, SearchMatchesContentLiterally) {
  // last_used_at falls from row to row, so the expected lists keep insertion order. The image row
  // has empty content and is found only by an empty query.
  add("text", "price 50% off", 10);
  add("text", "5 and 0 percent", 9);
  add("code", "snake a_b case", 8);
  add("code", "axb", 7);
  add("text", "C:\\Temp\\x", 6);
  add("text", "C:Tempx", 5);
  add("text", "hello world", 4);
  add("text", "ÉCOLE", 3);
  add("text", "école", 2);
  add("image", "", 1, false, "/i.png");

  struct Case {
    const char* query;
    Strings expected;
  };
  // %, _ and backslash match only themselves: "50%" misses "5 and 0 percent" and "a_b" misses
  // "axb". A query that is only white space lists everything, and the doubled inner space in
  // "hello  world" is kept, so it matches nothing.
  const Case cases[] = {
      {"",
       {"price 50% off", "5 and 0 percent", "snake a_b case", "axb", "C:\\Temp\\x", "C:Tempx",
        "hello world", "ÉCOLE", "école", ""}},
      {" \t\r\n ",
       {"price 50% off", "5 and 0 percent", "snake a_b case", "axb", "C:\\Temp\\x", "C:Tempx",
        "hello world", "ÉCOLE", "école", ""}},
      {"50%", {"price 50% off"}},
      {"a_b", {"snake a_b case"}},
      {"\\Temp\\", {"C:\\Temp\\x"}},
      {"  HELLO W ", {"hello world"}},  // ASCII letters match either case; inner space stays
      {"\u3000\u00a0hello\u2028\u0085", {"hello world"}},  // Unicode White_Space is trimmed too
      {"école", {"école"}},                                // accented letters only match themselves
      {"É", {"ÉCOLE"}},
      {"hello  world", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(contents(c.query, "all"), c.expected) << c.query;
}

// Order is pinned first, then last_used_at descending: both pinned rows (20, then 1) come before
// the newer unpinned text (40).
TEST_F(ClipStore, FilterAndOrder) {
  add("text", "old pinned", 1, true);
  add("link", "new link", 30);
  add("text", "newer text", 40);
  add("text", "new pinned", 20, true);
  add("image", "", 35, false, "/i.png");
  add("", "no kind", 5);

  struct Case {
    const char* query;
    const char* filter;
    Strings expected;
  };
  // Any filter other than "all" and "pinned" is compared exactly with kind, so "Pinned" and "ALL"
  // select nothing, "" selects the row with an empty kind, and "text" also takes pinned text rows.
  const Case cases[] = {
      {"", "all", {"new pinned", "old pinned", "newer text", "", "new link", "no kind"}},
      {"", "pinned", {"new pinned", "old pinned"}},
      {"", "text", {"new pinned", "old pinned", "newer text"}},
      {"", "image", {""}},
      {"new", "image", {}},  // a non-empty query never matches an image
      {"", "", {"no kind"}},
      {"", "Pinned", {}},  // not the pinned filter: a kind nobody has
      {"", "ALL", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(contents(c.query, c.filter), c.expected) << '"' << c.filter << '"';
  }
}

TEST_F(ClipStore, Limit) {
  // Inserts 250 rows, contents c1 to c250, with last_used_at equal to i, so c250 is the newest.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
      "INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
      "SELECT 'text', 'c' || i, 'c', 't:' || i, i, i FROM n");
  // With no limit at most 200 rows come back.
  EXPECT_EQ(contents("", "all").size(), 200u);
  EXPECT_EQ(contents("", "all", 0u), Strings{});
  EXPECT_EQ(contents("", "all", 3u), (Strings{"c250", "c249", "c248"}));
  // An explicit limit is not capped at 200: the largest unsigned 32-bit value returns all 250
  // rows.
  EXPECT_EQ(contents("", "all", 4294967295u).size(), 250u);
}

// A list row carries at most kListContentBytes of its content, cut where a character ends; the
// search still looks at the whole content.
TEST_F(ClipStore, ListCarriesTheHeadOfEachContentCutWhereACharacterEnds) {
  constexpr std::size_t bound = store::kListContentBytes;
  struct Case {
    std::string content;
    std::size_t head;  // bytes the row carries
  };
  // Worked cuts: with bound-1 'a's, é (two bytes) would be split after its first byte, so the head
  // stops at bound-1; with bound-4 'a's the four-byte 😀 ends exactly on the bound and stays whole.
  const Case cases[] = {
      {std::string(bound, 'a'), bound},
      {std::string(bound + 1, 'a'), bound},
      {std::string(bound - 2, 'a') + "é", bound},       // ends on the bound
      {std::string(bound - 1, 'a') + "é", bound - 1},   // would be cut after its first byte
      {std::string(bound - 1, 'a') + "€", bound - 1},   // three bytes, one before the bound
      {std::string(bound - 2, 'a') + "€x", bound - 2},  // three bytes, two before the bound
      {std::string(bound - 3, 'a') + "😀", bound - 3},   // four bytes, one past it
      {std::string(bound - 4, 'a') + "😀b", bound},      // four bytes, ending on it
      {std::string(3 << 20, 'z') + " needle", bound},   // megabytes
      {"", 0},
  };
  for (const Case& c : cases) {
    sql("DELETE FROM clips");
    const auto id = add("text", c.content, 1);
    // Each case runs both without a search and with "a"; contents holding no 'a' (the empty one
    // and the z's) must then give an empty list.
    for (std::string_view query : {"", "a"}) {
      auto listed = list(query, "all", std::nullopt);
      ASSERT_TRUE(listed) << listed.error();
      if (query == "a" && c.content.find('a') == std::string::npos) {
        EXPECT_TRUE(listed->empty());
        continue;
      }
      ASSERT_EQ(listed->size(), 1u) << c.content.size();
      const Clip& row = listed->front();
      EXPECT_EQ(row.content, c.content.substr(0, c.head)) << c.content.size();
      // partial is true exactly when the row carries less than the whole content.
      EXPECT_EQ(row.partial, c.head < c.content.size()) << c.content.size();
      EXPECT_EQ(row.id, id);
    }
  }
  // A text found by what lies beyond the head.
  add("text", std::string(3 << 20, 'z') + " needle", 2);
  // The needle lies past three MiB of z's, yet it is found; the row still carries only the first
  // bound bytes.
  EXPECT_EQ(contents("needle", "all"), Strings{std::string(bound, 'z')});
}

TEST_F(ClipStore, PatternTooComplexIsSqlitesMessage) {
  add("text", "a", 1);
  // A 50,000-character query makes a pattern longer than SQLite's LIKE pattern limit (50,000 bytes
  // by default), and query_clips returns SQLite's own message.
  auto clips = list(std::string(50'000, 'a'), "all", std::nullopt);
  ASSERT_FALSE(clips);
  EXPECT_EQ(clips.error(), "LIKE or GLOB pattern too complex");
}

TEST(EscapeLike, Cases) {
  // A backslash goes before each backslash, % and _; every other character is copied as it is.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},       {"plain", "plain"},     {"50%", "50\\%"},         {"a_b", "a\\_b"},
      {"\\", "\\\\"}, {"\\%_", "\\\\\\%\\_"}, {"%%__", "\\%\\%\\_\\_"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(store::escape_like(in), out) << in;
}

// ---- get_clip, execute_with_id ----

TEST_F(ClipStore, GetClipOfMissingIdIsNothing) {
  add("text", "a", 1);
  auto clip = get(999);
  ASSERT_TRUE(clip);
  // A missing id is a successful call holding an empty optional, not an error.
  EXPECT_FALSE(*clip);
}

TEST_F(ClipStore, ExecuteWithIdGivesChangedRows) {
  const auto id = add("text", "a", 1);
  auto toggle = [&](std::int64_t target) {
    return state_.db.with([&](store::Connection& db) {
      // 1 - pinned turns 0 into 1 and back.
      return store::execute_with_id(db, "UPDATE clips SET pinned = 1 - pinned WHERE id = ?1",
                                    target);
    });
  };
  EXPECT_EQ(toggle(id), 1);
  EXPECT_TRUE(get(id).value()->pinned);
  // No row has this id, so the count of changed rows is 0 rather than an error.
  EXPECT_EQ(toggle(id + 1), 0);
  auto bad = state_.db.with([&](store::Connection& db) {
    return store::execute_with_id(db, "DELETE FROM nowhere WHERE id = ?1", id);
  });
  ASSERT_FALSE(bad);
  // The statement fails on prepare, and SQLite's message comes back as the DbError.
  EXPECT_EQ(bad.error().message, "no such table: nowhere");
}

// ---- prune_history, remove_image_files ----

TEST_F(ClipStore, PruneKeepsPinnedAndNewestUnpinned) {
  // 600 unpinned clips with last_used_at 1..600 (every tenth an image), 10 old pinned ones.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 600) "
      "INSERT INTO clips (kind, content, preview, hash, image_path, created_at, last_used_at) "
      "SELECT CASE WHEN i % 10 = 0 THEN 'image' ELSE 'text' END, '', '', 't:' || i, "
      "CASE WHEN i % 10 = 0 THEN '/img/' || i || '.png' END, i, i FROM n");
  // The pinned rows have last_used_at 0, older than every unpinned row, so only the pinned flag
  // keeps them.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) "
      "INSERT INTO clips (kind, content, preview, hash, image_path, pinned, created_at, "
      "last_used_at) "
      "SELECT 'image', '', '', 'p:' || i, '/pinned/' || i || '.png', 1, 0, 0 FROM n");

  // Keeping the 500 newest of 600 unpinned rows deletes those with last_used_at 1 to 100; the
  // images among them are 10, 20, …, 100, and only their paths come back.
  auto paths = state_.db.with([](store::Connection& db) { return store::prune_history(db, 500); });
  ASSERT_TRUE(paths) << paths.error().message;
  std::vector<std::string> expected;
  for (int i = 10; i <= 100; i += 10) expected.push_back("/img/" + std::to_string(i) + ".png");
  std::vector<std::string> got = *paths;
  // Both sides are sorted, so the order in which the paths come back is not checked.
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(got, expected);

  state_.db.with([](store::Connection& db) {
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM clips WHERE pinned = 1"), 10);
    EXPECT_EQ(query_int(db, "SELECT count(*) FROM clips WHERE pinned = 0"), 500);
    EXPECT_EQ(query_int(db, "SELECT min(last_used_at) FROM clips WHERE pinned = 0"), 101);
  });

  // At or above the number of unpinned clips nothing goes.
  auto again = state_.db.with([](store::Connection& db) { return store::prune_history(db, 500); });
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->empty());
  // 510 is the 10 pinned rows plus the 500 unpinned ones kept.
  state_.db.with(
      [](store::Connection& db) { EXPECT_EQ(query_int(db, "SELECT count(*) FROM clips"), 510); });
}

TEST_F(ClipStore, PruneToZeroKeepsOnlyPinned) {
  add("text", "a", 1);
  add("text", "b", 2, true);
  // A limit of 0 deletes every unpinned row.
  auto paths = state_.db.with([](store::Connection& db) { return store::prune_history(db, 0); });
  ASSERT_TRUE(paths);
  EXPECT_EQ(contents("", "all"), Strings{"b"});
}

TEST(RemoveImageFiles, GoesOnPastMissingFiles) {
  TempDir dir;
  const auto first = dir.path() / "a.png";
  const auto last = dir.path() / "b.png";
  // The temporary stream writes and closes within the statement, so the file exists and is closed
  // before removal.
  std::ofstream(first) << "x";
  std::ofstream(last) << "x";
  // The middle path was never created; the last file must still be removed.
  store::remove_image_files({first.string(), (dir.path() / "gone.png").string(), last.string()});
  EXPECT_FALSE(std::filesystem::exists(first));
  EXPECT_FALSE(std::filesystem::exists(last));
}

}  // namespace
