#pragma once
// The Settings record, its JSON reader and writer, and its stored row.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "json/json.h"
#include "store/db.h"

namespace store {

struct Settings {
  std::uint32_t history_limit = 500;
  bool launch_at_login = false;
  std::string theme = "system";
  bool paste_on_select = true;
  bool capture_images = true;

  bool operator==(const Settings&) const = default;
};

// Compact JSON object with the five members in declaration order.
std::string settings_to_json(const Settings& settings);

// The strict reader: an object (unknown keys skipped, missing ones defaulted, a duplicate key an
// error) or an array of at most five values in field order. Messages name "struct Settings".
std::expected<Settings, std::string> settings_from_json(const json::Value& value);

// The stored text: parse (only whitespace around the record) then read as above.
std::expected<Settings, std::string> settings_from_text(std::string_view text);

// Reads row "settings" of table settings; every failure gives the defaults.
Settings load_settings(Connection& db);

// Writes row "settings" of table settings, made or replaced.
std::expected<void, DbError> store_settings(Connection& db, const Settings& settings);

}  // namespace store
