/*
 * Converts the settings record to JSON and back, and keeps it as a single JSON text in the
 * settings table under the key 'settings'. Reading accepts either an object, matched by field
 * name, or an array of at most five values in declaration order. Both forms go through read_field,
 * which writes into a default Settings, so any absent field keeps its default. load_settings falls
 * back to the defaults on any failure, and store_settings inserts the row or replaces its value.
 */
#include "store/settings.h"

#include <array>
#include <optional>

namespace store {

namespace {

// How the reader names the record in its messages.
constexpr std::string_view settings_expecting = "struct Settings";

// The position of each name is its field number: read_field's switch and from_array's element
// order both depend on it.
constexpr std::array<std::string_view, 5> kFieldNames = {"historyLimit", "launchAtLogin", "theme",
                                                         "pasteOnSelect", "captureImages"};

std::optional<std::size_t> settings_field_index(std::string_view key) {
  for (std::size_t i = 0; i < kFieldNames.size(); ++i) {
    if (key == kFieldNames[i]) return i;
  }
  return std::nullopt;
}

// For a message M on field 2, this gives "M in field `theme` of struct Settings".
std::string field_error(std::size_t field, const std::string& message) {
  return message + " in field `" + std::string(kFieldNames[field]) + "` of " +
         std::string(settings_expecting);
}

// Reads the value of field number `field` (declaration order) into the record; the types are
// strict, so 0, 1, null or "500" are refused rather than converted.
std::expected<void, std::string> read_field(Settings& settings, std::size_t field,
                                            const json::Value& value) {
  auto fail = [&](const std::string& message) {
    return std::unexpected(field_error(field, message));
  };
  // Fields 1, 3 and 4 are booleans and share this reader.
  auto read_flag = [&](bool& target) -> std::expected<void, std::string> {
    auto flag = json::read_bool(value);
    if (!flag) return fail(flag.error());
    target = *flag;
    return {};
  };
  switch (field) {
    case 0: {
      auto limit = json::read_u32(value);
      if (!limit) return fail(limit.error());
      settings.history_limit = *limit;
      return {};
    }
    case 1:
      return read_flag(settings.launch_at_login);
    case 2: {
      auto theme = json::read_string(value);
      if (!theme) return fail(theme.error());
      settings.theme = std::move(*theme);
      return {};
    }
    case 3:
      return read_flag(settings.paste_on_select);
    // Only field 4 reaches this case: from_object passes indices from settings_field_index, and
    // from_array has already refused arrays longer than five.
    default:
      return read_flag(settings.capture_images);
  }
}

std::expected<Settings, std::string> from_object(const json::Object& object) {
  Settings settings;
  // A repeated known key is refused before its value is read, while a repeated unknown key is
  // skipped like any other unknown key.
  std::array<bool, kFieldNames.size()> seen{};
  for (const auto& [key, value] : object) {
    const auto field = settings_field_index(key);
    if (!field) continue;  // fields we do not know are skipped, whatever their value
    if (seen[*field])
      return std::unexpected("duplicate field `" + key + "` in " + std::string(settings_expecting));
    seen[*field] = true;
    if (auto read = read_field(settings, *field, value); !read)
      return std::unexpected(read.error());
  }
  return settings;
}

std::expected<Settings, std::string> from_array(const json::Array& array) {
  // A six-element array is refused here. A shorter one sets only its leading fields: [300, true]
  // sets historyLimit to 300 and launchAtLogin to true, and leaves the rest at their defaults.
  if (array.size() > kFieldNames.size()) {
    return std::unexpected("invalid length " + std::to_string(array.size()) + ", expected " +
                           std::string(settings_expecting) + " with at most 5 elements");
  }
  Settings settings;
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (auto read = read_field(settings, i, array[i]); !read) return std::unexpected(read.error());
  }
  return settings;
}

}  // namespace

std::string settings_to_json(const Settings& settings) {
  // The keys are written in kFieldNames order, so the output reads back through from_object field
  // for field.
  std::string out = "{\"historyLimit\":";
  json::write_uint(out, settings.history_limit);
  out += ",\"launchAtLogin\":";
  json::write_bool(out, settings.launch_at_login);
  out += ",\"theme\":";
  json::write_string(out, settings.theme);
  out += ",\"pasteOnSelect\":";
  json::write_bool(out, settings.paste_on_select);
  out += ",\"captureImages\":";
  json::write_bool(out, settings.capture_images);
  out += '}';
  return out;
}

std::expected<Settings, std::string> settings_from_json(const json::Value& value) {
  if (const json::Object* object = value.as_object()) return from_object(*object);
  if (const json::Array* array = value.as_array()) return from_array(*array);
  return std::unexpected("invalid type: " + json::describe(value) + ", expected " +
                         std::string(settings_expecting));
}

std::expected<Settings, std::string> settings_from_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error());
  return settings_from_json(*value);
}

Settings load_settings(Connection& db) {
  // Whatever goes wrong, the program starts with the defaults rather than half a record.
  auto statement = db.prepare("SELECT value FROM settings WHERE key = 'settings'");
  if (!statement) return Settings{};
  auto row = statement->step();
  // A missing row (step gives false) also yields the defaults.
  if (!row || !*row) return Settings{};
  auto text = statement->column_text(0);
  if (!text) return Settings{};
  return settings_from_text(*text).value_or(Settings{});
}

std::expected<void, DbError> store_settings(Connection& db, const Settings& settings) {
  // The key is the primary key, so there is at most one row, and a second store overwrites its
  // value in place.
  auto statement = db.prepare(
      "INSERT INTO settings (key, value) VALUES ('settings', ?1)\n"
      "             ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind_text(1, settings_to_json(settings)); !bound)
    return std::unexpected(bound.error());
  return statement->run();
}

}  // namespace store
