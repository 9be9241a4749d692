#pragma once
// A JSON value written back as compact text, numbers as their source text. Two values are the
// same document exactly when their texts are equal.

#include <string>
#include <variant>

#include "json/json.h"

namespace fuzz {

inline void write_value(std::string& out, const json::Value& value) {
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

inline std::string value_text(const json::Value& value) {
  std::string out;
  write_value(out, value);
  return out;
}

}  // namespace fuzz
