#include "store/content_search.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>

namespace store {
namespace {

constexpr std::string_view kSelectPairs = "SELECT pairs FROM clip_byte_pairs WHERE id = ?1";
constexpr std::string_view kKeepPairs =
    "INSERT OR REPLACE INTO clip_byte_pairs (id, pairs) VALUES (?1, ?2)";
constexpr std::string_view kLikeOne = "SELECT content LIKE ?1 ESCAPE '\\' FROM clips WHERE id = ?2";

// A content is read from its start in pieces that double from the first to the last size: a
// match near the start costs one small read, a long search few calls.
constexpr std::size_t kFirstPiece = 16 * 1024;
constexpr std::size_t kLastPiece = 256 * 1024;

bool stores_utf8(Connection& db) {
  auto encoding = db.prepare("PRAGMA encoding");
  if (!encoding || !encoding->step().value_or(false)) return false;
  auto name = encoding->column_text(0);
  return name && *name == "UTF-8";
}

// Runs a statement that the caller's outcome does not depend on.
bool run_quietly(Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  return statement && statement->run();
}

bool write_pairs(Connection& db, std::int64_t id, const BytePairs& pairs) {
  auto insert = db.prepare(kKeepPairs);
  if (!insert || !insert->bind_int(1, id)) return false;
  const std::string_view stored = pairs.stored();
  if (sqlite3_bind_blob(insert->raw(), 2, stored.data(), static_cast<int>(stored.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK) {
    return false;
  }
  return insert->run().has_value();
}

}  // namespace

void keep_byte_pairs(Connection& db, std::int64_t id, std::string_view content) {
  if (static_cast<std::int64_t>(content.size()) < kPairsFromBytes || !is_plain_text(content)) {
    return;
  }
  // Without the row, a search reads the content whole once and writes it then.
  (void)write_pairs(db, id, BytePairs::of_text(content));
}

ContentSearch::ContentSearch(Connection& db, std::string_view search, std::string pattern)
    : db_(&db),
      finder_(std::make_unique<FoldedFinder>(search)),
      pattern_(std::move(pattern)),
      content_(db, "clips", "content") {}

ContentSearch::ContentSearch(ContentSearch&&) noexcept = default;
ContentSearch::~ContentSearch() = default;

std::expected<std::optional<ContentSearch>, DbError> ContentSearch::prepare(Connection& db,
                                                                            std::string_view search,
                                                                            std::string pattern) {
  const int longest_pattern = sqlite3_limit(db.raw(), SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
  if (!is_plain_text(search) || pattern.size() > static_cast<std::size_t>(longest_pattern) ||
      !stores_utf8(db)) {
    return std::optional<ContentSearch>{};
  }
  return std::optional<ContentSearch>{ContentSearch(db, search, std::move(pattern))};
}

std::expected<bool, DbError> ContentSearch::matches(std::int64_t id, bool is_text) {
  if (!is_text || !content_.open_row(id)) return like(id);
  if (content_.size() < kPairsFromBytes) return read_whole(id, false);
  auto pairs = stored_pairs(id);
  if (!pairs) return std::unexpected(pairs.error());
  if (!*pairs) return read_whole(id, true);
  if (!(*pairs)->may_hold(finder_->needle())) return false;
  return scan_from_start();
}

std::expected<std::optional<BytePairs>, DbError> ContentSearch::stored_pairs(std::int64_t id) {
  // A table that cannot be read (a file changed by other software) only costs the shortcut.
  if (pairs_unreadable_) return std::optional<BytePairs>{};
  if (!pairs_lookup_) {
    auto prepared = db_->prepare(kSelectPairs);
    if (!prepared) {
      pairs_unreadable_ = true;
      return std::optional<BytePairs>{};
    }
    pairs_lookup_ = std::move(*prepared);
  }
  Statement& lookup = *pairs_lookup_;
  if (auto reset = lookup.reset(); !reset) return std::unexpected(reset.error());
  if (auto bound = lookup.bind_int(1, id); !bound) return std::unexpected(bound.error());
  auto row = lookup.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<BytePairs>{};
  const void* data = sqlite3_column_blob(lookup.raw(), 0);
  const int size = sqlite3_column_bytes(lookup.raw(), 0);
  if (data == nullptr) return std::optional<BytePairs>{};
  return BytePairs::from_stored({static_cast<const char*>(data), static_cast<std::size_t>(size)});
}

// For a content with stored pairs, which only plain contents get: read and searched piece by
// piece, each piece after the needle's length less one byte of the one before, so that a match
// across two pieces is seen.
std::expected<bool, DbError> ContentSearch::scan_from_start() {
  const std::size_t size = static_cast<std::size_t>(content_.size());
  const std::size_t overlap = finder_->needle().size() - 1;
  buffer_.resize(overlap + kLastPiece);
  std::size_t carried = 0;
  std::size_t piece = kFirstPiece;
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t count = std::min(piece, size - offset);
    char* into = buffer_.data() + carried;
    if (auto read = content_.read(static_cast<std::int64_t>(offset), into, count); !read) {
      return std::unexpected(read.error());
    }
    fold_ascii_into({into, count}, into);
    const std::string_view folded(buffer_.data(), carried + count);
    if (finder_->in_folded(folded)) return true;
    const std::size_t keep = std::min(overlap, folded.size());
    std::memmove(buffer_.data(), folded.data() + folded.size() - keep, keep);
    carried = keep;
    offset += count;
    piece = std::min(piece * 2, kLastPiece);
  }
  return false;
}

std::expected<bool, DbError> ContentSearch::read_whole(std::int64_t id, bool big) {
  const std::size_t size = static_cast<std::size_t>(content_.size());
  buffer_.resize(size);
  if (auto read = content_.read(0, buffer_.data(), size); !read) {
    return std::unexpected(read.error());
  }
  const std::string_view text(buffer_.data(), size);
  if (!is_plain_text(text)) return like(id);
  if (big) new_pairs_.emplace_back(id, BytePairs::of_text(text));
  fold_ascii_into(text, buffer_.data());
  return finder_->in_folded(text);
}

std::expected<bool, DbError> ContentSearch::like(std::int64_t id) {
  if (!like_) {
    auto prepared = db_->prepare(kLikeOne);
    if (!prepared) return std::unexpected(prepared.error());
    like_ = std::move(*prepared);
  }
  Statement& like = *like_;
  if (auto reset = like.reset(); !reset) return std::unexpected(reset.error());
  if (auto bound = like.bind_text(1, pattern_); !bound) return std::unexpected(bound.error());
  if (auto bound = like.bind_int(2, id); !bound) return std::unexpected(bound.error());
  auto row = like.step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return false;
  auto matched = like.column_optional_int(0);
  if (!matched) return std::unexpected(matched.error());
  return matched->value_or(0) != 0;
}

void ContentSearch::keep_new_pairs() {
  if (new_pairs_.empty() || pairs_unreadable_) return;
  // The statements that read are done: the rows go in as one transaction. They only spare later
  // searches a read, so a failure is let be.
  pairs_lookup_.reset();
  like_.reset();
  content_.close();
  const bool began = run_quietly(*db_, "BEGIN");
  for (const auto& [id, pairs] : new_pairs_) {
    if (!write_pairs(*db_, id, pairs)) break;
  }
  if (began && !run_quietly(*db_, "COMMIT")) (void)run_quietly(*db_, "ROLLBACK");
  new_pairs_.clear();
}

}  // namespace store
