#include "store/db.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <utility>

#include "files/files.h"
#include "os/plain_files.h"
#include "store/schema.h"
#include "text/utf8.h"

namespace store {

namespace {

// Read-write, create, URI names, no SQLite-side mutex (the program's own lock serializes every
// use), extended result codes.
constexpr int kOpenFlags = 0x02008046;
#ifdef SQLITE_OPEN_EXRESCODE
static_assert(kOpenFlags == (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI |
                             SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE));
#endif
// SQLite refuses a link anywhere in the path it is given (SQLITE_OPEN_NOFOLLOW, from 3.31.0; older
// libraries ignore the flag, and the file checks below hold alone). It is given the path with its
// folder resolved, so that only a link at the file itself is refused.
constexpr int kNoFollowFlag = 0x01000000;
#ifdef SQLITE_OPEN_NOFOLLOW
static_assert(kNoFollowFlag == SQLITE_OPEN_NOFOLLOW);
#endif
// Libraries before this version ignore the extended-result-codes open flag.
constexpr int kFirstVersionWithExrescodeFlag = 3037000;
constexpr int kBusyTimeoutMs = 5000;

DbError error_of(sqlite3* db) { return DbError{sqlite3_errmsg(db)}; }

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

// The path as UTF-8 text for sqlite3_open_v2; a path that is not valid Unicode or holds a NUL
// cannot be named to SQLite.
std::expected<std::string, DbError> utf8_path(const std::filesystem::path& path) {
  std::string text;
  try {
    // POSIX paths come back byte for byte (and are checked below); wide ones are converted,
    // which fails for an unpaired surrogate.
    const std::u8string u8 = path.u8string();
    text.assign(u8.begin(), u8.end());
  } catch (const std::exception&) {
    return std::unexpected(DbError{"database path is not valid Unicode"});
  }
  if (text.find('\0') != std::string::npos) {
    return std::unexpected(DbError{"database path holds a NUL character"});
  }
  if (!text::is_valid_utf8(text)) {
    return std::unexpected(DbError{"database path is not valid Unicode"});
  }
  return text;
}

// A name that SQLite takes for a database without a file of its own at a path.
bool names_no_file(std::string_view name) {
  return name.empty() || name == ":memory:" || name.starts_with("file:");
}

// The database file and the files that SQLite keeps beside it must be plain files of the user's
// own; the database file is made when missing. A system error in looking is left to SQLite, which
// reports it when it cannot open the file either.
std::expected<std::optional<os::FileIdentity>, DbError> claim_database_files(
    const std::filesystem::path& path) {
  auto unfit = [](const std::filesystem::path& at, const std::string& what) {
    return std::unexpected(DbError{"not a plain file of the user's own but " + what + ": " +
                                   files::path_to_utf8_lossy(at)});
  };
  std::optional<os::FileIdentity> identity;
  if (auto claimed = os::claim_private_file(path)) {
    identity = *claimed;
  } else if (!claimed.error().unfit.empty()) {
    return unfit(path, claimed.error().unfit);
  }
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::path beside = path;
    beside += suffix;
    if (auto checked = os::check_plain_file_if_present(beside);
        !checked && !checked.error().unfit.empty())
      return unfit(beside, checked.error().unfit);
  }
  return identity;
}

}  // namespace

// ---- Statement ----

void Statement::Finalize::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

Statement::Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
Statement::Statement(Statement&&) noexcept = default;
Statement& Statement::operator=(Statement&&) noexcept = default;
Statement::~Statement() = default;

std::expected<void, DbError> Statement::bind_text(int index, std::string_view text) {
  // A null data pointer would bind SQL NULL; an empty text must stay an empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  if (sqlite3_bind_text64(stmt_.get(), index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) !=
      SQLITE_OK) {
    return std::unexpected(error_of(db_));
  }
  return {};
}

std::expected<void, DbError> Statement::bind_int(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_.get(), index, value) != SQLITE_OK)
    return std::unexpected(error_of(db_));
  return {};
}

std::expected<void, DbError> Statement::bind_null(int index) {
  if (sqlite3_bind_null(stmt_.get(), index) != SQLITE_OK) return std::unexpected(error_of(db_));
  return {};
}

std::expected<bool, DbError> Statement::step() {
  switch (sqlite3_step(stmt_.get())) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    default:
      return std::unexpected(error_of(db_));
  }
}

std::expected<void, DbError> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

std::expected<void, DbError> Statement::reset() {
  if (sqlite3_reset(stmt_.get()) != SQLITE_OK) return std::unexpected(error_of(db_));
  return {};
}

