/*
 * Tests how the settings record is written to JSON, read back from text, and loaded from the
 * store's settings table. settings_to_json must give exact text with keys in member order.
 * settings_from_text accepts an object or an array in field order and refuses every other form,
 * with checked error messages. load_settings falls back to Settings{} whenever the row is missing
 * or unreadable, or the table is absent. The fixture opens a fresh database with the schema for
 * each test and writes the 'settings' row through raw SQL, so each stored value reaches
 * load_settings exactly as given.
 */
#include <gtest/gtest.h>

#include "store/settings.h"
#include "store_temp_db.h"

namespace {

using store::Settings;

// Sets every field explicitly, so each case states the whole expected record in field order
// instead of relying on the defaults.
Settings make(std::uint32_t limit, bool login, std::string theme, bool paste, bool images) {
  Settings s;
  s.history_limit = limit;
  s.launch_at_login = login;
  s.theme = std::move(theme);
  s.paste_on_select = paste;
  s.capture_images = images;
  return s;
}

TEST(SettingsJson, DefaultsInMemberOrder) {
  EXPECT_EQ(
      store::settings_to_json(Settings{}),
      R"({"historyLimit":500,"launchAtLogin":false,"theme":"system","pasteOnSelect":true,"captureImages":true})");
  // The largest uint32 value must be written as a plain integer, and the quote, backslash and
  // newline in the theme must come out escaped.
  EXPECT_EQ(
      store::settings_to_json(make(4294967295u, true, "d\"a\\rk\n", false, false)),
      R"({"historyLimit":4294967295,"launchAtLogin":true,"theme":"d\"a\\rk\n","pasteOnSelect":false,"captureImages":false})");
}

TEST(SettingsJson, WrittenTextReadsBack) {
  // The edge values 0 and an empty theme must survive a write followed by a read and compare equal
  // to the original.
  const Settings s = make(0, true, "", false, true);
  EXPECT_EQ(store::settings_from_text(store::settings_to_json(s)), s);
}

TEST(SettingsReader, AcceptedForms) {
  struct Case {
    const char* text;
    Settings expected;
  };
  // The defaults the cases rely on are historyLimit 500, launchAtLogin false, theme "system", and
  // paste and capture on, so {"theme":"light"} yields make(500, false, "light", true, true). An
  // array fills fields in member order and leaves the rest at their defaults. Unknown keys may
  // repeat and are skipped with any nested value, but a known key may appear only once.
  const Case cases[] = {
      {R"({"historyLimit":50,"launchAtLogin":true,"theme":"dark","pasteOnSelect":false,"captureImages":false})",
       make(50, true, "dark", false, false)},
      {R"( {"theme":"light"} )", make(500, false, "light", true, true)},  // missing keys default
      {"{}", Settings{}},
      {"\t\r\n{}\n", Settings{}},
      {R"({"extra":[1,{"x":null}],"historyLimit":7,"HistoryLimit":"x","extra":0})",
       make(7, false, "system", true,
            true)},  // unknown keys skipped, also twice; keys are case-sensitive
      {R"({"theme":""})", make(500, false, "", true, true)},
      {R"({"historyLimit":0})", make(0, false, "system", true, true)},  // no clamp when reading
      {R"({"historyLimit":4294967295})", make(4294967295u, false, "system", true, true)},
      {R"([10,true,"dark",false,false])", make(10, true, "dark", false, false)},
      {R"([10,true])", make(10, true, "system", true, true)},
      {"[]", Settings{}},
  };
  for (const auto& c : cases) {
    auto read = store::settings_from_text(c.text);
    // ASSERT stops at the first refused case and prints the text together with the reader's
    // message.
    ASSERT_TRUE(read) << c.text << ": " << read.error();
    EXPECT_EQ(*read, c.expected) << c.text;
  }
}

TEST(SettingsReader, RefusedForms) {
  // Each text must be refused as a whole. The cases cover too many array values, a repeated key,
  // text after the value, numbers outside uint32 or not written as plain integers, values of the
  // wrong type including null, tops that are not an object or array, and empty or cut text.
  const char* const cases[] = {
      R"([10,true,"dark",false,false,1])",  // sixth value
      R"({"theme":"a","theme":"b"})",       // duplicate key
      R"({"historyLimit":5}x)",             // trailing text
      R"({"historyLimit":5} {})",
      R"({"historyLimit":-1})",
      R"({"historyLimit":4294967296})",
      R"({"historyLimit":2.5})",
      R"({"historyLimit":5e2})",
      R"({"historyLimit":"500"})",
      R"({"historyLimit":null})",
      R"({"launchAtLogin":0})",
      R"({"pasteOnSelect":1})",
      R"({"captureImages":null})",
      R"({"theme":null})",
      R"({"theme":1})",
      R"([true])",  // array values are taken in field order
      "null",
      "500",
      R"("settings")",
      "true",
      "",
      "{",
  };
  for (const char* text : cases) {
    auto read = store::settings_from_text(text);
    EXPECT_FALSE(read) << text;
  }
}

