/*
 * Drives the snippet commands through TestApp, and the store's snippet_input_from_json reader on
 * its own. A save without an id inserts a row with equal created and updated times; a save with an
 * id updates that row and keeps its creation time and use count. Listing matches title, keyword or
 * content literally and case-insensitively, then orders by use count and then update time. Using a
 * snippet writes its content to the clipboard, counts the use and hides the window, without adding
 * a clip or emitting an event. The helpers at the top turn a reply into its ordered members and
 * fetch one by name.
 */
#include "store/snippets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/watcher.h"
#include "fakes/test_app.h"
#include "json/json.h"

namespace {

// The members of a JSON object reply, in order.
json::Object members(const std::string& text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value && value->is_object()) << text;
  // Flags a failure and returns an empty object, so later lookups fail by name instead of
  // dereferencing nothing.
  if (!value || !value->is_object()) return {};
  return *value->as_object();
}

std::int64_t member_int(const json::Object& object, std::string_view key) {
  for (const auto& [name, value] : object) {
    // A member that is not an integer reads as -1, so the comparison fails visibly.
    if (name == key) return json::read_i64(value).value_or(-1);
  }
  ADD_FAILURE() << "no member " << key;
  return -1;
}

std::string member_text(const json::Object& object, std::string_view key) {
  for (const auto& [name, value] : object) {
    // A member that is not a string reads as "?".
    if (name == key) return json::read_string(value).value_or("?");
  }
  ADD_FAILURE() << "no member " << key;
  return {};
}

class Snippets : public ::testing::Test {
 protected:
  fakes::TestApp t;

  std::optional<fakes::Answer> save(std::string_view input_json) {
    return t.invoke("save_snippet", "{\"input\":" + std::string(input_json) + "}");
  }
  json::Object saved(std::string_view input_json) {
    auto answer = save(input_json);
    return answer ? members(fakes::json_of(*answer)) : json::Object{};
  }
  std::int64_t count() { return t.integer("SELECT COUNT(*) FROM snippets"); }
  std::string list(std::string_view query) {
    auto answer = t.invoke("list_snippets", "{\"query\":" + json::quote(query) + "}");
    return answer ? fakes::json_of(*answer) : std::string();
  }
  std::vector<std::string> listed_titles(std::string_view query) {
    std::vector<std::string> titles;
    auto value = json::parse(list(query));
    // A reply that is not an array gives no titles, so a failed list compares as an empty list.
    if (!value || !value->as_array()) return titles;
    for (const json::Value& item : *value->as_array())
      titles.push_back(member_text(*item.as_object(), "title"));
    return titles;
  }
};

TEST_F(Snippets, ANewSnippetGetsAFreshIdAndEqualTimes) {
  const json::Object snippet =
      saved(R"({"title":"  Greeting ","keyword":"hi","content":"Hello there"})");
  std::vector<std::string> keys;
  for (const auto& member : snippet) keys.push_back(member.first);
  // Replies list their members in this fixed order.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "keyword", "content", "createdAt",
                                            "updatedAt", "useCount"}));
  EXPECT_EQ(member_int(snippet, "id"), 1);
  // The title is stored untrimmed, even though a blank title is judged after trimming.
  EXPECT_EQ(member_text(snippet, "title"), "  Greeting ");
  EXPECT_EQ(member_int(snippet, "createdAt"), member_int(snippet, "updatedAt"));
  EXPECT_EQ(member_int(snippet, "useCount"), 0);
  EXPECT_EQ(t.text("SELECT title FROM snippets"), "  Greeting ");

  t.exec("DELETE FROM snippets");
  EXPECT_EQ(member_int(saved(R"({"title":"Again","keyword":"","content":"x"})"), "id"),
            2);  // ids are not reused
}

TEST_F(Snippets, ABlankTitleOrEmptyContentIsRefusedAndBlankContentIsNot) {
  // A whitespace-only title counts as blank, but content is refused only when it is empty, so
  // three spaces of content are kept.
  for (const char* input : {R"({"title":" \t ","keyword":"","content":"text"})",
                            R"({"title":"Title","keyword":"","content":""})"}) {
    auto answer = save(input);
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::error_of(*answer), "A snippet needs a title and some content");
  }
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(member_text(saved(R"({"title":"Spaces","keyword":"","content":"   "})"), "content"),
            "   ");
}

