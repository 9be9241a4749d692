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

// Runs the script statement by statement (prepare, step once, finalize), then the list index;
// ROW and DONE both count as success. Every CREATE has IF NOT EXISTS, so a second run changes
// nothing.
std::expected<void, DbError> init_schema(Connection& db);

}  // namespace store
