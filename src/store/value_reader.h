#pragma once
// Reads a TEXT or BLOB value of one column piece by piece (SQLite's incremental handle): only the
// pages that hold the bytes asked for are read, so a content of megabytes can be looked at from
// its start and left as soon as the answer is known. One handle moves from row to row.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "store/db.h"

struct sqlite3_blob;

namespace store {

class ValueReader {
 public:
  ValueReader(Connection& db, std::string_view table, std::string_view column);

  // Points the reader at the value of row `rowid`. Fails when there is no such row or the
  // value is neither TEXT nor BLOB; the next call then starts afresh.
  std::expected<void, DbError> open_row(std::int64_t rowid);
  // Lets go of the row, so that nothing is read any more.
  void close() { blob_.reset(); }
  // The value's size in bytes.
  std::int64_t size() const;
  // Copies `count` bytes from `offset` onwards into `out` (which must have room for them).
  std::expected<void, DbError> read(std::int64_t offset, char* out, std::size_t count);

 private:
  struct Close {
    void operator()(sqlite3_blob* blob) const;
  };
  Connection& db_;
  std::string table_;
  std::string column_;
  std::unique_ptr<sqlite3_blob, Close> blob_;
};

}  // namespace store