// Refusals for a wrong top value, too many array values, a duplicate key and a wrong value type
// must name the record in the message, while text after a complete value gets its own message.
TEST(SettingsReader, MessagesNameTheRecord) {
  for (const char* text :
       {"null", "[1,true,\"a\",true,true,true]", R"({"theme":1,"theme":2})", R"({"theme":1})"}) {
    auto read = store::settings_from_text(text);
    ASSERT_FALSE(read) << text;
    EXPECT_NE(read.error().find("struct Settings"), std::string::npos) << read.error();
  }
  auto trailing = store::settings_from_text("{} x");
  ASSERT_FALSE(trailing);
  EXPECT_NE(trailing.error().find("trailing characters"), std::string::npos) << trailing.error();
}

class StoredSettings : public ::testing::Test {
 protected:
  // db_ is built from dir_.path(), so the declaration order below matters: dir_ is constructed
  // first and destroyed last.
  StoredSettings() : db_(open_store(dir_.path() / "vellorin.db")) {}
  // The argument is pasted into the SQL as an expression, not bound, so a test can store text
  // literals, blobs, casts or integers. INSERT OR REPLACE keeps a single 'settings' row.
  void store_value(std::string_view sql_value) {
    exec(db_, std::string("INSERT OR REPLACE INTO settings (key, value) VALUES ('settings', ") +
                  std::string(sql_value) + ")");
  }
  // Declared before db_ so that it exists when db_ is initialised and outlives the connection.
  TempDir dir_;
  store::Connection db_;
};

TEST_F(StoredSettings, MissingRowGivesDefaults) {
  EXPECT_EQ(store::load_settings(db_), Settings{});
  // Loading must not create a row: the table stays empty after the defaults are returned.
  EXPECT_EQ(query_int(db_, "SELECT count(*) FROM settings"), 0);
  // A row under a key other than 'settings' is not read, so the defaults remain.
  exec(db_, R"(INSERT INTO settings VALUES ('other', '{"historyLimit":1}'))");
  EXPECT_EQ(store::load_settings(db_), Settings{});
}

TEST_F(StoredSettings, ReadableRowIsLoadedAsStored) {
  // Stored text goes through the same reader, so missing keys take their defaults and a
  // historyLimit of 0 is kept without clamping.
  store_value(R"('{"historyLimit":0,"theme":"","pasteOnSelect":false}')");
  EXPECT_EQ(store::load_settings(db_), make(0, false, "", false, true));
  store_value(R"('[20000,true,"dark",true,false]')");
  EXPECT_EQ(store::load_settings(db_), make(20000, true, "dark", true, false));
}

// Any stored value the reader refuses, whether bad JSON, a blob, non-UTF-8 text or an integer,
// must give the full defaults rather than the fields read before the error.
TEST_F(StoredSettings, UnreadableRowGivesDefaultsNotHalfARecord) {
  const char* const values[] = {
      "'garbage'",
      R"('{"historyLimit":10,"launchAtLogin":"yes"}')",
      R"('{"historyLimit":10,"historyLimit":20}')",
      R"('{"historyLimit":10} trailing')",
      R"('[10,true,"dark",true,false,true]')",
      R"(x'7b7d')",                  // a BLOB, not a text
      R"(CAST(x'7b22c3' AS TEXT))",  // not UTF-8
      "42",
  };
  for (const char* value : values) {
    store_value(value);
    EXPECT_EQ(store::load_settings(db_), Settings{}) << value;
  }
}

TEST(LoadSettings, BrokenStoreGivesDefaults) {
  TempDir dir;
  // Opened without init_schema, so no settings table exists, and load_settings must still return
  // the defaults instead of failing.
  auto db = store::Connection::open(dir.path() / "empty.db");  // no schema: no table settings
  ASSERT_TRUE(db);
  EXPECT_EQ(store::load_settings(*db), Settings{});
}

}  // namespace
