#pragma once
// The SQLite connection and statement handles. sqlite3.h stays out of headers: callers see only
// these types. Statements finalize themselves.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "os/file_identity.h"

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// A database error as the page sees it: SQLite's own message for a failing statement, or this
// layer's text ("Query returned no rows", a column conversion error naming the column and the
// storage class found).
struct DbError {
  std::string message;
};

inline constexpr std::string_view kNoRowsMessage = "Query returned no rows";

class Connection;

// One prepared statement with numbered parameters (?1, ?2, ...).
class Statement {
 public:
  Statement(Statement&&) noexcept;
  Statement& operator=(Statement&&) noexcept;
  ~Statement();

  std::expected<void, DbError> bind_text(int index, std::string_view text);
  std::expected<void, DbError> bind_int(int index, std::int64_t value);
  std::expected<void, DbError> bind_null(int index);

  // Steps once: true when a row is available, false when the statement is done.
  std::expected<bool, DbError> step();
  // Steps until done, ignoring rows.
  std::expected<void, DbError> run();
  // Makes the statement ready to step again (sqlite3_reset).
  std::expected<void, DbError> reset();

  // Column readers with the storage-class checks of the records: an INTEGER must be INTEGER,
  // a text must be TEXT and valid UTF-8; otherwise a DbError naming the column index and name
  // and the storage class found.
  std::expected<std::int64_t, DbError> column_int(int index) const;
  std::expected<std::optional<std::int64_t>, DbError> column_optional_int(int index) const;
  std::expected<std::string, DbError> column_text(int index) const;
  std::expected<std::optional<std::string>, DbError> column_optional_text(int index) const;

  int parameter_count() const;
  sqlite3_stmt* raw() const { return stmt_.get(); }

 private:
  friend class Connection;
  struct Finalize {
    void operator()(sqlite3_stmt* s) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt);
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

// The program's one connection.
class Connection {
 public:
  // Opens with the program's parameters: flags 0x02008046 (read-write, create, URI, no mutex,
  // extended result codes) and SQLite's refusal of links, busy timeout 5000 ms, and the check
  // that the library is thread-safe. The file, and its -wal, -shm and -journal files where they
  // exist, must be plain files of the user's own: anything else at those paths (a link, a FIFO,
  // a device, a file of another user) is refused before SQLite opens anything, with an error
  // that says what is there and names the path; a missing file is created empty, for the user
  // alone. When SQLite cannot open the file the error is SQLite's message, ": " and the path.
  static std::expected<Connection, DbError> open(const std::filesystem::path& path);

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  // Compiles the one statement `sql` starts with (trailing text is ignored).
  //
  // Every statement goes to the database at the connection's path: when the file opened was
  // removed or another put in its place (and no statement of this connection is still open), the
  // connection first goes on in the database at the path, made new when nothing is there, and
  // says so in one line on standard error. When that cannot be done, the statement fails with an
  // error that says so, and the next one tries again.
  std::expected<Statement, DbError> prepare(std::string_view sql);

  // Compiles the first statement of `sql` and says how many bytes of the text it took; the
  // statement is absent when that stretch holds only blanks or comments. For running a script
  // statement by statement.
  struct Prepared {
    std::optional<Statement> statement;
    std::size_t consumed = 0;
  };
  std::expected<Prepared, DbError> prepare_first(std::string_view sql);

  // The first bytes (at most `max_bytes`) of the TEXT or BLOB value in `column` of the row
  // `rowid`, and the value's whole size in bytes, read through an incremental handle: only the
  // pages that hold those bytes are read, not the rest of a value of megabytes.
  struct ValueHead {
    std::string bytes;
    std::int64_t size = 0;
  };
  std::expected<ValueHead, DbError> read_value_head(std::string_view table, std::string_view column,
                                                    std::int64_t rowid, std::size_t max_bytes);

  // Copies what the write-ahead log holds into the database file and empties the log; fails when
  // readers keep it from finishing within the busy wait.
  std::expected<void, DbError> checkpoint();

  // Copies what the write-ahead log holds into the database file, empties the log and closes the
  // connection, so the file alone holds everything committed. Afterwards every prepare fails
  // with "the database is closed". The connection stays open when this fails.
  std::expected<void, DbError> close();

  // True when the file that the connection opened is no longer the one at its path: removed, or
  // another file put in its place. Never for a database without a file of its own.
  bool file_replaced() const;
  const std::filesystem::path& path() const { return path_; }
  bool is_open() const { return db_ != nullptr; }

  std::int64_t changes() const;            // sqlite3_changes64
  std::int64_t last_insert_rowid() const;  // sqlite3_last_insert_rowid
  DbError last_error() const;              // sqlite3_errmsg as a DbError
  sqlite3* raw() const { return db_.get(); }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db);
  // Goes on in the database at path_ when the file opened is no longer there; see prepare().
  std::expected<void, DbError> stay_at_path();
  std::expected<void, DbError> follow_path();
  std::unique_ptr<sqlite3, Close> db_;
  std::filesystem::path path_;
  std::optional<os::FileIdentity> file_;  // the file opened at path_
  bool closed_ = false;                   // by close(): never opened again
};

}  // namespace store
