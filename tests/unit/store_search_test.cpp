// The history search answers exactly what the plain statement `content LIKE '%' || escaped ||
// '%' ESCAPE '\'` answers on the same database (same rows, same order), also where it reads big
// contents piece by piece or passes them by on their stored byte pairs, and on contents where a
// byte search alone would answer otherwise than LIKE.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/clip_changes.h"
#include "store/clips.h"
#include "store_temp_db.h"
#include "text/white_space.h"

namespace {

std::vector<std::int64_t> listed_ids(store::Connection& db, std::string_view query,
                                     std::uint32_t limit) {
  auto clips = store::query_clips(db, query, "all", limit);
  EXPECT_TRUE(clips) << clips.error();
  std::vector<std::int64_t> ids;
  if (clips) {
    for (const store::Clip& clip : *clips) ids.push_back(clip.id);
  }
  return ids;
}

std::vector<std::int64_t> like_ids(store::Connection& db, std::string_view query,
                                   std::uint32_t limit) {
  auto plain = db.prepare(
      "SELECT id FROM clips WHERE content LIKE ?1 ESCAPE '\\' "
      "ORDER BY pinned DESC, last_used_at DESC LIMIT ?2");
  EXPECT_TRUE(plain);
  EXPECT_TRUE(plain->bind_text(1, "%" + store::escape_like(text::trim_white_space(query)) + "%"));
  EXPECT_TRUE(plain->bind_int(2, limit));
  std::vector<std::int64_t> ids;
  while (plain->step().value_or(false)) ids.push_back(plain->column_int(0).value());
  return ids;
}

// Big contents: digits (which no searched text below holds but "0"), with `inserted` written
// over them at `at`.
std::string big_with(std::string_view inserted, std::size_t at, std::size_t size = 300'000) {
  std::string text;
  while (text.size() < size) text += "0123456789";
  text.resize(size);
  text.replace(at, inserted.size(), inserted);
  return text;
}

class SearchAsLike : public ::testing::Test {
 protected:
  SearchAsLike() : db_(open_store(dir_.path() / "vellorin.db")) {}

  // Stored as the program stores a capture (byte pairs written for big plain contents).
  void capture(const std::string& content) {
    store::NewClip clip{
        "text",       content,      content.substr(0, 40), "t:" + std::to_string(++hashes_),
        std::nullopt, std::nullopt, std::nullopt};
    ASSERT_TRUE(store::record_clip(db_, clip));
    // Equal times for some, so that the order among them is the database's.
    exec(db_, "UPDATE clips SET last_used_at = " + std::to_string(hashes_ / 3) + ", pinned = " +
                  std::to_string(hashes_ % 7 == 0) + " WHERE id = last_insert_rowid()");
  }
  // Stored by other software: any bytes, TEXT or BLOB (a hexadecimal literal).
  void outside(std::string_view value_sql) {
    ++hashes_;
    exec(db_,
         "INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
         "VALUES ('text', " +
             std::string(value_sql) + ", '', 'o:" + std::to_string(hashes_) + "', 0, " +
             std::to_string(hashes_ / 3) + ")");
  }

