/*
 * Reads a SnippetInput from the page's JSON, maps snippet rows to Snippet records, writes them
 * back as JSON and runs the prepared statements over table snippets. Data arrives as JSON through
 * snippet_input_from_json and goes to insert_snippet or update_snippet. Rows come back through
 * get_snippet or query_snippets, are turned into records by snippet_from_row, and leave as text
 * through snippet_json or snippet_list_json. Each SELECT below names its columns in the order
 * whose indexes snippet_from_row reads.
 */
#include "store/snippets.h"

#include "store/clips.h"

namespace store {
namespace {

// Column order is fixed: index 0 is id, 1 to 3 are the texts and 4 to 6 are the numbers, as
// snippet_from_row expects.
constexpr std::string_view kSelectSnippet =
    "SELECT id, title, keyword, content, created_at, updated_at, use_count FROM snippets WHERE id "
    "= ?1";

// One bound pattern ?1 is tested against all three columns. With ESCAPE a backslash in the pattern
// makes the following %, _ or backslash literal. SQLite's LIKE ignores case for ASCII letters by
// default.
constexpr std::string_view kListSnippets =
    "SELECT id, title, keyword, content, created_at, updated_at, use_count FROM snippets\n"
    "             WHERE title LIKE ?1 ESCAPE '\\' OR keyword LIKE ?1 ESCAPE '\\' OR content LIKE "
    "?1 ESCAPE '\\'\n"
    "             ORDER BY use_count DESC, updated_at DESC";

// ?4 appears twice, so one bind gives created_at and updated_at the same value.
constexpr std::string_view kInsertSnippet =
    "INSERT INTO snippets (title, keyword, content, created_at, updated_at) VALUES (?1, ?2, ?3, "
    "?4, ?4)";

// created_at and use_count are left as they are, so an edit keeps the row's age and its count.
constexpr std::string_view kUpdateSnippet =
    "UPDATE snippets SET title = ?1, keyword = ?2, content = ?3, updated_at = ?4 WHERE id = ?5";

// This is the type named in the length and type errors, so both readers report the same name.
constexpr std::string_view kExpecting = "struct SnippetInput";

// A null id means no id, so the input creates a snippet. Any other value must read as an i64. A
// key that is absent never reaches this function, and input.id stays empty.
std::expected<std::optional<std::int64_t>, std::string> read_optional_id(const json::Value& value) {
  if (value.is_null()) return std::nullopt;
  auto id = json::read_i64(value);
  if (!id) return std::unexpected(id.error());
  return *id;
}

// Unknown keys are skipped. A repeated known key is an error. id may be absent, and title, keyword
// and content are required. For example, {"title":"a","title":"b"} fails with "duplicate field
// `title`".
std::expected<SnippetInput, std::string> input_from_object(const json::Object& object) {
  SnippetInput input;
  bool have_id = false, have_title = false, have_keyword = false, have_content = false;
  // Fields are read in document order, so the first bad value is the one reported.
  for (const auto& [key, value] : object) {
    // seen marks the key as met, and text names the string to fill. A null text after the matching
    // means the key is id.
    bool* seen = nullptr;
    std::string* text = nullptr;
    if (key == "id") {
      seen = &have_id;
    } else if (key == "title") {
      seen = &have_title;
      text = &input.title;
    } else if (key == "keyword") {
      seen = &have_keyword;
      text = &input.keyword;
    } else if (key == "content") {
      seen = &have_content;
      text = &input.content;
    } else {
      // Unknown keys skip the duplicate check too, so the same unknown key may repeat.
      continue;
    }
    // The duplicate check runs before the value is read, so a repeated key is reported even when
    // its value is also bad.
    if (*seen) return std::unexpected("duplicate field `" + key + "`");
    *seen = true;
    if (text) {
      auto read = json::read_string(value);
      if (!read) return std::unexpected(read.error());
      *text = std::move(*read);
    } else {
      auto id = read_optional_id(value);
      if (!id) return std::unexpected(id.error());
      input.id = *id;
    }
  }
  // The checks run in this order: an empty object reports the missing `title` first.
  if (!have_title) return std::unexpected(std::string("missing field `title`"));
  if (!have_keyword) return std::unexpected(std::string("missing field `keyword`"));
  if (!have_content) return std::unexpected(std::string("missing field `content`"));
  return input;
}

std::expected<SnippetInput, std::string> input_from_array(const json::Array& array) {
  // Only exactly four elements are taken. For example, three give "invalid length 3, expected
  // struct SnippetInput with 4 elements".
  if (array.size() != 4) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected " +
                           std::string(kExpecting) + " with 4 elements");
  }
  SnippetInput input;
  // Element 0 is the id, and it may be null as in the object form.
  auto id = read_optional_id(array[0]);
  if (!id) return std::unexpected(id.error());
  input.id = *id;
  // Elements 1 to 3 go to title, keyword and content in that order.
  std::string* texts[] = {&input.title, &input.keyword, &input.content};
  for (std::size_t i = 0; i < 3; ++i) {
    auto read = json::read_string(array[i + 1]);
    if (!read) return std::unexpected(read.error());
    *texts[i] = std::move(*read);
  }
  return input;
}

}  // namespace

