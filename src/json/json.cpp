/*
 * Reads JSON text into a `Value` tree and writes compact JSON strings and scalars back out.
 * `parse` builds a `Parser` and calls `parse_document`. `parse_value` then picks the object,
 * array, string, literal or number reader by the first character. Each reader moves the single
 * cursor `pos_` forward, and on error returns a text from `fail`, which turns the cursor into a
 * line and column. Numbers keep their source text, and `read_i64`/`read_u32` convert it later
 * through `from_chars`, reporting errors through `describe`, `invalid_type` and `invalid_value`.
 */
#include "json/json.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <system_error>

#include "text/utf8.h"

namespace json {

namespace {

// Deep enough for any document the program exchanges, shallow enough that hostile nesting cannot
// exhaust the stack of the recursive reader.
constexpr int kMaxDepth = 128;

// Only these four characters count as whitespace, so a form feed or vertical tab between tokens
// ends up as an "expected value" or "trailing characters" error.
bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns -1 for any non-hex character, which is the signal `read_hex4` stops on.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Each reader is entered with `pos_` on its first character and leaves it one past its last.
// `text_` is only a view, so the text must outlive the parser; the returned `Value` holds its own
// strings.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  std::expected<Value, std::string> parse_document() {
    skip_whitespace();
    auto value = parse_value(0);
    if (!value) return value;
    skip_whitespace();
    // For example, "1 2" reads the value 1, skips the space and fails here with the cursor on the
    // '2'.
    if (pos_ != text_.size()) return fail("trailing characters");
    return value;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;

  bool at_end() const { return pos_ >= text_.size(); }
  // There is no bounds check here; every caller tests `at_end()` first.
  char peek() const { return text_[pos_]; }

  void skip_whitespace() {
    while (!at_end() && is_json_whitespace(peek())) ++pos_;
  }

  // Line and column of the current position, both counted from 1; the column counts characters.
  std::unexpected<std::string> fail(std::string_view what) const {
    std::size_t line = 1;
    std::size_t column = 1;
    // The clamp keeps the scan inside the text even if the cursor stood past its end.
    const std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
    for (std::size_t i = 0; i < end; ++i) {
      const auto c = static_cast<unsigned char>(text_[i]);
      if (c == '\n') {
        ++line;
        column = 1;
      } else if ((c & 0xC0) != 0x80) {
        ++column;
      }
    }
    return std::unexpected(std::string(what) + " at line " + std::to_string(line) + " column " +
                           std::to_string(column));
  }

  // `depth` grows only on entering an object or array, so scalars cost nothing. The outermost
  // array has depth 1, so 128 nested arrays are accepted and the 129th fails.
  std::expected<Value, std::string> parse_value(int depth) {
    if (at_end()) return fail("EOF while parsing a value");
    switch (peek()) {
      case '{':
        return parse_object(depth + 1);
      case '[':
        return parse_array(depth + 1);
      case '"': {
        auto text = parse_string();
        if (!text) return std::unexpected(std::move(text.error()));
        return Value{std::move(*text)};
      }
      case 't':
        return parse_literal("true", Value{true});
      case 'f':
        return parse_literal("false", Value{false});
      case 'n':
        return parse_literal("null", Value{Null{}});
      default:
        // A leading '+' or '.' is not a number start and falls to "expected value".
        if (peek() == '-' || is_digit(peek())) return parse_number();
        return fail("expected value");
    }
  }

  std::expected<Value, std::string> parse_literal(std::string_view word, Value value) {
    // `substr` clamps at the end, so a cut-off "tru" compares short and fails. Text directly
    // behind a full word, as in "trueX", is left for the caller to reject.
    if (text_.substr(pos_, word.size()) != word) return fail("expected value");
    pos_ += word.size();
    return value;
  }

  // Grammar: an optional minus, then either a single 0 or a run of digits, then an optional
  // fraction and an optional exponent. "1e5" and "2.0" are not integers; "-0" is.
  std::expected<Value, std::string> parse_number() {
    const std::size_t start = pos_;
    bool integer = true;
    if (peek() == '-') ++pos_;
    if (at_end() || !is_digit(peek())) return fail("invalid number");
    // A leading zero stands alone: "012" stops after the "0", and the "12" fails in the caller.
    if (peek() == '0') {
      ++pos_;
    } else {
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && peek() == '.') {
      integer = false;
      ++pos_;
      if (at_end() || !is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      integer = false;
      ++pos_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++pos_;
      if (at_end() || !is_digit(peek())) return fail("invalid number");
      while (!at_end() && is_digit(peek())) ++pos_;
    }
    // The text is kept verbatim and is not range-checked here; `read_integer` checks the range
    // when a value is read.
    return Value{Number{std::string(text_.substr(start, pos_ - start)), integer}};
  }

  // Four hex digits after "\u"; -1 when they are not there.
  long read_hex4() {
    // At least four characters must remain. `pos_` never passes the end, so the subtraction cannot
    // wrap. The cursor moves only on success.
    if (text_.size() - pos_ < 4) return -1;
    long value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
      if (digit < 0) return -1;
      value = value * 16 + digit;
    }
    pos_ += 4;
    return value;
  }

