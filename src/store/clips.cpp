#include "store/clips.h"

#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "files/files.h"
#include "json/json.h"
#include "store/content_search.h"
#include "text/utf8.h"
#include "text/white_space.h"

namespace store {

const std::string_view clip_columns =
    "id, kind, content, preview, image_path, width, height, pinned, created_at, last_used_at, "
    "use_count";

namespace {

// The list's columns: those of a clip, with the content left empty; its head is read apart.
constexpr std::string_view list_columns =
    "id, kind, '', preview, image_path, width, height, pinned, created_at, last_used_at, "
    "use_count";

// Unpinned clips beyond the `?1` newest unpinned ones; pinned clips never count. The ids come
// from the list index alone, in its order (newest first, then by id, the order in which the
// index on last_used_at gives equal times), so the rows' contents are read only for the clips
// that go.
constexpr std::string_view prune_condition =
    "id IN (\n"
    "            SELECT id FROM clips WHERE pinned = 0 ORDER BY last_used_at DESC, id "
    "LIMIT -1 OFFSET ?1)";

std::string select_clips(std::string_view rest, std::string_view columns = clip_columns) {
  std::string sql = "SELECT ";
  sql += columns;
  sql += rest;
  return sql;
}

// Reads the start of the clip's content: at most kListContentBytes, cut where a character ends.
// One byte more than the bound is read, so a cut that falls inside a character is seen.
std::optional<DbError> read_content_head(Connection& db, Clip& clip) {
  auto head = db.read_value_head("clips", "content", clip.id, kListContentBytes + 1);
  if (!head) return std::move(head.error());
  const std::size_t length = text::utf8_head_length(head->bytes, kListContentBytes);
  head->bytes.resize(length);
  if (!text::is_valid_utf8(head->bytes)) {
    return DbError{"column 2 (content) holds TEXT that is not valid UTF-8"};
  }
  clip.content = std::move(head->bytes);
  clip.partial = static_cast<std::int64_t>(length) < head->size;
  return std::nullopt;
}

// Image sizes are stored as plain integers; anything outside 0..2^32-1 did not come from us.
std::expected<std::optional<std::uint32_t>, DbError> column_optional_u32(const Statement& row,
                                                                         int index,
                                                                         std::string_view name) {
  auto value = row.column_optional_int(index);
  if (!value) return std::unexpected(value.error());
  if (!*value) return std::optional<std::uint32_t>{};
  if (**value < 0 || **value > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(DbError{"column " + std::to_string(index) + " (" + std::string(name) +
                                   ") holds " + std::to_string(**value) +
                                   ", out of range for an unsigned 32-bit integer"});
  }
  return std::optional<std::uint32_t>{static_cast<std::uint32_t>(**value)};
}

// Moves a column's value into `field`, or gives the column's error.
template <class T, class U>
std::optional<DbError> assign(T& field, std::expected<U, DbError>&& value) {
  if (!value) return std::move(value.error());
  field = std::move(*value);
  return std::nullopt;
}

// One ASCII character replaced by a two-byte text, everywhere in `text`.
std::string replace_char(std::string_view text, char from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, start)) {
    out.append(text.substr(start, at - start));
    out.append(to);
    start = at + 1;
  }
  out.append(text.substr(start));
  return out;
}

void write_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::write_string(out, *text);
  } else {
    out += "null";
  }
}

void write_optional_uint(std::string& out, std::optional<std::uint32_t> value) {
  if (value) {
    json::write_uint(out, *value);
  } else {
    out += "null";
  }
}

}  // namespace

std::expected<Clip, DbError> clip_from_row(const Statement& row) {
  Clip clip;
  std::int64_t pinned = 0;
  if (auto e = assign(clip.id, row.column_int(0))) return std::unexpected(std::move(*e));
  if (auto e = assign(clip.kind, row.column_text(1))) return std::unexpected(std::move(*e));
  if (auto e = assign(clip.content, row.column_text(2))) return std::unexpected(std::move(*e));
  if (auto e = assign(clip.preview, row.column_text(3))) return std::unexpected(std::move(*e));
  if (auto e = assign(clip.image_path, row.column_optional_text(4)))
    return std::unexpected(std::move(*e));
  if (auto e = assign(clip.width, column_optional_u32(row, 5, "width")))
    return std::unexpected(std::move(*e));
  if (auto e = assign(clip.height, column_optional_u32(row, 6, "height")))
    return std::unexpected(std::move(*e));
  if (auto e = assign(pinned, row.column_int(7))) return std::unexpected(std::move(*e));
  clip.pinned = pinned != 0;
  if (auto e = assign(clip.created_at, row.column_int(8))) return std::unexpected(std::move(*e));
  if (auto e = assign(clip.last_used_at, row.column_int(9))) return std::unexpected(std::move(*e));
  if (auto e = assign(clip.use_count, row.column_int(10))) return std::unexpected(std::move(*e));
  return clip;
}

