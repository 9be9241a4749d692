#pragma once
// A small JSON document model, a strict reader and the writer helpers shared by every record that
// the back end sends to the page.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace json {

struct Value;
using Array = std::vector<Value>;
// Members in document order. The reader keeps duplicate keys as they stand; `dedup_last_wins`
// turns an object into one with unique keys, as command arguments are seen.
using Object = std::vector<std::pair<std::string, Value>>;

// A number keeps its source text; `is_integer` is true when the text has no fraction and no
// exponent.
struct Number {
  std::string text;
  bool is_integer = false;
};

struct Null {};

struct Value {
  std::variant<Null, bool, Number, std::string, Array, Object> v;

  bool is_null() const { return std::holds_alternative<Null>(v); }
  bool is_bool() const { return std::holds_alternative<bool>(v); }
  bool is_number() const { return std::holds_alternative<Number>(v); }
  bool is_string() const { return std::holds_alternative<std::string>(v); }
  bool is_array() const { return std::holds_alternative<Array>(v); }
  bool is_object() const { return std::holds_alternative<Object>(v); }
  const bool* as_bool() const { return std::get_if<bool>(&v); }
  const Number* as_number() const { return std::get_if<Number>(&v); }
  const std::string* as_string() const { return std::get_if<std::string>(&v); }
  const Array* as_array() const { return std::get_if<Array>(&v); }
  const Object* as_object() const { return std::get_if<Object>(&v); }
  Object* as_object() { return std::get_if<Object>(&v); }

  // First member named `key` of an object; nullptr when absent or not an object.
  const Value* find(std::string_view key) const;
};

// Parses one JSON text. Only JSON whitespace may stand before and after the value; anything else
// behind it is the error "trailing characters at line L column C".
std::expected<Value, std::string> parse(std::string_view text);

// Keeps the last value of every key, in the position of its first occurrence.
Object dedup_last_wins(Object object);

// A short description of a value's type for the reader's error texts, e.g. `string "500"`,
// `floating point `2.5``, `integer `-1``, `null`, `boolean `true``, `map`, `sequence`.
std::string describe(const Value& value);

// The reader's error texts, shared by every record reader so that they all read alike:
// "invalid type: string \"1\", expected EXPECTED", "invalid value: integer `-1`, expected
// EXPECTED", "invalid length 6, expected EXPECTED", "missing field `NAME`", "duplicate field
// `NAME`".
std::string invalid_type(const Value& value, std::string_view expected);
std::string invalid_value(const Value& value, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);

// Typed readers for one value; errors read like "invalid type: string \"1\", expected i64"
// or, for an integer out of range, "invalid value: integer `-1`, expected u32". read_bool and
// read_string expect "a boolean" and "a string".
std::expected<std::int64_t, std::string> read_i64(const Value& value);
std::expected<std::uint32_t, std::string> read_u32(const Value& value);
std::expected<bool, std::string> read_bool(const Value& value);
std::expected<std::string, std::string> read_string(const Value& value);

// Writer helpers: compact JSON, no whitespace. Strings escape '"' and '\\', write \b \t \n \f \r,
// write every other character below U+0020 as \u00xx (lower-case hex) and everything else,
// U+007F and non-ASCII included, unchanged.
void write_string(std::string& out, std::string_view text);
void write_int(std::string& out, std::int64_t value);
void write_uint(std::string& out, std::uint64_t value);
void write_bool(std::string& out, bool value);
std::string quote(std::string_view text);  // write_string into a new text

}  // namespace json
