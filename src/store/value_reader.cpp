/*
 * Wraps one SQLite incremental-blob handle bound to a table and column. The handle is opened for
 * the first row, moved to later rows with reopen and closed through the Close deleter.
 */
#include "store/value_reader.h"

#include <sqlite3.h>

#include <limits>

namespace store {

void ValueReader::Close::operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }

ValueReader::ValueReader(Connection& db, std::string_view table, std::string_view column)
    : db_(db), table_(table), column_(column) {}

std::expected<void, DbError> ValueReader::open_row(std::int64_t rowid) {
  if (blob_) {
    // Reopen moves the open handle to another row of the same column, with no need to open a new
    // one.
    if (sqlite3_blob_reopen(blob_.get(), rowid) == SQLITE_OK) return {};
    // A handle that failed to move is left aborted: it is dropped and the next row opens anew.
    DbError error = db_.last_error();
    blob_.reset();
    return std::unexpected(std::move(error));
  }
  sqlite3_blob* raw = nullptr;
  const int rc =
      sqlite3_blob_open(db_.raw(), "main", table_.c_str(), column_.c_str(), rowid, 0, &raw);
  // The handle is owned at once, so a handle returned along with a failure code is still closed.
  std::unique_ptr<sqlite3_blob, Close> opened(raw);
  if (rc != SQLITE_OK) return std::unexpected(db_.last_error());
  blob_ = std::move(opened);
  return {};
}

std::int64_t ValueReader::size() const { return blob_ ? sqlite3_blob_bytes(blob_.get()) : 0; }

std::expected<void, DbError> ValueReader::read(std::int64_t offset, char* out, std::size_t count) {
  if (!blob_) return std::unexpected(DbError{"no value is open for reading"});
  if (count == 0) return {};
  // sqlite3_blob_read takes int sizes, so larger values are refused rather than truncated. A read
  // past the value's end fails inside SQLite.
  if (count > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      offset > std::numeric_limits<int>::max()) {
    return std::unexpected(DbError{"a read beyond what one value can hold"});
  }
  if (sqlite3_blob_read(blob_.get(), out, static_cast<int>(count), static_cast<int>(offset)) !=
      SQLITE_OK) {
    return std::unexpected(db_.last_error());
  }
  return {};
}

}  // namespace store