namespace {

DbError wrong_type(sqlite3_stmt* stmt, int index, int found, std::string_view wanted) {
  const char* name = sqlite3_column_name(stmt, index);
  std::string message = "column " + std::to_string(index) + " (" + (name ? name : "?") +
                        ") holds " + std::string(storage_class_name(found)) + ", expected " +
                        std::string(wanted);
  return DbError{std::move(message)};
}

}  // namespace

std::expected<std::int64_t, DbError> Statement::column_int(int index) const {
  const int type = sqlite3_column_type(stmt_.get(), index);
  if (type != SQLITE_INTEGER)
    return std::unexpected(wrong_type(stmt_.get(), index, type, "INTEGER"));
  return sqlite3_column_int64(stmt_.get(), index);
}

std::expected<std::optional<std::int64_t>, DbError> Statement::column_optional_int(
    int index) const {
  if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return std::optional<std::int64_t>{};
  auto value = column_int(index);
  if (!value) return std::unexpected(value.error());
  return std::optional<std::int64_t>{*value};
}

std::expected<std::string, DbError> Statement::column_text(int index) const {
  const int type = sqlite3_column_type(stmt_.get(), index);
  if (type != SQLITE_TEXT) return std::unexpected(wrong_type(stmt_.get(), index, type, "TEXT"));
  const unsigned char* data = sqlite3_column_text(stmt_.get(), index);
  const int size = sqlite3_column_bytes(stmt_.get(), index);
  if (data == nullptr) {
    if (sqlite3_errcode(db_) == SQLITE_NOMEM) return std::unexpected(error_of(db_));
    return std::string{};
  }
  std::string text(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
  if (!text::is_valid_utf8(text)) {
    const char* name = sqlite3_column_name(stmt_.get(), index);
    return std::unexpected(DbError{"column " + std::to_string(index) + " (" + (name ? name : "?") +
                                   ") holds TEXT that is not valid UTF-8"});
  }
  return text;
}

std::expected<std::optional<std::string>, DbError> Statement::column_optional_text(
    int index) const {
  if (sqlite3_column_type(stmt_.get(), index) == SQLITE_NULL) return std::optional<std::string>{};
  auto text = column_text(index);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string>{std::move(*text)};
}

int Statement::parameter_count() const { return sqlite3_bind_parameter_count(stmt_.get()); }

// ---- Connection ----

void Connection::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection::Connection(sqlite3* db) : db_(db) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

std::expected<Connection, DbError> Connection::open(const std::filesystem::path& path) {
  if (sqlite3_threadsafe() == 0) {
    return std::unexpected(DbError{"the SQLite library is not built thread-safe"});
  }
  auto name = utf8_path(path);
  if (!name) return std::unexpected(name.error());
  std::optional<os::FileIdentity> identity;
  std::string opened_name = *name;
  if (!names_no_file(*name)) {
    auto claimed = claim_database_files(path);
    if (!claimed) return std::unexpected(claimed.error());
    identity = *claimed;
    auto resolved = utf8_path(os::with_folder_resolved(path));
    if (resolved) opened_name = std::move(*resolved);
  }

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(opened_name.c_str(), &raw, kOpenFlags | kNoFollowFlag, nullptr);
  // Owned from here on, so every failure below closes whatever handle SQLite gave.
  Connection connection(raw);
  if (rc != SQLITE_OK) {
    const char* message = raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc);
    return std::unexpected(DbError{std::string(message) + ": " + *name});
  }
  if (sqlite3_libversion_number() < kFirstVersionWithExrescodeFlag &&
      sqlite3_extended_result_codes(raw, 1) != SQLITE_OK) {
    return std::unexpected(error_of(raw));
  }
  if (sqlite3_busy_timeout(raw, kBusyTimeoutMs) != SQLITE_OK) return std::unexpected(error_of(raw));
  connection.path_ = path;
  connection.file_ = identity ? identity : os::file_identity(path);
  return connection;
}

std::expected<void, DbError> Connection::stay_at_path() {
  if (!db_) {
    if (closed_ || path_.empty()) return std::unexpected(DbError{"the database is closed"});
    return follow_path();  // an earlier attempt could not go on in a new one
  }
  // A statement still open belongs to work begun on this file, which ends on it.
  if (sqlite3_next_stmt(db_.get(), nullptr) != nullptr || !file_replaced()) return {};
  return follow_path();
}

