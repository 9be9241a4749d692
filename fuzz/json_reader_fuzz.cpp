// The JSON reader on any text: what it accepts writes back to a text that reads as the same
// document, holds only valid UTF-8 and refuses anything behind it; what it refuses it refuses
// with a position. The string writer's output reads back as the string it was given.

#include <charconv>
#include <string>
#include <string_view>
#include <variant>

#include "check.h"
#include "json/json.h"
#include "text/utf8.h"

namespace {

using fuzz::require;

// A value written back as compact text, numbers as their source text: two values are the same
// document exactly when their texts are equal.
void write_value(std::string& out, const json::Value& value) {
  struct Writer {
    std::string& out;
    void operator()(const json::Null&) const { out += "null"; }
    void operator()(bool flag) const { json::write_bool(out, flag); }
    void operator()(const json::Number& number) const { out += number.text; }
    void operator()(const std::string& text) const { json::write_string(out, text); }
    void operator()(const json::Array& array) const {
      out += '[';
      for (std::size_t i = 0; i < array.size(); ++i) {
        if (i > 0) out += ',';
        write_value(out, array[i]);
      }
      out += ']';
    }
    void operator()(const json::Object& object) const {
      out += '{';
      for (std::size_t i = 0; i < object.size(); ++i) {
        if (i > 0) out += ',';
        json::write_string(out, object[i].first);
        out += ':';
        write_value(out, object[i].second);
      }
      out += '}';
    }
  };
  std::visit(Writer{out}, value.v);
}

std::string value_text(const json::Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

// "... at line L column C" with L and C from 1.
bool ends_with_position(std::string_view message) {
  const auto at = message.rfind(" at line ");
  if (at == std::string_view::npos) return false;
  const std::string_view rest = message.substr(at + 9);
  const auto column = rest.find(" column ");
  if (column == std::string_view::npos) return false;
  auto positive = [](std::string_view digits) {
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    return error == std::errc{} && end == digits.data() + digits.size() && value >= 1;
  };
  return positive(rest.substr(0, column)) && positive(rest.substr(column + 8));
}

void check_value(const json::Value& value) {
  if (const std::string* text = value.as_string()) {
    require(text::is_valid_utf8(*text), "a string read holds valid UTF-8");
  } else if (const json::Number* number = value.as_number()) {
    if (auto integer = json::read_i64(value)) {
      require(number->is_integer, "only integer texts read as i64");
      require(std::to_string(*integer) == number->text || (number->text == "-0" && *integer == 0),
              "an i64 read is the number written", number->text);
    }
  } else if (const json::Array* array = value.as_array()) {
    for (const auto& element : *array) check_value(element);
  } else if (const json::Object* object = value.as_object()) {
    for (const auto& [key, member] : *object) {
      require(text::is_valid_utf8(key), "a key read holds valid UTF-8");
      check_value(member);
    }
    // The command layer's view: one member per key, the last value, in first-seen order.
    const json::Object unique = json::dedup_last_wins(*object);
    std::size_t next = 0;
    for (const auto& [key, member] : *object) {
      bool seen_before = false;
      for (std::size_t i = 0; i < next; ++i) seen_before = seen_before || unique[i].first == key;
      if (!seen_before) {
        require(next < unique.size() && unique[next].first == key, "keys keep their first place");
        ++next;
      }
    }
    require(next == unique.size(), "no key is made up or lost");
    for (const auto& [key, member] : unique) {
      const json::Value* last = nullptr;
      for (const auto& [name, candidate] : *object) {
        if (name == key) last = &candidate;
      }
      require(value_text(member) == value_text(*last), "the last value of a key wins");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text_of(data, size);

  if (text::is_valid_utf8(input)) {
    auto quoted = json::parse(json::quote(input));
    require(quoted && quoted->as_string() && *quoted->as_string() == input,
            "a written string reads back unchanged");
  }

  auto parsed = json::parse(input);
  if (!parsed) {
    require(ends_with_position(parsed.error()), "a refusal names its line and column",
            parsed.error());
    return 0;
  }
  check_value(*parsed);

  const std::string written = value_text(*parsed);
  auto again = json::parse(written);
  require(again.has_value(), "the written document reads", written);
  require(value_text(*again) == written, "the written document reads as the same", written);

  auto padded = json::parse(" \t\n" + std::string(input) + "\r\n ");
  require(padded && value_text(*padded) == written, "whitespace around a document changes nothing");
  auto trailing = json::parse(std::string(input) + " ]");
  require(!trailing && fuzz::starts_with(trailing.error(), "trailing characters at line "),
          "text behind a document is refused as trailing characters");
  return 0;
}