  // Precondition: `pos_` is on the opening quote. The result is UTF-8: ASCII is copied, escapes
  // are decoded, and multibyte sequences are validated and copied unchanged.
  std::expected<std::string, std::string> parse_string() {
    ++pos_;  // opening quote
    std::string out;
    while (true) {
      if (at_end()) return fail("EOF while parsing a string");
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"') {
        ++pos_;
        return out;
      }
      // JSON forbids raw bytes below 0x20 inside strings, a literal tab or newline included; they
      // must be escaped.
      if (c < 0x20) return fail("control character in string");
      if (c == '\\') {
        ++pos_;
        auto escaped = parse_escape(out);
        if (!escaped) return std::unexpected(std::move(escaped.error()));
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      const text::Decoded decoded = text::decode_utf8(text_, pos_);
      if (!decoded.valid) return fail("invalid UTF-8 in string");
      // The whole validated sequence is copied, and its length in bytes comes from
      // `decoded.length`.
      out.append(text_.substr(pos_, decoded.length));
      pos_ += decoded.length;
    }
  }

  // Entered with `pos_` just past the backslash; appends the decoded character to `out`.
  std::expected<void, std::string> parse_escape(std::string& out) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    ++pos_;
    switch (c) {
      case '"':
        out.push_back('"');
        return {};
      case '\\':
        out.push_back('\\');
        return {};
      case '/':
        out.push_back('/');
        return {};
      case 'b':
        out.push_back('\b');
        return {};
      case 'f':
        out.push_back('\f');
        return {};
      case 'n':
        out.push_back('\n');
        return {};
      case 'r':
        out.push_back('\r');
        return {};
      case 't':
        out.push_back('\t');
        return {};
      case 'u':
        break;
      default:
        // Stepping back makes the error point at the escape letter rather than past it.
        --pos_;
        return fail("invalid escape");
    }
    const long first = read_hex4();
    if (first < 0) return fail("invalid \\u escape");
    // A low surrogate cannot begin a pair.
    if (first >= 0xDC00 && first <= 0xDFFF) return fail("lone surrogate in \\u escape");
    if (first < 0xD800 || first > 0xDBFF) {
      text::append_utf8(out, static_cast<char32_t>(first));
      return {};
    }
    if (text_.substr(pos_, 2) != "\\u") return fail("lone surrogate in \\u escape");
    pos_ += 2;
    const long second = read_hex4();
    if (second < 0) return fail("invalid \\u escape");
    if (second < 0xDC00 || second > 0xDFFF) return fail("lone surrogate in \\u escape");
    text::append_utf8(
        out, static_cast<char32_t>(0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00)));
    return {};
  }

  std::expected<Value, std::string> parse_array(int depth) {
    // The check comes before the '[' is consumed, so the error position is the bracket itself.
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    ++pos_;  // '['
    Array array;
    skip_whitespace();
    if (!at_end() && peek() == ']') {
      ++pos_;
      return Value{std::move(array)};
    }
    // Every comma must be followed by a value, so "[1,]" fails with "expected value".
    while (true) {
      skip_whitespace();
      auto element = parse_value(depth);
      if (!element) return element;
      array.push_back(std::move(*element));
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == ']') {
        ++pos_;
        return Value{std::move(array)};
      }
      return fail("expected `,` or `]`");
    }
  }

  // Members are kept in document order, duplicate keys included.
  std::expected<Value, std::string> parse_object(int depth) {
    if (depth > kMaxDepth) return fail("recursion limit exceeded");
    ++pos_;  // '{'
    Object object;
    skip_whitespace();
    if (!at_end() && peek() == '}') {
      ++pos_;
      return Value{std::move(object)};
    }
    while (true) {
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      // Keys must be strings, so "{a:1}" fails here.
      if (peek() != '"') return fail("key must be a string");
      auto key = parse_string();
      if (!key) return std::unexpected(std::move(key.error()));
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() != ':') return fail("expected `:`");
      ++pos_;
      skip_whitespace();
      auto member = parse_value(depth);
      if (!member) return member;
      // Duplicates are appended, not merged: `find` returns the first one, and `dedup_last_wins`
      // keeps the last.
      object.emplace_back(std::move(*key), std::move(*member));
      skip_whitespace();
      if (at_end()) return fail("EOF while parsing an object");
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == '}') {
        ++pos_;
        return Value{std::move(object)};
      }
      return fail("expected `,` or `}`");
    }
  }
};

