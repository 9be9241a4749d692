#pragma once
#include <expected>
#include <string_view>

#include "store/db.h"

namespace store {

// The schema script: two pragmas, tables clips, snippets and settings, index idx_clips_last_used.
extern const std::string_view schema_script;

// Runs the script statement by statement (prepare, step once, finalize); ROW and DONE both
// count as success. Every CREATE has IF NOT EXISTS, so a second run changes nothing.
std::expected<void, DbError> init_schema(Connection& db);

}  // namespace store
