// The settings reader on any text, both as the stored row and as the argument of save_settings:
// a record read writes back to a text (and an array of its fields) that reads as the same record;
// the two roads agree except that only the stored text may refuse a repeated key; loading the row
// from a database gives the record or the defaults; refusals are the reader's and name the record.

#include <sqlite3.h>

#include <string>
#include <utility>

#include "check.h"
#include "commands/command_arguments.h"
#include "json/json.h"
#include "store/db.h"
#include "store/settings.h"

namespace {

using fuzz::require;
using fuzz::starts_with;

std::string array_form(const store::Settings& s) {
  std::string out = "[";
  json::write_uint(out, s.history_limit);
  out += ',';
  json::write_bool(out, s.launch_at_login);
  out += ',';
  json::write_string(out, s.theme);
  out += ',';
  json::write_bool(out, s.paste_on_select);
  out += ',';
  json::write_bool(out, s.capture_images);
  out += ']';
  return out;
}

bool is_reader_text(std::string_view detail) {
  const bool names_record = detail.find("struct Settings") != std::string_view::npos;
  return names_record &&
         (starts_with(detail, "invalid type: ") || starts_with(detail, "invalid value: ") ||
          starts_with(detail, "invalid length ") || starts_with(detail, "duplicate field `"));
}

// The command layer keeps the last value of a repeated key, the stored text refuses the repetition
// (or a bad value before it): only there may the two roads differ.
bool repeats_a_known_key(const json::Value& value) {
  const json::Object* object = value.as_object();
  if (object == nullptr) return false;
  for (std::string_view field :
       {"historyLimit", "launchAtLogin", "theme", "pasteOnSelect", "captureImages"}) {
    int seen = 0;
    for (const auto& member : *object) seen += member.first == field ? 1 : 0;
    if (seen > 1) return true;
  }
  return false;
}

// One in-memory store for the whole run; each input replaces its settings row.
store::Connection& database() {
  static store::Connection db = [] {
    auto opened = store::Connection::open(":memory:");
    require(opened.has_value(), "an in-memory store opens");
    auto made =
        opened->prepare("CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)");
    require(made && made->run(), "the settings table is made");
    return std::move(*opened);
  }();
  return db;
}

store::Settings load_from_row(std::string_view text) {
  store::Connection& db = database();
  auto put = db.prepare("INSERT OR REPLACE INTO settings (key, value) VALUES ('settings', ?1)");
  require(put && put->bind_text(1, text) && put->run(), "the settings row is stored");
  return store::load_settings(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);

  auto stored = store::settings_from_text(input);
  require(load_from_row(input) == stored.value_or(store::Settings{}),
          "loading the row gives the record read, or the defaults");
  if (stored) {
    const std::string written = store::settings_to_json(*stored);
    auto again = store::settings_from_text(written);
    require(again && *again == *stored, "the written record reads back the same", written);
    require(store::settings_to_json(*again) == written, "the record is written the same way twice");
    auto as_array = store::settings_from_text(array_form(*stored));
    require(as_array && *as_array == *stored, "the array of the fields reads as the record");
  }

  auto value = json::parse(input);
  if (!value) {
    require(!stored.has_value(), "a text that is not JSON is no stored record");
    return 0;
  }
  const bool repeats_a_field = repeats_a_known_key(*value);
  json::Object body;
  body.emplace_back("settings", std::move(*value));
  const commands::Arguments args("save_settings", json::Value{std::move(body)});
  auto argument = args.settings("settings");
  if (argument) {
    if (stored)
      require(*argument == *stored, "both roads read the same record");
    else
      require(repeats_a_field, "only a repeated key keeps a stored text from reading",
              stored.error());
  } else {
    const std::string prefix = "invalid args `settings` for command `save_settings`: ";
    require(starts_with(argument.error(), prefix), "a refused argument has the invalid-args text",
            argument.error());
    require(is_reader_text(std::string_view(argument.error()).substr(prefix.size())),
            "the refusal's detail is the reader's, naming struct Settings", argument.error());
    require(!stored.has_value(), "an argument refused is no stored record either");
  }
  return 0;
}
