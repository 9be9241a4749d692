/*
 * Drives the command dispatcher through the fake app and checks how it picks a command by name,
 * reads or refuses its arguments, and answers. A bad call must produce an error reply whose text
 * joins the argument key, the command name and the JSON reader's own message. It must also leave
 * the store, clipboard, window and page untouched. A dispatcher whose app has no state registered
 * refuses only the commands that take the state.
 */
#include "commands/dispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/test_app.h"
#include "json/json.h"

namespace {

// Builds an expected error text by running the same JSON reader on the bare value, so the cases
// follow the reader's own wording; the value must parse and the reader must refuse it.
std::string reader_error(std::string_view json_value,
                         std::expected<std::int64_t, std::string> (*read)(const json::Value&)) {
  return read(json::parse(json_value).value()).error();
}

class Dispatch : public ::testing::Test {
 protected:
  fakes::TestApp t;

  // Nothing of the store, the clipboard, the window or the page was touched.
  void expect_untouched() {
    // Exactly one clip, the one each test adds first, still unpinned and never used; any command
    // that slipped through could pin, use or delete it.
    EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE pinned = 0 AND use_count = 0"), 1);
    EXPECT_EQ(t.integer("SELECT COUNT(*) FROM snippets"), 0);
    EXPECT_EQ(t.integer("SELECT COUNT(*) FROM settings"), 0);
    EXPECT_TRUE(t.backend.clipboard_.writes().empty());
    EXPECT_TRUE(t.backend.window.calls.empty());
    EXPECT_TRUE(t.backend.events().empty());
    EXPECT_FALSE(t.state().capture_paused);
  }
};

TEST_F(Dispatch, NamesAreMatchedExactly) {
  // Near misses of real names: a singular, another case, a trailing blank, the empty name, a
  // truncated name, a plural of a real name and a bare noun; none gets an answer.
  for (const char* name :
       {"list_clip", "List_clips", "list_clips ", "", "quit_ap", "get_clip_images", "clips"}) {
    EXPECT_FALSE(t.invoke(name)) << name;
  }
  // An unknown name sends nothing to the page either.
  EXPECT_TRUE(t.backend.events().empty());
}

TEST_F(Dispatch, BadArgumentsAreRefusedWithTheirTextsAndNothingRuns) {
  t.add_clip("untouched");
  struct Case {
    const char* command;
    const char* args;
    std::string text;
  };
  // Shared by the cases that pass the id as a quoted string rather than a number.
  const std::string id_as_text = reader_error(R"("1")", json::read_i64);
  // A missing key names the command in place of a reader message; 9223372036854775808 is one past
  // the largest int64, and 4294967296 one past the largest u32.
  const Case cases[] = {
      {"toggle_pin", R"({"id":"1"})", "invalid args `id` for command `toggle_pin`: " + id_as_text},
      {"toggle_pin", R"({"id":1.5})",
       "invalid args `id` for command `toggle_pin`: " + reader_error("1.5", json::read_i64)},
      {"delete_clip", R"({"id":9223372036854775808})",
       "invalid args `id` for command `delete_clip`: " +
           reader_error("9223372036854775808", json::read_i64)},
      {"use_clip", R"({"id":1})",
       "invalid args `paste` for command `use_clip`: command use_clip missing required key paste"},
      {"use_clip", R"({"id":"1"})", "invalid args `id` for command `use_clip`: " + id_as_text},
      {"use_clip", R"({"id":1,"paste":1})",
       "invalid args `paste` for command `use_clip`: " +
           json::read_bool(json::parse("1").value()).error()},
      {"list_clips", R"({"filter":"all"})",
       "invalid args `query` for command `list_clips`: command list_clips missing required key "
       "query"},
      {"list_clips", R"({"query":"","filter":"all","limit":-1})",
       "invalid args `limit` for command `list_clips`: " +
           json::read_u32(json::parse("-1").value()).error()},
      {"list_clips", R"({"query":"","filter":"all","limit":4294967296})",
       "invalid args `limit` for command `list_clips`: " +
           json::read_u32(json::parse("4294967296").value()).error()},
      {"list_clips", R"({"query":"","filter":"all","limit":1.5})",
       "invalid args `limit` for command `list_clips`: " +
           json::read_u32(json::parse("1.5").value()).error()},
      {"list_clips", R"({"query":5,"filter":"all"})",
       "invalid args `query` for command `list_clips`: " +
           json::read_string(json::parse("5").value()).error()},
      {"set_paused", R"({"paused":"yes"})",
       "invalid args `paused` for command `set_paused`: " +
           json::read_bool(json::parse(R"("yes")").value()).error()},
      {"save_snippet", R"({"input":{"keyword":"","content":"c"}})",
       "invalid args `input` for command `save_snippet`: missing field `title`"},
      {"save_settings", "{}",
       "invalid args `settings` for command `save_settings`: command save_settings missing "
       "required key settings"},
      {"use_snippet", R"({"paste":true})",
       "invalid args `id` for command `use_snippet`: command use_snippet missing required key id"},
      {"get_clip", R"({"id":"1"})",
       "invalid args `id` for command `get_clip`: " +
           json::read_i64(json::parse(R"("1")").value()).error()},
      {"get_clip_image", "[1]",
       "invalid args `id` for command `get_clip_image`: command get_clip_image missing required "
       "key id"},
  };
  // Every bad call still gets an answer, and it is an error with exactly this text; the untouched
  // check runs only after all cases, so none of them may write.
  for (const Case& c : cases) {
    auto answer = t.invoke(c.command, c.args);
    ASSERT_TRUE(answer) << c.command;
    EXPECT_EQ(fakes::error_of(*answer), c.text) << c.command << " " << c.args;
  }
  expect_untouched();
}

// invoke_bytes sends a raw bytes body instead of JSON; each command is paired with the first key
// it reads, which is the key the refusal names.
TEST_F(Dispatch, ABytesBodyIsRefusedForEveryKeyedCommand) {
  t.add_clip("untouched");
  const std::pair<const char*, const char*> first_keys[] = {
      {"toggle_pin", "id"},       {"use_clip", "id"},        {"list_clips", "query"},
      {"set_paused", "paused"},   {"save_snippet", "input"}, {"save_settings", "settings"},
      {"list_snippets", "query"},
  };
  for (auto [command, key] : first_keys) {
    auto answer = t.invoke_bytes(command);
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::error_of(*answer), std::string("invalid args `") + key + "` for command `" +
                                            command + "`: command " + command +
                                            " expected a value for key " + key +
                                            " but the IPC call used a bytes payload");
  }
  expect_untouched();
  // Commands without arguments do not look at the body.
  EXPECT_EQ(fakes::json_of(t.invoke_bytes("get_paused").value()), "false");
}

