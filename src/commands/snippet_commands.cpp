/*
 * Page commands over snippets: listing, saving, deleting and using one. Every database step runs
 * inside state.db.with, which holds the connection's lock for the lambda, and each DbError becomes
 * its message string for the page. use_snippet follows the clip path in reuse.cpp: an
 * OwnClipboardWrite guard around write_clipboard_text, then counting the use and hide_and_paste.
 */
#include "commands/snippet_commands.h"

#include "capture/content.h"
#include "commands/reuse.h"
#include "host/app.h"
#include "state/app_state.h"
#include "store/clips.h"
#include "store/time.h"
#include "text/white_space.h"

namespace commands {

using store::DbError;

std::expected<std::vector<store::Snippet>, std::string> list_snippets(AppState& state,
                                                                      std::string_view query) {
  auto snippets = state.db.with([&](store::Connection& db) {
    // The query is trimmed first, so "  foo " searches for "foo".
    return store::query_snippets(db, text::trim_white_space(query));
  });
  if (!snippets) return std::unexpected(snippets.error().message);
  return std::move(*snippets);
}

std::expected<store::Snippet, std::string> save_snippet(AppState& state,
                                                        const store::SnippetInput& input) {
  // The title needs a character that is not white space, but the content only has to be non-empty.
  // A title of "  " is refused; content of " " is accepted.
  if (text::trim_white_space(input.title).empty() || input.content.empty()) {
    return std::unexpected(std::string(kSnippetNeedsText));
  }
  // The write and its read-back share one hold of the lock, so the row answered is the row
  // written and the inserted id cannot move in between.
  auto saved = state.db.with([&](store::Connection& db) -> std::expected<store::Snippet, DbError> {
    // One timestamp serves either the update or the insert.
    const std::int64_t now = store::now_unix_millis();
    std::int64_t id = 0;
    // An id means update; without one, a row is inserted and its new id is used for the read-back.
    if (input.id) {
      if (auto updated = store::update_snippet(db, *input.id, input, now); !updated) {
        return std::unexpected(updated.error());
      }
      id = *input.id;
    } else {
      auto inserted = store::insert_snippet(db, input, now);
      if (!inserted) return std::unexpected(inserted.error());
      id = *inserted;
    }
    auto stored = store::get_snippet(db, id);
    if (!stored) return std::unexpected(stored.error());
    // If no row is read back (for example after an update of an id that has no row), the error
    // carries kNoRowsMessage.
    if (!*stored) return std::unexpected(DbError{std::string(store::kNoRowsMessage)});
    return std::move(**stored);
  });
  if (!saved) return std::unexpected(saved.error().message);
  return std::move(*saved);
}

std::expected<void, std::string> delete_snippet(AppState& state, std::int64_t id) {
  auto deleted = state.db.with([&](store::Connection& db) {
    return store::execute_with_id(db, store::kDeleteSnippetSql, id);
  });
  if (!deleted) return std::unexpected(deleted.error().message);
  return {};
}

std::expected<void, std::string> use_snippet(host::App& app, AppState& state, std::int64_t id,
                                             bool paste) {
  auto found = state.db.with([&](store::Connection& db) { return store::get_snippet(db, id); });
  if (!found) return std::unexpected(found.error().message);
  if (!*found) return std::unexpected(std::string("Snippet not found"));
  // The reference points into found, which lives until the function returns.
  const std::string& content = (*found)->content;

  {
    // The braces end the guard, kept or restoring, before the use is counted.
    OwnClipboardWrite own(state, capture::hash_text(content));
    auto written = write_clipboard_text(app.backend().clipboard(), content);
    if (!written) return std::unexpected(written.error());
    own.keep();
  }

  // Unlike use_clip, no clips_changed event is emitted after counting.
  auto counted = state.db.with([&](store::Connection& db) {
    return store::execute_with_id(db, store::kCountSnippetUseSql, id);
  });
  if (!counted) return std::unexpected(counted.error().message);

  hide_and_paste(app, paste);
  return {};
}

}  // namespace commands
