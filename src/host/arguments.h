#pragma once
// Reads the named arguments of an invoked command or host operation out of its request, with the
// refusal texts the page sees.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "host/invoke.h"
#include "json/json.h"

namespace host {

// "invalid args `KEY` for command `NAME`: DETAIL"
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view detail);

class Arguments {
 public:
  // Keys are unique from here on: the last value of a repeated key wins, at every depth.
  Arguments(std::string_view command, const std::variant<json::Value, RawBytes>& body);

  std::expected<std::int64_t, std::string> i64(std::string_view key) const;
  std::expected<bool, std::string> boolean(std::string_view key) const;
  std::expected<std::string, std::string> text(std::string_view key) const;
  // A missing key and null both give none.
  std::expected<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view key) const;

  // The value under `key` read by `read` (a value -> expected<T, detail>); a bytes body, a missing
  // key and a refused value each give their refusal text.
  template <class T, class Read>
  std::expected<T, std::string> required(std::string_view key, Read read) const {
    if (bytes_body_) {
      return std::unexpected(refusal(key, "command " + command_ + " expected a value for key " +
                                              std::string(key) +
                                              " but the IPC call used a bytes payload"));
    }
    const json::Value* value = object_.find(key);
    if (!value) {
      return std::unexpected(
          refusal(key, "command " + command_ + " missing required key " + std::string(key)));
    }
    std::expected<T, std::string> read_value = read(*value);
    if (!read_value) return std::unexpected(refusal(key, read_value.error()));
    return read_value;
  }

 private:
  std::string refusal(std::string_view key, std::string_view detail) const;

  std::string command_;
  bool bytes_body_ = false;
  json::Value object_;
};

}  // namespace host