TEST_F(Dispatch, TheLastValueOfARepeatedKeyCounts) {
  const std::int64_t id = t.add_clip("pin");
  // The first id is a string the reader would refuse; the answer true shows the later, numeric id
  // was read and the clip got pinned.
  auto answer = t.invoke("toggle_pin", "{\"id\":\"no\",\"id\":" + std::to_string(id) + "}");
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::json_of(*answer), "true");
  // Also inside a record argument, which then has no duplicate for its reader to refuse.
  auto saved = t.invoke("save_settings", R"({"settings":{"historyLimit":60,"historyLimit":70}})");
  ASSERT_TRUE(saved);
  // The first 20 bytes of the saved settings show historyLimit 70, the later of the two values.
  EXPECT_EQ(fakes::json_of(*saved).substr(0, 20), R"({"historyLimit":70,")");
}

TEST_F(Dispatch, TheLimitIsOptionalAndZeroListsNothing) {
  // 201 clips, one more than the 200 that a call without a limit lists.
  for (int i = 0; i < 201; ++i) t.add_clip("c" + std::to_string(i), i);
  auto count_listed = [&](std::string_view args) {
    auto value = json::parse(fakes::json_of(t.invoke("list_clips", args).value()));
    return value && value->as_array() ? value->as_array()->size() : std::size_t(-1);
  };
  EXPECT_EQ(count_listed(R"({"query":"","filter":"all"})"), 200u);
  // An explicit null limit is read the same as no limit.
  EXPECT_EQ(count_listed(R"({"query":"","filter":"all","limit":null})"), 200u);
  EXPECT_EQ(count_listed(R"({"query":"","filter":"all","limit":3})"), 3u);
  EXPECT_EQ(
      fakes::json_of(t.invoke("list_clips", R"({"query":"","filter":"all","limit":0})").value()),
      "[]");
}