void write_clip_json(std::string& out, const Clip& clip) {
  out += "{\"id\":";
  json::write_int(out, clip.id);
  out += ",\"kind\":";
  json::write_string(out, clip.kind);
  out += ",\"content\":";
  json::write_string(out, clip.content);
  out += ",\"preview\":";
  json::write_string(out, clip.preview);
  out += ",\"imagePath\":";
  write_optional_string(out, clip.image_path);
  out += ",\"width\":";
  write_optional_uint(out, clip.width);
  out += ",\"height\":";
  write_optional_uint(out, clip.height);
  out += ",\"pinned\":";
  json::write_bool(out, clip.pinned);
  out += ",\"createdAt\":";
  json::write_int(out, clip.created_at);
  out += ",\"lastUsedAt\":";
  json::write_int(out, clip.last_used_at);
  out += ",\"useCount\":";
  json::write_int(out, clip.use_count);
  out += ",\"partial\":";
  json::write_bool(out, clip.partial);
  out += '}';
}

std::string clip_json(const Clip& clip) {
  std::string out;
  out.reserve(256 + clip.kind.size() + clip.content.size() + clip.preview.size() +
              (clip.image_path ? clip.image_path->size() : 0));
  write_clip_json(out, clip);
  return out;
}

std::string clip_list_json(std::vector<Clip> clips) {
  // Room for the texts and the member names up front: a reply of big clips then grows in place
  // instead of being moved at every doubling. Escapes may still add a little.
  constexpr std::size_t kMembersAndNumbers = 192;
  std::size_t size = 2;
  for (const Clip& clip : clips) {
    size += kMembersAndNumbers + clip.kind.size() + clip.content.size() + clip.preview.size() +
            (clip.image_path ? clip.image_path->size() : 0);
  }
  std::string out;
  out.reserve(size);
  out += '[';
  for (std::size_t i = 0; i < clips.size(); ++i) {
    if (i > 0) out += ',';
    write_clip_json(out, clips[i]);
    clips[i] = Clip{};
  }
  out += ']';
  return out;
}

namespace {

// Where the searched list has its column telling whether the content is TEXT.
constexpr int kIsTextColumn = 11;

std::string list_statement(std::string_view filter, std::string_view where) {
  std::string sql = select_clips(where, list_columns);
  if (filter == "pinned") {
    sql += " AND pinned = 1";
  } else if (filter != "all") {
    sql += " AND kind = ?3";
  }
  return sql + " ORDER BY pinned DESC, last_used_at DESC LIMIT ?2";
}

// Binds the limit and, for a kind, the filter; ?1 is the caller's.
std::optional<DbError> bind_limit_and_filter(Statement& statement, std::string_view filter,
                                             std::int64_t limit) {
  if (auto bound = statement.bind_int(2, limit); !bound) return std::move(bound.error());
  if (filter != "all" && filter != "pinned") {
    if (auto bound = statement.bind_text(3, filter); !bound) return std::move(bound.error());
  }
  return std::nullopt;
}

// The rows of `statement` that `keep` lets through, each with its content's head, until
// `limit` are had.
template <class Keep>
std::expected<std::vector<Clip>, std::string> collect(Connection& db, Statement& statement,
                                                      std::uint32_t limit, Keep&& keep) {
  std::vector<Clip> clips;
  while (clips.size() < limit) {
    auto row = statement.step();
    if (!row) return std::unexpected(row.error().message);
    if (!*row) break;
    // The row is mapped only once it is known to be listed: a row that the search passes over
    // does not fail the list.
    auto id = statement.column_int(0);
    if (!id) return std::unexpected(id.error().message);
    auto kept = keep(*id, statement);
    if (!kept) return std::unexpected(kept.error().message);
    if (!*kept) continue;
    auto clip = clip_from_row(statement);
    if (!clip) return std::unexpected(clip.error().message);
    if (auto error = read_content_head(db, *clip)) return std::unexpected(error->message);
    clips.push_back(std::move(*clip));
  }
  return clips;
}

}  // namespace

