#pragma once
// The Clip record, its JSON form and the shared queries over table clips. Like every store
// function, these run on a connection whose db lock the caller holds.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/db.h"

namespace store {

struct Clip {
  std::int64_t id = 0;
  std::string kind;
  std::string content;
  std::string preview;
  std::optional<std::string> image_path;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool pinned = false;
  std::int64_t created_at = 0;
  std::int64_t last_used_at = 0;
  std::int64_t use_count = 0;
  // The content holds only its head: the list carries at most kListContentBytes of each clip,
  // and the whole clip comes from get_clip.
  bool partial = false;
};

// The most content bytes a list row carries; a longer content is cut where a character ends.
inline constexpr std::size_t kListContentBytes = 4096;

// "id, kind, content, preview, image_path, width, height, pinned, created_at, last_used_at,
// use_count"
extern const std::string_view clip_columns;

// Maps a row whose columns are clip_columns; the first failing column is the error.
std::expected<Clip, DbError> clip_from_row(const Statement& row);

// JSON text of one clip / of a list (the members in record order, absent as null). The
// list is taken over and each clip released once written, so that a list of big clips is not
// held twice while its text is written.
void write_clip_json(std::string& out, const Clip& clip);
std::string clip_list_json(std::vector<Clip> clips);
std::string clip_json(const Clip& clip);

inline constexpr std::uint32_t kDefaultListLimit = 200;

// The history list: trims the query (White_Space), escapes it for LIKE, filters by "all",
// "pinned" or a kind, orders pinned first then newest. Each clip carries the head of its content
// (at most kListContentBytes, marked partial when cut); an empty search reads no more of a
// content than that head.
std::expected<std::vector<Clip>, std::string> query_clips(Connection& db, std::string_view query,
                                                          std::string_view filter,
                                                          std::optional<std::uint32_t> limit);

// Backslash, percent sign and underscore each get a backslash before them.
std::string escape_like(std::string_view text);

// The clip with that id, nothing when there is none. The caller holds the db lock.
std::expected<std::optional<Clip>, DbError> get_clip(Connection& db, std::int64_t id);

// Runs a statement with the one parameter ?1 = id; gives the changed-row count.
std::expected<std::int64_t, DbError> execute_with_id(Connection& db, std::string_view sql,
                                                     std::int64_t id);

// Deletes every unpinned clip beyond the `limit` newest unpinned ones; gives the image paths of
// the deleted image clips. The caller holds the db lock and removes the files.
std::expected<std::vector<std::string>, DbError> prune_history(Connection& db, std::uint32_t limit);

// Deletes each file; failures are ignored.
void remove_image_files(std::vector<std::string> paths);

}  // namespace store
