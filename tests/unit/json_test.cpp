/*
 * Exercises the json module: parsing that keeps numbers as source text and keeps duplicate keys in
 * order, strict rejection of anything that is not JSON, error positions and a nesting limit,
 * last-wins deduplication, typed readers with fixed error texts, and the string, integer and
 * boolean writers. parsed() is the shared entry point: it parses and turns an error into a test
 * failure, so each test can work on the Value directly. The writer tests close the loop by parsing
 * quote() output back.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// On failure it records the input and the error, then returns a default-constructed Value, so
// later assertions fail instead of the test dereferencing an empty expected.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text << ": " << value.error();
  return value ? std::move(*value) : json::Value{};
}

// Numbers keep their text exactly, so "2.50" is not shortened, and is_integer follows the form of
// the text: "-0" counts as an integer, while "1e3" does not although its value is whole.
TEST(JsonParse, BuildsTheDocumentWithNumbersKeptAsText) {
  const json::Value value =
      parsed(R"( {"a": [1, -0, 2.50, 1e3, true, false, null], "b": {"c": "d"}, "a": 7} )");
  const json::Object* object = value.as_object();
  ASSERT_NE(object, nullptr);
  ASSERT_EQ(object->size(), 3u);  // the duplicate key is kept as it stands
  EXPECT_EQ((*object)[2].first, "a");

  const json::Value* a = value.find("a");  // the first one
  ASSERT_NE(a, nullptr);
  ASSERT_TRUE(a->is_array());
  const json::Array& items = *a->as_array();
  ASSERT_EQ(items.size(), 7u);
  const struct {
    std::string text;
    bool is_integer;
  } numbers[] = {{"1", true}, {"-0", true}, {"2.50", false}, {"1e3", false}};
  for (std::size_t i = 0; i < 4; ++i) {
    ASSERT_TRUE(items[i].is_number());
    EXPECT_EQ(items[i].as_number()->text, numbers[i].text);
    EXPECT_EQ(items[i].as_number()->is_integer, numbers[i].is_integer) << numbers[i].text;
  }
  EXPECT_EQ(*items[4].as_bool(), true);
  EXPECT_EQ(*items[5].as_bool(), false);
  EXPECT_TRUE(items[6].is_null());

  const json::Value* b = value.find("b");
  ASSERT_NE(b, nullptr);
  ASSERT_NE(b->find("c"), nullptr);
  EXPECT_EQ(*b->find("c")->as_string(), "d");
  EXPECT_EQ(value.find("missing"), nullptr);
  EXPECT_EQ(items[0].find("a"), nullptr);  // not an object
}

TEST(JsonParse, DecodesEveryStringEscape) {
  const struct {
    std::string_view text;
    std::string expected;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u00E9")", "A\xC3\xA9\xC3\xA9"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\u20ac")", "\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},                             // surrogate pair
      {"\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"", "\xC3\xA9\xF0\x9F\x98\x80\x7F"},  // raw UTF-8 and DEL
      {R"("")", ""},
  };
  for (const auto& c : cases) {
    const json::Value value = parsed(c.text);
    ASSERT_TRUE(value.is_string()) << c.text;
    EXPECT_EQ(*value.as_string(), c.expected) << c.text;
  }
}

// Each must fail. Literals must be complete; numbers need a digit before and after '.' and after
// 'e', and allow no leading zero or '+'; containers allow no trailing comma or missing separator;
// strings must be closed, use known escapes and hold well-formed UTF-8 with no raw control byte.
TEST(JsonParse, RefusesWhatIsNotStrictJson) {
  const std::string_view cases[] = {
      "",
      " \n ",
      "tru",
      "nul",
      "NaN",
      "'a'",
      "01",
      "-",
      "1.",
      ".5",
      "+1",
      "1e",
      "1e+",
      "[1,]",
      "[1 2]",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "{a:1}",
      "[",
      "{\"a\":",
      "\"abc",
      R"("\x")",
      R"("\u12")",
      R"("\u12g4")",
      R"("\ud83d")",        // high surrogate alone
      R"("\ud83d\u0041")",  // high surrogate with a non-low one
      R"("\ude00")",        // low surrogate alone
      "\"a\tb\"",           // unescaped control character
      "\"\x01\"",
      "\"\xC0\x80\"",          // overlong
      "\"\xED\xA0\x80\"",      // encoded surrogate
      "\"\xF4\x90\x80\x80\"",  // above U+10FFFF
      "\"\xC3\"",              // cut sequence
      "\"\x80\"",              // stray continuation byte
      "\"\xFF\"",
      "\f1",        // form feed is not JSON whitespace
      "1\xC2\xA0",  // nor is U+00A0
  };
  for (const auto text : cases) {
    EXPECT_FALSE(json::parse(text).has_value()) << "accepted: " << text;
  }
}

// Lines and columns count from 1. In the third case é takes two bytes but one column, so the 1 is
// at column 5 rather than 6. In "[1]]" the extra bracket counts as trailing text, not as a nesting
// error.
TEST(JsonParse, NamesTheLineAndColumnOfTrailingText) {
  const struct {
    std::string_view text;
    std::string error;
  } cases[] = {
      {"{} x", "trailing characters at line 1 column 4"},
      {"1\n  2", "trailing characters at line 2 column 3"},
      {"\"\xC3\xA9\" 1", "trailing characters at line 1 column 5"},  // columns count characters
      {"[1]]", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    auto value = json::parse(c.text);
    ASSERT_FALSE(value.has_value()) << c.text;
    EXPECT_EQ(value.error(), c.error);
  }
  // Space, tab, CR and LF around a document are accepted.
  EXPECT_TRUE(json::parse(" \t\r\n{}\r\n\t ").has_value());
}

// Depth 128 is the deepest accepted, with each array or object counting as one level; 200 nested
// objects fail the same way.
TEST(JsonParse, LimitsNestingDepth) {
  auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::parse(nested(128)).has_value());
  EXPECT_FALSE(json::parse(nested(129)).has_value());
  EXPECT_FALSE(json::parse(std::string(1'000'000, '[')).has_value());  // must not exhaust the stack
  std::string objects;
  for (int i = 0; i < 200; ++i) objects += "{\"a\":";
  EXPECT_FALSE(json::parse(objects + "1" + std::string(200, '}')).has_value());
}

// When a key repeats, its entry stays where the key first appeared but takes the last value: a
// holds 3 at position 0, b holds 5 at position 1, and c keeps 4.
TEST(JsonDedup, KeepsTheLastValueAtTheFirstPosition) {
  json::Value value = parsed(R"({"a":1,"b":2,"a":3,"c":4,"b":5})");
  const json::Object object = json::dedup_last_wins(*value.as_object());
  ASSERT_EQ(object.size(), 3u);
  const char* keys[] = {"a", "b", "c"};
  const char* numbers[] = {"3", "5", "4"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(object[i].first, keys[i]);
    EXPECT_EQ(object[i].second.as_number()->text, numbers[i]);
  }
}

// Readers accept only integer-form numbers in range: "-0" reads as 0 for both, u32 tops out at
// 4294967295, i64 spans its full range, and "1.0" is refused as floating point because its text
// has a fraction. Messages quote the number as written and otherwise name the value's kind, with
// sequence for arrays and map for objects.
TEST(JsonReaders, AcceptOnlyTheirTypeAndRange) {
  const struct {
    std::string_view text;
    std::string i64;
    std::string u32;
  } cases[] = {
      {"0", "0", "0"},
      {"-0", "0", "0"},
      {"4294967295", "4294967295", "4294967295"},
      {"4294967296", "4294967296", "invalid value: integer `4294967296`, expected u32"},
      {"-1", "-1", "invalid value: integer `-1`, expected u32"},
      {"9223372036854775807", "9223372036854775807",
       "invalid value: integer `9223372036854775807`, expected u32"},
      {"-9223372036854775808", "-9223372036854775808",
       "invalid value: integer `-9223372036854775808`, expected u32"},
      {"9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64",
       "invalid value: integer `9223372036854775808`, expected u32"},
      {"1.5", "invalid type: floating point `1.5`, expected i64",
       "invalid type: floating point `1.5`, expected u32"},
      {"1e2", "invalid type: floating point `1e2`, expected i64",
       "invalid type: floating point `1e2`, expected u32"},
      {"1.0", "invalid type: floating point `1.0`, expected i64",
       "invalid type: floating point `1.0`, expected u32"},
      {"\"500\"", "invalid type: string \"500\", expected i64",
       "invalid type: string \"500\", expected u32"},
      {"null", "invalid type: null, expected i64", "invalid type: null, expected u32"},
      {"true", "invalid type: boolean `true`, expected i64",
       "invalid type: boolean `true`, expected u32"},
      {"[]", "invalid type: sequence, expected i64", "invalid type: sequence, expected u32"},
      {"{}", "invalid type: map, expected i64", "invalid type: map, expected u32"},
  };
  for (const auto& c : cases) {
    const json::Value value = parsed(c.text);
    const auto i64 = json::read_i64(value);
    EXPECT_EQ(i64 ? std::to_string(*i64) : i64.error(), c.i64) << c.text;
    const auto u32 = json::read_u32(value);
    EXPECT_EQ(u32 ? std::to_string(*u32) : u32.error(), c.u32) << c.text;
  }
}

// There is no coercion: 1, null and "true" are not booleans, and 0 is not a string; the escape in
// "a\\nb" is decoded before read_string returns.
TEST(JsonReaders, BoolAndStringRefuseLookAlikes) {
  EXPECT_EQ(json::read_bool(parsed("false")), false);
  EXPECT_EQ(json::read_bool(parsed("1")).error(), "invalid type: integer `1`, expected a boolean");
  EXPECT_EQ(json::read_bool(parsed("null")).error(), "invalid type: null, expected a boolean");
  EXPECT_EQ(json::read_bool(parsed("\"true\"")).error(),
            "invalid type: string \"true\", expected a boolean");
  EXPECT_EQ(json::read_string(parsed("\"\"")), "");
  EXPECT_EQ(json::read_string(parsed("\"a\\nb\"")), "a\nb");
  EXPECT_EQ(json::read_string(parsed("0")).error(), "invalid type: integer `0`, expected a string");
  EXPECT_EQ(json::read_string(parsed("{}")).error(), "invalid type: map, expected a string");
}

TEST(JsonErrorTexts, NameTheFieldOrTheLength) {
  EXPECT_EQ(json::missing_field("title"), "missing field `title`");
  EXPECT_EQ(json::duplicate_field("theme"), "duplicate field `theme`");
  EXPECT_EQ(json::invalid_length(6, "struct Settings with 5 elements"),
            "invalid length 6, expected struct Settings with 5 elements");
  // A string in an error text is shown escaped, so a line break cannot split the message.
  EXPECT_EQ(json::describe(parsed(R"("a\"b\n")")), R"(string "a\"b\n")");
}

TEST(JsonWriter, EscapesOnlyWhatMustBeEscaped) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain", R"("plain")"},
      {"", R"("")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"C:\\dir", R"("C:\\dir")"},
      {"a\tb\nc", R"("a\tb\nc")"},
      {"\b\f\r", R"("\b\f\r")"},
      {"\x01", R"("\u0001")"},
      {"\x1f", R"("\u001f")"},
      {"\x0b", R"("\u000b")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x7F", "\"\x7F\""},
      {"/", R"("/")"},
      {"\xC3\xA9 \xF0\x9F\x98\x80", "\"\xC3\xA9 \xF0\x9F\x98\x80\""},  // accented letter, emoji
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::quote(c.text), c.expected);
    std::string out = "x";
    json::write_string(out, c.text);
    EXPECT_EQ(out, "x" + c.expected);
  }
}

// Both extremes, the most negative i64 and the largest u64, must print in full; each writer
// appends to the text already in out.
TEST(JsonWriter, WritesIntegersAndFlagsPlainly) {
  std::string out;
  json::write_int(out, std::numeric_limits<std::int64_t>::min());
  out += ',';
  json::write_int(out, 0);
  out += ',';
  json::write_uint(out, std::numeric_limits<std::uint64_t>::max());
  out += ',';
  json::write_bool(out, true);
  out += ',';
  json::write_bool(out, false);
  EXPECT_EQ(out, "-9223372036854775808,0,18446744073709551615,true,false");
}

// Every byte from 0 to 0x7F, including NUL and all control bytes, plus two-, three- and four-byte
// UTF-8, must survive quote followed by parse.
TEST(JsonWriter, WrittenTextReadsBackUnchanged) {
  std::string text;
  for (int c = 0; c < 0x80; ++c) text.push_back(static_cast<char>(c));
  text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  const json::Value value = parsed(json::quote(text));
  ASSERT_TRUE(value.is_string());
  EXPECT_EQ(*value.as_string(), text);
}

}  // namespace
