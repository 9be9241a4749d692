#pragma once
// The history search over the contents of table clips, one clip at a time in the list's order,
// with the answers of `content LIKE '%' || escaped || '%' ESCAPE '\'` but without reading more
// of a content than the answer needs. A content is looked at from its start and left at the
// first match; a big one (kPairsFromBytes and more) first meets the bytes and byte pairs it holds
// (table clip_byte_pairs), so that a searched text that it cannot hold passes it by unread. A
// big content without such a row is read whole once, and its row is written afterwards. Contents
// on which a byte search could answer otherwise than LIKE (folded_text.h) are left to LIKE.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/byte_pairs.h"
#include "store/db.h"
#include "store/folded_text.h"
#include "store/value_reader.h"

namespace store {

// Contents of this size and more have their bytes and byte pairs kept.
inline constexpr std::int64_t kPairsFromBytes = 64 * 1024;

// Writes the bytes and byte pairs of a content just inserted as clip `id`, when it is big and
// plain. A failure leaves the clip without them: a search then reads it whole once.
void keep_byte_pairs(Connection& db, std::int64_t id, std::string_view content);

class ContentSearch {
 public:
  // The search for `search` (trimmed, not empty) whose LIKE pattern is `pattern`. Nothing when
  // only LIKE can say: the searched text is not plain, the pattern is longer than SQLite takes
  // (LIKE then gives its error), or the database does not keep its text as UTF-8.
  static std::expected<std::optional<ContentSearch>, DbError> prepare(Connection& db,
                                                                      std::string_view search,
                                                                      std::string pattern);
  ContentSearch(ContentSearch&&) noexcept;
  ~ContentSearch();

  // Whether the content of clip `id` holds the searched text. A content that is not TEXT is
  // LIKE's to judge (SQLite builds differ on whether LIKE matches a BLOB at all).
  std::expected<bool, DbError> matches(std::int64_t id, bool is_text);

  // Writes the byte pairs of the big contents that were read whole for want of them.
  void keep_new_pairs();

 private:
  ContentSearch(Connection& db, std::string_view search, std::string pattern);
  std::expected<std::optional<BytePairs>, DbError> stored_pairs(std::int64_t id);
  std::expected<bool, DbError> scan_from_start();
  std::expected<bool, DbError> read_whole(std::int64_t id, bool big);
  std::expected<bool, DbError> like(std::int64_t id);

  Connection* db_;
  std::unique_ptr<FoldedFinder> finder_;
  std::string pattern_;
  ValueReader content_;
  std::optional<Statement> pairs_lookup_;
  bool pairs_unreadable_ = false;
  std::optional<Statement> like_;
  std::string buffer_;
  std::vector<std::pair<std::int64_t, BytePairs>> new_pairs_;
};

}  // namespace store