TEST_F(Dispatch, TheSmallBodiesAnswerAsTheTableSays) {
  EXPECT_EQ(fakes::json_of(t.invoke("get_paused").value()), "false");

  // The window is already hidden, yet hide_window still calls hide once and answers null.
  t.backend.window.visible = false;
  EXPECT_EQ(fakes::json_of(t.invoke("hide_window").value()), "null");
  EXPECT_EQ(t.backend.window.calls, std::vector<std::string>{"hide"});

  EXPECT_EQ(fakes::json_of(t.invoke("quit_app").value()), "null");
  // quit_app asks the backend to exit with code 0, once, and sends nothing to the page.
  EXPECT_EQ(t.backend.exit_requests, std::vector<int>{0});
  EXPECT_TRUE(t.backend.events().empty());
}

TEST(DispatchWithoutState, CommandsThatTakeTheStateAreRefusedAndTheRestRun) {
  fakes::FakeBackend backend;
  // An app with no state registered, so commands that take the state cannot run.
  host::App app(backend);
  auto run = [&](std::string command, std::string_view args) {
    int answers = 0;
    host::Reply reply;
    // The request is built by hand instead of through the fake app; the resolver keeps the reply
    // and counts how often it is called.
    host::InvokeRequest request{std::move(command), json::parse(args).value(), &app,
                                host::Resolver([&](host::Reply r) {
                                  reply = std::move(r);
                                  ++answers;
                                })};
    // True means the name was found in the table; answers equal to 1 means exactly one reply was
    // sent.
    EXPECT_TRUE(commands::dispatch_command(std::move(request)));
    EXPECT_EQ(answers, 1);
    return reply;
  };
  // The state comes before the command's own arguments, so a bad id is not what is reported.
  auto refused = run("toggle_pin", R"({"id":"bad"})");
  ASSERT_TRUE(std::holds_alternative<host::ErrorReply>(refused));
  EXPECT_EQ(std::get<host::ErrorReply>(refused).message,
            "no state registered for field `state` of command `toggle_pin`");

  // hide_window takes no state, so it still runs and answers null.
  auto hidden = run("hide_window", "{}");
  ASSERT_TRUE(std::holds_alternative<host::JsonReply>(hidden));
  EXPECT_EQ(std::get<host::JsonReply>(hidden).text, "null");
}

// Every name of the table is known and answered exactly once (the helper checks the count).
TEST_F(Dispatch, EveryCommandOfTheTableIsAnsweredOnce) {
  const std::pair<const char*, const char*> calls[] = {
      {"list_clips", R"({"query":"","filter":"all"})"},
      {"get_clip", R"({"id":1})"},
      {"get_clip_image", R"({"id":1})"},
      {"use_clip", R"({"id":1,"paste":false})"},
      {"toggle_pin", R"({"id":1})"},
      {"delete_clip", R"({"id":1})"},
      {"clear_history", "{}"},
      {"list_snippets", R"({"query":""})"},
      {"save_snippet", R"({"input":{"title":"t","keyword":"","content":"c"}})"},
      {"delete_snippet", R"({"id":1})"},
      {"use_snippet", R"({"id":1,"paste":false})"},
      {"get_settings", "{}"},
      {"save_settings", R"({"settings":{}})"},
      {"get_paused", "{}"},
      {"set_paused", R"({"paused":false})"},
      {"hide_window", "{}"},
      {"quit_app", "{}"},
  };
  // Ids such as 1 need not exist; only that each known name produces an answer is checked here.
  for (auto [command, args] : calls) EXPECT_TRUE(t.invoke(command, args)) << command;
}

}  // namespace
