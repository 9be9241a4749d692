/*
 * Adds the program's two record readers to the host's argument reader, and builds the refusal text
 * for a command that finds no application state registered.
 */
#include "commands/command_arguments.h"

namespace commands {

std::string state_missing_text(std::string_view command) {
  return "no state registered for field `state` of command `" + std::string(command) + "`";
}

std::expected<store::SnippetInput, std::string> Arguments::snippet_input(
    std::string_view key) const {
  // Each reader passes its key and a converter from JSON to the record to required, the same path
  // the host's own readers take.
  return required<store::SnippetInput>(
      key, [](const json::Value& v) { return store::snippet_input_from_json(v); });
}

std::expected<store::Settings, std::string> Arguments::settings(std::string_view key) const {
  return required<store::Settings>(
      key, [](const json::Value& v) { return store::settings_from_json(v); });
}

}  // namespace commands