TEST_F(Snippets, AnUpdateKeepsCreationAndUseCountAndAMissingIdCreatesNothing) {
  saved(R"({"title":"Old","keyword":"o","content":"old"})");
  // The row gets creation time 5 and use count 2, so the update below can be seen to keep both.
  t.exec("UPDATE snippets SET created_at = 5, updated_at = 5, use_count = 2");

  const json::Object updated =
      saved(R"({"id":1,"title":"New","keyword":"n","content":"new","createdAt":99})");
  EXPECT_EQ(member_text(updated, "title"), "New");
  EXPECT_EQ(member_int(updated, "createdAt"), 5);
  EXPECT_EQ(member_int(updated, "useCount"), 2);
  EXPECT_GT(member_int(updated, "updatedAt"), 5);

  // An id with no row fails with the no-rows text and inserts nothing.
  auto answer = save(R"({"id":7,"title":"Ghost","keyword":"","content":"boo"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::error_of(*answer), "Query returned no rows");
  EXPECT_EQ(count(), 1);
}

TEST_F(Snippets, AnInputWithoutKeywordIsRefusedBeforeTheStoreAndAnEmptyOneIsStored) {
  // A missing keyword is refused by the reader with the argument prefix, before the store is
  // reached; an empty keyword is accepted.
  auto answer = save(R"({"title":"T","content":"c"})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::error_of(*answer),
            "invalid args `input` for command `save_snippet`: missing field `keyword`");
  EXPECT_EQ(count(), 0);
  EXPECT_EQ(member_text(saved(R"({"title":"T","keyword":"","content":"c"})"), "keyword"), "");
}

TEST(SnippetInputReader, ReadsObjectsAndFourElementArraysAndNamesTheFirstMissingField) {
  struct Case {
    const char* json;
    std::string error;  // empty: accepted
  };
  // Objects may carry a null id and extra members. Arrays must have exactly four elements, in the
  // order id, title, keyword, content. The first missing field in the order title, keyword,
  // content is the one named, whichever others are present.
  const Case cases[] = {
      {R"({"id":null,"title":"t","keyword":"k","content":"c","extra":[1]})", ""},
      {R"([3,"t","k","c"])", ""},
      {R"([null,"t","k","c"])", ""},
      {R"({})", "missing field `title`"},
      {R"({"content":"c","keyword":"k"})", "missing field `title`"},
      {R"({"title":"t"})", "missing field `keyword`"},
      {R"({"title":"t","keyword":"k"})", "missing field `content`"},
      {R"([1,"t","k"])", "invalid length 3, expected struct SnippetInput with 4 elements"},
      {R"([1,"t","k","c","x"])", "invalid length 5, expected struct SnippetInput with 4 elements"},
  };
  for (const Case& c : cases) {
    auto value = json::parse(c.json);
    ASSERT_TRUE(value) << c.json;
    auto input = store::snippet_input_from_json(*value);
    EXPECT_EQ(input ? std::string() : input.error(), c.error) << c.json;
  }

  // Type errors are the JSON reader's own texts.
  auto text_id = json::parse(R"({"id":"1","title":"t","keyword":"k","content":"c"})").value();
  // A member of the wrong type is reported with exactly the text that read_i64 or read_string
  // gives for that member.
  EXPECT_EQ(store::snippet_input_from_json(text_id).error(),
            json::read_i64(*text_id.find("id")).error());
  auto number_title = json::parse(R"({"title":5,"keyword":"k","content":"c"})").value();
  EXPECT_EQ(store::snippet_input_from_json(number_title).error(),
            json::read_string(*number_title.find("title")).error());
  auto not_a_record = json::parse("true").value();
  EXPECT_EQ(store::snippet_input_from_json(not_a_record).error(),
            "invalid type: " + json::describe(not_a_record) + ", expected struct SnippetInput");

  auto array = json::parse(R"([3,"t","k","c"])").value();
  const store::SnippetInput input = store::snippet_input_from_json(array).value();
  EXPECT_EQ(input.id, 3);
  EXPECT_EQ(input.title + input.keyword + input.content, "tkc");
}

TEST_F(Snippets, ListingMatchesTitleKeywordOrContentLiterallyMostUsedFirst) {
  // The rows differ only in use count and updated_at, except the last two, which test literal "%"
  // matching and keyword matching. A blank query lists them all: "used" first for its count of 4,
  // then the rest by updated_at from 9 down to 1.
  t.exec(
      "INSERT INTO snippets (title, keyword, content, created_at, updated_at, use_count) VALUES "
      "('old', '', 'plain', 1, 1, 0), ('new', '', 'plain', 1, 9, 0), ('used', '', 'plain', 1, 1, "
      "4), "
      "('percent', '', 'save 50% now', 1, 3, 0), ('near', '', 'save 500 now', 1, 2, 0), "
      "('by keyword', 'sig', 'Regards', 1, 4, 0)");
  EXPECT_EQ(listed_titles("  "),
            (std::vector<std::string>{"used", "new", "by keyword", "percent", "near", "old"}));
  EXPECT_EQ(listed_titles("SIG"), std::vector<std::string>{"by keyword"});
  // The "%" is matched literally, so "50%" finds "save 50% now" and not "save 500 now".
  EXPECT_EQ(listed_titles("50%"), std::vector<std::string>{"percent"});
  EXPECT_EQ(listed_titles("nothing like it"), std::vector<std::string>{});
  EXPECT_EQ(list("nothing like it"), "[]");
}

TEST_F(Snippets, UsingASnippetCountsItPutsItsContentOnTheClipboardAndAddsNoClip) {
  saved(R"({"title":"Sig","keyword":"","content":"Kind regards"})");
  // updated_at is set to 5 so the test can see that using the snippet leaves it alone.
  t.exec("UPDATE snippets SET updated_at = 5");
  capture::WatcherState watcher;
  capture::poll_once(t.app, watcher);

  for (int i = 0; i < 2; ++i) {
    auto answer = t.invoke("use_snippet", R"({"id":1,"paste":false})");
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::json_of(*answer), "null");
    // A poll after each use shows that the snippet's clipboard write is never recorded as a clip.
    capture::poll_once(t.app, watcher);
  }
  EXPECT_EQ(t.integer("SELECT use_count FROM snippets"), 2);
  EXPECT_EQ(t.integer("SELECT updated_at FROM snippets"), 5);
  EXPECT_EQ(t.backend.clipboard_.writes().back().text, "Kind regards");
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips"), 0);
  EXPECT_EQ(t.backend.window.calls, (std::vector<std::string>{"hide", "hide"}));
  EXPECT_TRUE(t.backend.events().empty());  // no snippet command emits anything
}