std::expected<std::vector<Clip>, std::string> query_clips(Connection& db, std::string_view query,
                                                          std::string_view filter,
                                                          std::optional<std::uint32_t> limit) {
  const std::string_view search = text::trim_white_space(query);
  const std::uint32_t row_limit = limit.value_or(kDefaultListLimit);
  std::string pattern = "%";
  pattern += escape_like(search);
  pattern += '%';

  // An empty search matches every content, and a search runs clip by clip in the list's order:
  // the rows come from the list index alone, and no content is read beyond what the answer needs.
  // A search that only LIKE can answer is LIKE's, in the statement itself.
  std::optional<ContentSearch> content_search;
  if (!search.empty()) {
    auto prepared = ContentSearch::prepare(db, search, pattern);
    if (!prepared) return std::unexpected(prepared.error().message);
    if (*prepared) content_search.emplace(std::move(**prepared));
  }
  const bool by_like = !search.empty() && !content_search;

  std::expected<std::vector<Clip>, std::string> clips;
  {
    // The search also needs to know whether a content is TEXT (which typeof() tells from the
    // row's header, without reading the value).
    auto statement = db.prepare(
        list_statement(filter, by_like          ? " FROM clips WHERE content LIKE ?1 ESCAPE '\\'"
                               : content_search ? ", typeof(content) = 'text' FROM clips WHERE 1"
                                                : " FROM clips WHERE 1"));
    if (!statement) return std::unexpected(statement.error().message);
    if (by_like) {
      if (auto bound = statement->bind_text(1, pattern); !bound)
        return std::unexpected(bound.error().message);
    }
    // The limit holds in the loop, where the search decides; the statement's own stays open.
    const std::int64_t statement_limit = content_search ? -1 : std::int64_t{row_limit};
    if (auto error = bind_limit_and_filter(*statement, filter, statement_limit))
      return std::unexpected(error->message);
    if (content_search) {
      clips = collect(db, *statement, row_limit, [&](std::int64_t id, const Statement& row) {
        auto text = row.column_int(kIsTextColumn);
        if (!text) return std::expected<bool, DbError>(std::unexpected(text.error()));
        return content_search->matches(id, *text != 0);
      });
    } else {
      clips = collect(db, *statement, row_limit, [](std::int64_t, const Statement&) {
        return std::expected<bool, DbError>(true);
      });
    }
  }
  if (content_search) content_search->keep_new_pairs();
  return clips;
}

std::string escape_like(std::string_view text) {
  // Backslashes first, so the ones added for "%" and "_" are not doubled.
  std::string escaped = replace_char(text, '\\', "\\\\");
  escaped = replace_char(escaped, '%', "\\%");
  return replace_char(escaped, '_', "\\_");
}

std::expected<std::optional<Clip>, DbError> get_clip(Connection& db, std::int64_t id) {
  auto statement = db.prepare(select_clips(" FROM clips WHERE id = ?1"));
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_int(1, id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  if (!*row) return std::optional<Clip>{};
  auto clip = clip_from_row(*statement);
  if (!clip) return std::unexpected(clip.error());
  return std::optional<Clip>{std::move(*clip)};
}

std::expected<std::int64_t, DbError> execute_with_id(Connection& db, std::string_view sql,
                                                     std::int64_t id) {
  auto statement = db.prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_int(1, id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // A statement that answers with a row is not one of ours.
  if (*row) return std::unexpected(db.last_error());
  if (auto reset = statement->reset(); !reset) return std::unexpected(reset.error());
  return db.changes();
}

std::expected<std::vector<std::string>, DbError> prune_history(Connection& db,
                                                               std::uint32_t limit) {
  // Most stores leave the history within its limit: one count over the index then settles it.
  {
    auto count = db.prepare("SELECT count(*) FROM clips WHERE pinned = 0");
    if (!count) return std::unexpected(count.error());
    auto row = count->step();
    if (!row) return std::unexpected(row.error());
    auto unpinned = count->column_int(0);  // a count always answers with one row
    if (!unpinned) return std::unexpected(unpinned.error());
    if (*unpinned <= static_cast<std::int64_t>(limit)) return std::vector<std::string>{};
  }

  std::vector<std::string> paths;
  {
    auto select = db.prepare("SELECT image_path FROM clips WHERE " + std::string(prune_condition));
    if (!select) return std::unexpected(select.error());
    if (auto bound = select->bind_int(1, limit); !bound) return std::unexpected(bound.error());
    // The paths only serve to remove files afterwards: a row that cannot be read is skipped,
    // and a failing step just ends the list.
    for (;;) {
      auto row = select->step();
      if (!row || !*row) break;
      auto path = select->column_optional_text(0);
      if (path && *path) paths.push_back(std::move(**path));
    }
  }

  auto remove = db.prepare("DELETE FROM clips WHERE " + std::string(prune_condition));
  if (!remove) return std::unexpected(remove.error());
  if (auto bound = remove->bind_int(1, limit); !bound) return std::unexpected(bound.error());
  if (auto done = remove->run(); !done) return std::unexpected(done.error());
  return paths;
}

void remove_image_files(std::vector<std::string> paths) {
  for (const std::string& path : paths) {
    std::error_code ignored;
    std::filesystem::remove(files::path_from_utf8(path), ignored);
  }
}

}  // namespace store
