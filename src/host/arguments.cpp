/*
 * Arguments holds a command's request body: either a JSON value, with repeated keys removed at
 * every depth, or just a mark that the body was raw bytes. Every typed getter goes through the
 * header's required template. Every refusal text comes from invalid_args_text with the command
 * name.
 */
#include "host/arguments.h"

#include <utility>

namespace host {
namespace {

// Recurses into objects and arrays and returns scalars unchanged. For example
// {"a":1,"a":{"b":1,"b":2}} becomes {"a":{"b":2}}.
json::Value unique_keys(json::Value value) {
  if (json::Object* object = value.as_object()) {
    json::Object deduped = json::dedup_last_wins(std::move(*object));
    for (auto& member : deduped) member.second = unique_keys(std::move(member.second));
    return json::Value{std::move(deduped)};
  }
  if (auto* array = std::get_if<json::Array>(&value.v)) {
    for (auto& element : *array) element = unique_keys(std::move(element));
  }
  return value;
}

}  // namespace

// For example ("use_clip", "id", "missing") gives "invalid args `id` for command `use_clip`:
// missing".
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += detail;
  return text;
}

Arguments::Arguments(std::string_view command, const std::variant<json::Value, RawBytes>& body)
    : command_(command) {
  if (const json::Value* value = std::get_if<json::Value>(&body)) {
    object_ = unique_keys(*value);
  } else {
    // A bytes body keeps no JSON value; every getter refuses it.
    bytes_body_ = true;
  }
}

std::string Arguments::refusal(std::string_view key, std::string_view detail) const {
  return invalid_args_text(command_, key, detail);
}

std::expected<std::int64_t, std::string> Arguments::i64(std::string_view key) const {
  return required<std::int64_t>(key, [](const json::Value& v) { return json::read_i64(v); });
}

std::expected<bool, std::string> Arguments::boolean(std::string_view key) const {
  return required<bool>(key, [](const json::Value& v) { return json::read_bool(v); });
}

std::expected<std::string, std::string> Arguments::text(std::string_view key) const {
  return required<std::string>(key, [](const json::Value& v) { return json::read_string(v); });
}

std::expected<std::optional<std::uint32_t>, std::string> Arguments::optional_u32(
    std::string_view key) const {
  // A missing key gives none only for a JSON body. With a bytes body the call goes on to required,
  // which refuses it.
  if (!bytes_body_ && !object_.find(key)) return std::nullopt;
  return required<std::optional<std::uint32_t>>(
      key, [](const json::Value& v) -> std::expected<std::optional<std::uint32_t>, std::string> {
        // Null gives none; any other value must read as a u32, otherwise the read's detail is
        // wrapped in the refusal text.
        if (v.is_null()) return std::nullopt;
        auto number = json::read_u32(v);
        if (!number) return std::unexpected(number.error());
        return *number;
      });
}

}  // namespace host
