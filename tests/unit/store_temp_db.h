#pragma once
// A fresh database file in a folder of its own for each test; both go away with the fixture.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <string_view>

#include "store/db.h"
#include "store/schema.h"

class TempDir {
 public:
  TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      path_ = base / ("vellorin-test-" + std::to_string(random()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// An opened store with the schema applied.
inline store::Connection open_store(const std::filesystem::path& file) {
  auto db = store::Connection::open(file);
  if (!db) throw std::runtime_error("open: " + db.error().message);
  if (auto schema = store::init_schema(*db); !schema)
    throw std::runtime_error("schema: " + schema.error().message);
  return std::move(*db);
}

// Runs SQL that the test itself wrote and must succeed.
inline void exec(store::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  ASSERT_TRUE(statement) << statement.error().message;
  auto done = statement->run();
  ASSERT_TRUE(done) << done.error().message;
}

// A single integer or text answer of a query the test wrote.
inline std::int64_t query_int(store::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement || !statement->step().value_or(false))
    throw std::runtime_error("query_int failed");
  return statement->column_int(0).value();
}

inline std::string query_text(store::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  if (!statement || !statement->step().value_or(false))
    throw std::runtime_error("query_text failed");
  return statement->column_text(0).value();
}
