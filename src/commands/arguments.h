#pragma once
// Reads a command's named arguments out of its request, with the refusal texts the page sees.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "host/invoke.h"
#include "json/json.h"
#include "store/settings.h"
#include "store/snippets.h"

namespace commands {

class Arguments {
 public:
  // Keys are unique from here on: the last value of a repeated key wins, at every depth.
  Arguments(std::string_view command, const std::variant<json::Value, host::RawBytes>& body);

  std::expected<std::int64_t, std::string> i64(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::string, std::string> text(std::string_view key) const;
  // A missing key and null both give none.
  std::expected<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view key) const;
  std::expected<store::SnippetInput, std::string> snippet_input(std::string_view key) const;
  std::expected<store::Settings, std::string> settings(std::string_view key) const;

 private:
  template <class T, class Read>
  std::expected<T, std::string> required(std::string_view key, Read read) const;
  std::string refusal(std::string_view key, std::string_view detail) const;

  std::string command_;
  bool bytes_body_ = false;
  json::Value object_;
};

// "invalid args `KEY` for command `NAME`: DETAIL"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail);

// The refusal when no application state is registered.
std::string state_missing_text(std::string_view command);

}  // namespace commands
