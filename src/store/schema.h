#pragma once
#include <expected>
#include <string_view>

#include "store/db.h"

namespace store {

// The schema script: two pragmas, tables clips, snippets and settings, index idx_clips_last_used.
extern const std::string_view schema_script;

// The index that orders the list (pinned first, then newest) and picks the clips beyond the
// history limit without reading the rows themselves, whose content can be megabytes.
extern const std::string_view list_index_statement;

// The table of the bytes and byte pairs of big contents that the search passes over by, and the
// triggers that drop a row whenever its clip's content may have changed.
extern const std::string_view byte_pairs_script;

// Runs the script statement by statement (prepare, step once, finalize), then the list index
// and the byte pairs;
// ROW and DONE both count as success. Every CREATE has IF NOT EXISTS, so a second run changes
// nothing.
std::expected<void, DbError> init_schema(Connection& db);

}  // namespace store