TEST_F(Snippets, UnknownIdsAnswerNotFoundForUseAndNullForDelete) {
  auto used = t.invoke("use_snippet", R"({"id":3,"paste":true})");
  ASSERT_TRUE(used);
  EXPECT_EQ(fakes::error_of(*used), "Snippet not found");
  EXPECT_TRUE(t.backend.clipboard_.writes().empty());
  EXPECT_TRUE(t.backend.window.calls.empty());

  // Deleting an id that does not exist is not an error and answers null.
  auto deleted = t.invoke("delete_snippet", R"({"id":3})");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(fakes::json_of(*deleted), "null");
}

TEST_F(Snippets, DeleteRemovesTheSnippet) {
  saved(R"({"title":"a","keyword":"","content":"a"})");
  saved(R"({"title":"b","keyword":"","content":"b"})");
  ASSERT_TRUE(t.invoke("delete_snippet", R"({"id":1})"));
  EXPECT_EQ(listed_titles(""), std::vector<std::string>{"b"});
  EXPECT_TRUE(t.backend.events().empty());
}

TEST_F(Snippets, ARowThatBreaksTheRecordFailsTheListWithTheDatabaseText) {
  t.exec(
      "INSERT INTO snippets (title, keyword, content, created_at, updated_at) VALUES ('t', '', "
      "'c', 1.5, 1)");
  auto answer = t.invoke("list_snippets", R"({"query":""})");
  ASSERT_TRUE(answer);
  EXPECT_FALSE(fakes::error_of(*answer).empty());
}

}  // namespace