// Integer text of a JSON number as T, or nothing when it does not fit.
template <typename T>
std::expected<T, std::errc> integer_of(const Number& number) {
  T result{};
  const char* first = number.text.data();
  const char* last = first + number.text.size();
  // `from_chars` reports `result_out_of_range` when the value does not fit T, e.g. "4294967296"
  // for `uint32_t`.
  const auto [end, error] = std::from_chars(first, last, result);
  if (error != std::errc{}) return std::unexpected(error);
  // The whole text must be consumed; any characters left over count as an invalid argument.
  if (end != last) return std::unexpected(std::errc::invalid_argument);
  return result;
}

template <typename T>
std::expected<T, std::string> read_integer(const Value& value, std::string_view expected) {
  const Number* number = value.as_number();
  if (number == nullptr || !number->is_integer)
    return std::unexpected(invalid_type(value, expected));
  // from_chars refuses a minus sign for unsigned types; only "-0" is a non-negative integer.
  if (!std::numeric_limits<T>::is_signed && number->text.front() == '-') {
    // "-0" is the only negative spelling accepted for an unsigned type, and it reads as zero.
    if (number->text == "-0") return T{0};
    return std::unexpected(invalid_value(value, expected));
  }
  // An out-of-range value reads like "invalid value: integer `4294967296`, expected u32".
  if (auto result = integer_of<T>(*number)) return *result;
  return std::unexpected(invalid_value(value, expected));
}

}  // namespace

// This is a linear scan that returns the first matching member, with no index.
const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  for (const auto& [name, member] : *object) {
    if (name == key) return &member;
  }
  return nullptr;
}

std::expected<Value, std::string> parse(std::string_view text) {
  return Parser(text).parse_document();
}

// For each member the keys kept so far are searched again, so the cost is quadratic in the member
// count. For example, a:1, b:2, a:3 becomes a:3, b:2.
Object dedup_last_wins(Object object) {
  Object result;
  result.reserve(object.size());
  for (auto& [key, value] : object) {
    bool replaced = false;
    for (auto& [seen, kept] : result) {
      if (seen == key) {
        // The value is moved out of `object`, which this function owns because it takes it by
        // value.
        kept = std::move(value);
        replaced = true;
        break;
      }
    }
    if (!replaced) result.emplace_back(std::move(key), std::move(value));
  }
  return result;
}

std::string describe(const Value& value) {
  struct Describer {
    std::string operator()(const Null&) const { return "null"; }
    std::string operator()(bool flag) const { return flag ? "boolean `true`" : "boolean `false`"; }
    std::string operator()(const Number& number) const {
      return (number.is_integer ? "integer `" : "floating point `") + number.text + "`";
    }
    // `quote` escapes the text, so a string holding a newline is shown as "\n" inside quotes.
    std::string operator()(const std::string& text) const { return "string " + quote(text); }
    std::string operator()(const Array&) const { return "sequence"; }
    std::string operator()(const Object&) const { return "map"; }
  };
  return std::visit(Describer{}, value.v);
}

std::string invalid_type(const Value& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_value(const Value& value, std::string_view expected) {
  return "invalid value: " + describe(value) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

std::expected<std::int64_t, std::string> read_i64(const Value& value) {
  return read_integer<std::int64_t>(value, "i64");
}

std::expected<std::uint32_t, std::string> read_u32(const Value& value) {
  return read_integer<std::uint32_t>(value, "u32");
}

std::expected<bool, std::string> read_bool(const Value& value) {
  if (const bool* flag = value.as_bool()) return *flag;
  return std::unexpected(invalid_type(value, "a boolean"));
}

std::expected<std::string, std::string> read_string(const Value& value) {
  if (const std::string* text = value.as_string()) return *text;
  return std::unexpected(invalid_type(value, "a string"));
}

namespace {

// The cast matters where `char` is signed: it keeps non-ASCII bytes from counting as below 0x20.
// Bytes of 0x7F and above pass through unescaped.
bool needs_escape(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || c == '"' || c == '\\';
}

void write_escape(std::string& out, char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return;
    case '\\':
      out += "\\\\";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      const auto byte = static_cast<unsigned char>(c);
      const char code[] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
      out.append(code, sizeof code);
    }
  }
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  // Texts are mostly runs that need no escape: each run is appended whole.
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (!needs_escape(text[at])) continue;
    // The unescaped run before the escaped byte is appended whole, then `start` moves past that
    // byte.
    out.append(text.substr(start, at - start));
    write_escape(out, text[at]);
    start = at + 1;
  }
  // This is the tail after the last escape, or the whole text when nothing needed one.
  out.append(text.substr(start));
  out.push_back('"');
}

// `to_string` gives plain decimal digits with a leading '-' for negatives, which is valid JSON.
void write_int(std::string& out, std::int64_t value) { out += std::to_string(value); }

void write_uint(std::string& out, std::uint64_t value) { out += std::to_string(value); }

void write_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

std::string quote(std::string_view text) {
  std::string out;
  write_string(out, text);
  return out;
}

}  // namespace json