std::expected<Snippet, DbError> snippet_from_row(const Statement& row) {
  Snippet snippet;
  // The statement must already be on a row. The numbered columns follow the SELECT lists above.
  auto id = row.column_int(0);
  if (!id) return std::unexpected(id.error());
  snippet.id = *id;
  std::string* texts[] = {&snippet.title, &snippet.keyword, &snippet.content};
  for (int i = 0; i < 3; ++i) {
    auto text = row.column_text(i + 1);
    if (!text) return std::unexpected(text.error());
    *texts[i] = std::move(*text);
  }
  std::int64_t* numbers[] = {&snippet.created_at, &snippet.updated_at, &snippet.use_count};
  for (int i = 0; i < 3; ++i) {
    auto number = row.column_int(i + 4);
    if (!number) return std::unexpected(number.error());
    *numbers[i] = *number;
  }
  return snippet;
}

// Keys are camelCase and nothing is written between tokens. Appending to `out` lets
// snippet_list_json build one string.
void write_snippet_json(std::string& out, const Snippet& snippet) {
  out += "{\"id\":";
  json::write_int(out, snippet.id);
  out += ",\"title\":";
  json::write_string(out, snippet.title);
  out += ",\"keyword\":";
  json::write_string(out, snippet.keyword);
  out += ",\"content\":";
  json::write_string(out, snippet.content);
  out += ",\"createdAt\":";
  json::write_int(out, snippet.created_at);
  out += ",\"updatedAt\":";
  json::write_int(out, snippet.updated_at);
  out += ",\"useCount\":";
  json::write_int(out, snippet.use_count);
  out += "}";
}

std::string snippet_json(const Snippet& snippet) {
  std::string out;
  write_snippet_json(out, snippet);
  return out;
}

// A comma goes before every element except the first, and an empty list gives "[]".
std::string snippet_list_json(const std::vector<Snippet>& snippets) {
  std::string out = "[";
  for (std::size_t i = 0; i < snippets.size(); ++i) {
    if (i) out += ",";
    write_snippet_json(out, snippets[i]);
  }
  out += "]";
  return out;
}

// Any value that is neither object nor array is a type error. Both the object and array readers
// use the same type name.
std::expected<SnippetInput, std::string> snippet_input_from_json(const json::Value& value) {
  if (const json::Object* object = value.as_object()) return input_from_object(*object);
  if (const json::Array* array = value.as_array()) return input_from_array(*array);
  return std::unexpected("invalid type: " + json::describe(value) + ", expected " +
                         std::string(kExpecting));
}

// Only the first row of the result is read.
std::expected<std::optional<Snippet>, DbError> get_snippet(Connection& db, std::int64_t id) {
  auto statement = db.prepare(kSelectSnippet);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_int(1, id); !bound) return std::unexpected(bound.error());
  auto row = statement->step();
  if (!row) return std::unexpected(row.error());
  // A successful step that produced no row means no snippet has that id.
  if (!*row) return std::nullopt;
  auto snippet = snippet_from_row(*statement);
  if (!snippet) return std::unexpected(snippet.error());
  return std::move(*snippet);
}

std::expected<std::vector<Snippet>, DbError> query_snippets(Connection& db,
                                                            std::string_view query) {
  auto statement = db.prepare(kListSnippets);
  if (!statement) return std::unexpected(statement.error());
  // The % on both sides matches the query anywhere in the text. An empty query gives "%%", which
  // matches every non-null value.
  const std::string pattern = "%" + escape_like(query) + "%";
  if (auto bound = statement->bind_text(1, pattern); !bound) return std::unexpected(bound.error());
  std::vector<Snippet> snippets;
  // The loop steps until no row is left. Any error returns the error and drops the snippets
  // gathered so far.
  for (;;) {
    auto row = statement->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto snippet = snippet_from_row(*statement);
    if (!snippet) return std::unexpected(snippet.error());
    snippets.push_back(std::move(*snippet));
  }
  return snippets;
}

std::expected<std::int64_t, DbError> insert_snippet(Connection& db, const SnippetInput& input,
                                                    std::int64_t now) {
  auto statement = db.prepare(kInsertSnippet);
  if (!statement) return std::unexpected(statement.error());
  // Each step runs only if the ones before it succeeded, so the first error is the one returned
  // and run is never reached after a failed bind.
  std::expected<void, DbError> result = statement->bind_text(1, input.title);
  if (result) result = statement->bind_text(2, input.keyword);
  if (result) result = statement->bind_text(3, input.content);
  if (result) result = statement->bind_int(4, now);
  if (result) result = statement->run();
  if (!result) return std::unexpected(result.error());
  // The new row's id is read from the same connection straight after the insert.
  return db.last_insert_rowid();
}

std::expected<void, DbError> update_snippet(Connection& db, std::int64_t id,
                                            const SnippetInput& input, std::int64_t now) {
  auto statement = db.prepare(kUpdateSnippet);
  if (!statement) return std::unexpected(statement.error());
  std::expected<void, DbError> result = statement->bind_text(1, input.title);
  if (result) result = statement->bind_text(2, input.keyword);
  if (result) result = statement->bind_text(3, input.content);
  if (result) result = statement->bind_int(4, now);
  if (result) result = statement->bind_int(5, id);
  if (result) result = statement->run();
  // When no row has that id, the UPDATE changes nothing and still succeeds.
  return result;
}

}  // namespace store
