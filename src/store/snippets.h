#pragma once
// The Snippet record, its JSON form, the SnippetInput reader and the statements over table
// snippets. Every function taking a Connection expects the caller to hold the db lock.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "store/db.h"

namespace store {

struct Snippet {
  std::int64_t id = 0;
  std::string title;
  std::string keyword;
  std::string content;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
  std::int64_t use_count = 0;
};

// Maps a row whose columns are "id, title, keyword, content, created_at, updated_at, use_count";
// the first failing column is the error.
std::expected<Snippet, DbError> snippet_from_row(const Statement& row);

// Compact JSON object with the seven members in record order.
void write_snippet_json(std::string& out, const Snippet& snippet);
std::string snippet_json(const Snippet& snippet);
std::string snippet_list_json(const std::vector<Snippet>& snippets);

// What the page sends to save a snippet: no id creates one, an id updates that snippet.
struct SnippetInput {
  std::optional<std::int64_t> id;
  std::string title;
  std::string keyword;
  std::string content;
};

// An object (the keys id, title, keyword, content; others ignored; id may be missing or null) or
// an array of exactly these four values. Messages name "struct SnippetInput".
std::expected<SnippetInput, std::string> snippet_input_from_json(const json::Value& value);

// The snippet with that id, nothing when there is none.
std::expected<std::optional<Snippet>, DbError> get_snippet(Connection& db, std::int64_t id);

// Snippets whose title, keyword or content holds `query` (already trimmed), most used first,
// then most recently updated.
std::expected<std::vector<Snippet>, DbError> query_snippets(Connection& db, std::string_view query);

// A new row with created_at and updated_at = now; gives its id.
std::expected<std::int64_t, DbError> insert_snippet(Connection& db, const SnippetInput& input,
                                                    std::int64_t now);

// Replaces title, keyword and content and sets updated_at = now; a missing row is no error.
std::expected<void, DbError> update_snippet(Connection& db, std::int64_t id,
                                            const SnippetInput& input, std::int64_t now);

inline constexpr std::string_view kDeleteSnippetSql = "DELETE FROM snippets WHERE id = ?1";
inline constexpr std::string_view kCountSnippetUseSql =
    "UPDATE snippets SET use_count = use_count + 1 WHERE id = ?1";

}  // namespace store