  TempDir dir_;
  store::Connection db_;
  int hashes_ = 0;
};

TEST_F(SearchAsLike, RowsAndOrderOfThePlainStatement) {
  for (const char* small :
       {"Hello World", "hello world", "HELLO", "Élan vital", "élan", "ÉLAN", "50% off",
        "50 percent", "a_b", "axb", "back\\slash", "back/slash", "  spaced  out  ", "tab\there",
        "日本語のテキスト", "😀 smile", "", "Straße", "STRASSE"}) {
    capture(small);
  }
  // Beyond the head, and across each place where a big content is cut into pieces (16, 48,
  // 112 and 240 KiB), a multibyte character among them.
  capture(big_with("needle", 250'000));
  capture(big_with("NeEdLe in upper case", 8'000));
  capture(big_with("straddle", 16 * 1024 - 4));
  capture(big_with("a much longer straddling text of forty b", 48 * 1024 - 20));
  capture(big_with("日本", 112 * 1024 - 4));
  capture(big_with("Élan", 240 * 1024 - 1));
  capture(big_with("tail", 300'000 - 4));
  // What only LIKE reads right: an overlong form that LIKE reads as "é" (beyond the head, which
  // the list checks), a NUL that ends the text for LIKE, U+FFFE that LIKE reads as U+FFFD, a
  // BLOB, an integer, the same in big contents.
  outside("CAST(substr(hex(zeroblob(3000)), 1, 5000) || 'caf' || x'e083a9' AS TEXT)");
  outside("CAST(x'616263006e65656469' AS TEXT)");
  outside("CAST(x'78efbfbe79' AS TEXT)");
  outside("x'48656c6c6f20626c6f62'");
  outside("5012");
  outside("CAST(substr(hex(zeroblob(50000)), 1, 99990) || x'e083a9' || 'zz' AS TEXT)");
  outside("CAST('needle' || x'00' || substr(hex(zeroblob(50000)), 1, 99990) AS TEXT)");

  // (An empty search lists every row from the list index alone, a BLOB content too, which
  // LIKE '%%' leaves out on builds that never match a BLOB; ListAndPruneThroughTheIndex checks
  // it on text.)
  const std::vector<std::string> queries = {"hello",
                                            "HELLO",
                                            "World",
                                            "o w",
                                            "é",
                                            "É",
                                            "élan",
                                            "ÉLAN",
                                            "Élan",
                                            "50%",
                                            "%",
                                            "_",
                                            "a_b",
                                            "\\",
                                            "back\\sl",
                                            "spaced  out",
                                            " needle\t",
                                            "\u3000needle",
                                            "NEEDLE",
                                            "needle",
                                            "in upper",
                                            "straddle",
                                            "longer straddling text of forty b",
                                            "日本",
                                            "本語",
                                            "😀",
                                            "Straße",
                                            "strasse",
                                            "ß",
                                            "tail",
                                            "l",
                                            "zzz",
                                            "caf",
                                            "café",
                                            "abc",
                                            "nee",
                                            "\uFFFD",
                                            "x",
                                            "y",
                                            "blob",
                                            "0",
                                            "01",
                                            "90",
                                            "zz",
                                            std::string("c\0n", 3),
                                            std::string(60'000, 'a')};
  for (int pass : {1, 2}) {
    // First without any byte pairs kept (as after contents stored by other software), then with
    // those the first pass wrote.
    if (pass == 1) exec(db_, "DELETE FROM clip_byte_pairs");
    for (const std::string& query : queries) {
      for (std::uint32_t limit : {200u, 2u}) {
        if (query.size() > 50'000) {
          auto clips = store::query_clips(db_, query, "all", limit);
          ASSERT_FALSE(clips);
          EXPECT_EQ(clips.error(), "LIKE or GLOB pattern too complex");
          continue;
        }
        EXPECT_EQ(listed_ids(db_, query, limit), like_ids(db_, query, limit))
            << "pass " << pass << ", query \"" << query << "\", limit " << limit;
      }
    }
  }
}

TEST_F(SearchAsLike, BigContentsKeepTheirBytePairsOnlyWhileTheyStand) {
  const std::string needle_late = big_with("needle", 200'000);
  capture(needle_late);  // captured: its pairs are written with it
  capture("small needle");
  outside("'needle' || substr(hex(zeroblob(50000)), 1, 99990)");  // none until a search
  const auto pairs_of = [&] {
    return query_text(db_, "SELECT coalesce(group_concat(id), '') FROM clip_byte_pairs");
  };
  EXPECT_EQ(pairs_of(), "1");
  EXPECT_EQ(listed_ids(db_, "needle", 200), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(pairs_of(), "1,3");

  // The stored pairs decide without the content: rows that say the content holds no "n" keep
  // clip 1 out although its content holds "needle".
  exec(db_, "UPDATE clip_byte_pairs SET pairs = zeroblob(8224) WHERE id = 1");
  EXPECT_EQ(listed_ids(db_, "needle", 200), (std::vector<std::int64_t>{3, 2}));

  // A content changed, or a row replaced under the same id, by other software loses its pairs;
  // so does a deleted clip.
  exec(db_, "UPDATE clips SET content = content || 'x' WHERE id = 1");
  EXPECT_EQ(pairs_of(), "3");
  EXPECT_EQ(listed_ids(db_, "needle", 200), (std::vector<std::int64_t>{3, 1, 2}));
  EXPECT_EQ(pairs_of(), "1,3");
  exec(db_,
       "INSERT OR REPLACE INTO clips (id, kind, content, preview, hash, created_at, "
       "last_used_at) VALUES (3, 'text', 'other', '', 'r:1', 0, 0)");
  EXPECT_EQ(pairs_of(), "1");
  exec(db_, "DELETE FROM clips WHERE id = 1");
  EXPECT_EQ(pairs_of(), "");
}

}  // namespace