// A file removed or replaced under the running program would take every later write with it
// (into an unlinked file, or beside a file that is not ours). The connection goes on in a
// database at the same path instead. The old file's write-ahead log lies beside that path, and
// SQLite would read it as the new file's: it is emptied into the old file and the old connection
// closed first.
std::expected<void, DbError> Connection::follow_path() {
  auto failed = [](const DbError& error) {
    return std::unexpected(
        DbError{"the database file was removed or replaced, and a new one cannot be made: " +
                error.message});
  };
  if (db_) {
    if (auto emptied = checkpoint(); !emptied) return failed(emptied.error());
    if (sqlite3_close(db_.get()) != SQLITE_OK) return failed(error_of(db_.get()));
    (void)db_.release();
  }
  auto fresh = open(path_);
  std::expected<void, DbError> ready;
  if (!fresh) ready = std::unexpected(fresh.error());
  if (ready) ready = init_schema(*fresh);
  if (!ready) return failed(ready.error());
  *this = std::move(*fresh);
  std::fprintf(stderr,
               "vellorin: the database file was removed or replaced; going on in a new one at %s\n",
               files::path_to_utf8_lossy(path_).c_str());
  return {};
}

std::expected<Connection::Prepared, DbError> Connection::prepare_first(std::string_view sql) {
  if (auto current = stay_at_path(); !current) return std::unexpected(current.error());
  if (sql.empty()) return Prepared{};
  if (sql.size() > static_cast<std::size_t>(INT_MAX))
    return std::unexpected(DbError{"SQL text too long"});
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v3(db_.get(), sql.data(), static_cast<int>(sql.size()), 0, &raw, &tail);
  Statement statement(db_.get(), raw);
  if (rc != SQLITE_OK) return std::unexpected(error_of(db_.get()));
  const std::size_t used =
      tail != nullptr ? static_cast<std::size_t>(tail - sql.data()) : sql.size();
  Prepared prepared{std::nullopt, used};
  if (raw != nullptr) prepared.statement.emplace(std::move(statement));
  return prepared;
}

bool Connection::file_replaced() const { return file_ && os::file_identity(path_) != file_; }

std::expected<void, DbError> Connection::checkpoint() {
  if (!db_) return std::unexpected(DbError{"the database is closed"});
  if (sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr) !=
      SQLITE_OK)
    return std::unexpected(error_of(db_.get()));
  return {};
}

std::expected<void, DbError> Connection::close() {
  if (!db_) {
    closed_ = true;
    return {};
  }
  // A checkpoint that other readers keep from finishing leaves the rest to the close below,
  // which checkpoints again as the last connection.
  (void)sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (sqlite3_close(db_.get()) != SQLITE_OK) return std::unexpected(error_of(db_.get()));
  (void)db_.release();
  closed_ = true;
  return {};
}

std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  auto prepared = prepare_first(sql);
  if (!prepared) return std::unexpected(prepared.error());
  if (!prepared->statement) return std::unexpected(DbError{"SQL text holds no statement"});
  return std::move(*prepared->statement);
}

std::int64_t Connection::changes() const { return sqlite3_changes64(db_.get()); }

std::int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

DbError Connection::last_error() const { return error_of(db_.get()); }

std::expected<Connection::ValueHead, DbError> Connection::read_value_head(std::string_view table,
                                                                          std::string_view column,
                                                                          std::int64_t rowid,
                                                                          std::size_t max_bytes) {
  const std::string table_name(table);
  const std::string column_name(column);
  sqlite3_blob* raw_blob = nullptr;
  if (sqlite3_blob_open(db_.get(), "main", table_name.c_str(), column_name.c_str(), rowid, 0,
                        &raw_blob) != SQLITE_OK) {
    DbError error = error_of(db_.get());
    sqlite3_blob_close(raw_blob);
    return std::unexpected(std::move(error));
  }
  struct Close {
    void operator()(sqlite3_blob* blob) const { sqlite3_blob_close(blob); }
  };
  std::unique_ptr<sqlite3_blob, Close> blob(raw_blob);
  ValueHead head;
  head.size = sqlite3_blob_bytes(blob.get());
  head.bytes.resize(std::min<std::size_t>(max_bytes, static_cast<std::size_t>(head.size)));
  if (!head.bytes.empty() &&
      sqlite3_blob_read(blob.get(), head.bytes.data(), static_cast<int>(head.bytes.size()), 0) !=
          SQLITE_OK) {
    return std::unexpected(error_of(db_.get()));
  }
  return head;
}

}  // namespace store
