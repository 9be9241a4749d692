#pragma once
// The changes to table clips: a captured clip recorded, a clip pinned, used or deleted, the
// unpinned history cleared. The caller holds the db lock, as for every store function; the image
// paths given back are the files that the caller removes once the rows are gone.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "store/db.h"

namespace store {

// A clip as capture hands it to the store.
struct NewClip {
  std::string kind;
  std::string content;
  std::string preview;
  std::string hash;
  std::optional<std::string> image_path;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
};

// Moves the clip of the same hash to the top (last used now), or inserts it, created now.
std::expected<void, DbError> record_clip(Connection& db, const NewClip& clip);

// Flips the clip's pinned flag; gives the flag as read back. kNoRowsMessage when there is no
// such clip.
std::expected<bool, DbError> toggle_pinned(Connection& db, std::int64_t id);

// Marks the clip as used now, once more.
std::expected<void, DbError> count_clip_use(Connection& db, std::int64_t id);

// Deletes the clip; gives its image path when it has one.
std::expected<std::vector<std::string>, DbError> delete_clip(Connection& db, std::int64_t id);

// Deletes every unpinned clip; gives their image paths.
std::expected<std::vector<std::string>, DbError> delete_unpinned_clips(Connection& db);

// Deletes each file of `paths` that no row names now: an image copied again since its clip was
// deleted has a row naming the same file once more, and keeps it. When the rows cannot be read,
// every file stays (a file without a row does no harm; a row without its file does).
void remove_unnamed_image_files(Connection& db, std::vector<std::string> paths);

}  // namespace store
