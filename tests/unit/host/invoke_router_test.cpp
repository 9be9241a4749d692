/*
 * Exercises route_invoke, which takes one command request from the page and checks it against the
 * page permission set and the caller's origin. It then sends host: operations to a HostOperations
 * object and any other name to the program's command handler. A fake HostOperations records the
 * URLs opened and counts window operations, and a small handler knows two commands. Every call
 * must produce exactly one reply through the request's resolver. Success gives JSON; a refusal,
 * bad arguments, an unknown command or a handler that drops the request gives an error message.
 * The file also checks the script that delivers an event's payload to the listeners registered for
 * it.
 */
#include "host/invoke_router.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using host::ErrorReply;
using host::JsonReply;
using host::Reply;

// Records rather than acts: each opened URL is kept and drag and maximize calls are counted. The
// listeners are a real EventListeners that the tests inspect.
class FakeHostOperations : public host::HostOperations {
 public:
  host::EventListeners& listeners() override { return listeners_; }
  std::expected<void, std::string> open_url(std::string_view url) override {
    opened.emplace_back(url);
    return {};
  }
  void start_dragging() override { ++drags; }
  void toggle_maximize() override { ++maximize_toggles; }

  host::EventListeners listeners_;
  std::vector<std::string> opened;
  int drags = 0;
  int maximize_toggles = 0;
};

// Knows "echo" (answers its arguments' count) and "silent" (claims the name, never answers).
bool commands(host::InvokeRequest request) {
  if (request.command == "echo") {
    const auto* args = std::get<json::Value>(request.body).as_object();
    // as_object gives null for a non-object body, which counts as zero members.
    request.resolver.resolve(JsonReply{std::to_string(args ? args->size() : 0)});
    return true;
  }
  // Returning false for any other name lets the router answer not found.
  return request.command == "silent";
}

json::Value object(json::Object members) { return json::Value{std::move(members)}; }
json::Value text(std::string s) { return json::Value{std::move(s)}; }
json::Value integer(std::string digits) {
  return json::Value{json::Number{std::move(digits), true}};
}

class Router : public ::testing::Test {
 protected:
  // Routes one call, with a resolver that only passes the replies on, and gives every reply the
  // page would have got.
  std::vector<Reply> call(std::string command, std::variant<json::Value, host::RawBytes> body,
                          host::InvokeOrigin origin = {.window_label = "main", .local = true}) {
    std::vector<Reply> replies;
    {
      host::InvokeRequest request{
          .command = std::move(command),
          .body = std::move(body),
          .app = nullptr,
          .resolver = host::Resolver([&replies](Reply r) { replies.push_back(std::move(r)); })};
      host::route_invoke(std::move(request), origin, host::page_permission_set(), commands, ops);
    }
    return replies;
  }

  // Gives the message only for exactly one error reply; anything else becomes a marker that no
  // expected value matches.
  static std::string error_of(const std::vector<Reply>& replies) {
    if (replies.size() != 1 || !std::holds_alternative<ErrorReply>(replies[0]))
      return "<not one error>";
    return std::get<ErrorReply>(replies[0]).message;
  }
  static std::string json_of(const std::vector<Reply>& replies) {
    if (replies.size() != 1 || !std::holds_alternative<JsonReply>(replies[0]))
      return "<not one JSON reply>";
    return std::get<JsonReply>(replies[0]).text;
  }

  FakeHostOperations ops;
};

TEST_F(Router, ProgramCommandsGoToTheHandlerAndUnknownNamesAreNotFound) {
  EXPECT_EQ(json_of(call("echo", object({{"a", text("x")}}))), "1");
  // A near-miss name is not matched loosely.
  EXPECT_EQ(error_of(call("list_clip", object({}))), "Command list_clip not found");
  // A handler that keeps the name but drops the request still leaves exactly one answer.
  EXPECT_EQ(error_of(call("silent", object({}))), "Command silent not found");
}

TEST_F(Router, RefusesWhatThePermissionSetDoesNotGrant) {
  // host:window.hide is not in the page's set, even from main on its own origin.
  EXPECT_EQ(error_of(call("host:window.hide", object({}))),
            "Command host:window.hide not allowed by ACL");
  // A non-local origin is refused for host operations and program commands alike. echo never
  // resolves here, or there would be two replies.
  const host::InvokeOrigin foreign{.window_label = "main", .local = false};
  EXPECT_EQ(error_of(call("host:event.listen", object({}), foreign)),
            "Command host:event.listen not allowed by ACL");
  EXPECT_EQ(error_of(call("echo", object({}), foreign)), "Command echo not allowed by ACL");
  // No refused call reached the platform.
  EXPECT_EQ(ops.drags, 0);
}

TEST_F(Router, ListenAndUnlistenKeepTheHostsListeners) {
  // listen answers the new listener's id as JSON, and that id must match the one stored with
  // handler 7.
  const std::string id =
      json_of(call("host:event.listen",
                   object({{"event", text("clips://changed")}, {"handler", integer("7")}})));
  ASSERT_EQ(ops.listeners_.for_event("clips://changed").size(), 1u);
  EXPECT_EQ(std::to_string(ops.listeners_.for_event("clips://changed")[0].id), id);
  EXPECT_EQ(ops.listeners_.for_event("clips://changed")[0].handler, 7);

  // unlisten takes that id back and answers null once the listener is gone.
  EXPECT_EQ(json_of(call("host:event.unlisten",
                         object({{"event", text("clips://changed")}, {"id", integer(id)}}))),
            "null");
  EXPECT_TRUE(ops.listeners_.for_event("clips://changed").empty());
}

TEST_F(Router, HostOperationArgumentsAreChecked) {
  // Argument errors name both the key and the command, whether the key is missing or a byte
  // payload came where JSON was needed.
  EXPECT_EQ(error_of(call("host:event.listen", object({{"event", text("e")}}))),
            "invalid args `handler` for command `host:event.listen`: command host:event.listen "
            "missing required key "
            "handler");
  EXPECT_EQ(error_of(call("host:opener.open_url", host::RawBytes{{1, 2}})),
            "invalid args `url` for command `host:opener.open_url`: command host:opener.open_url "
            "expected a value for "
            "key url but the IPC call used a bytes payload");
  // A handler given as a string instead of a number is refused too; only the wording of that error
  // is left unchecked.
  EXPECT_NE(
      error_of(call("host:event.listen", object({{"event", text("e")}, {"handler", text("7")}}))),
      "<not one error>");
  EXPECT_TRUE(ops.listeners_.for_event("e").empty());
}

TEST_F(Router, OpensOnlyUrlsInScope) {
  EXPECT_EQ(json_of(call("host:opener.open_url", object({{"url", text("https://example.org")}}))),
            "null");
  // A file: URL is outside the allowed scope, so it is refused before open_url; only the https URL
  // is recorded.
  EXPECT_EQ(error_of(call("host:opener.open_url", object({{"url", text("file:///etc/passwd")}}))),
            "Not allowed to open url file:///etc/passwd");
  EXPECT_EQ(ops.opened, std::vector<std::string>{"https://example.org"});
}

TEST_F(Router, WindowOperationsReachThePlatform) {
  // Each window operation answers null and calls the platform once.
  EXPECT_EQ(json_of(call("host:window.start_dragging", object({}))), "null");
  EXPECT_EQ(json_of(call("host:window.toggle_maximize", object({}))), "null");
  EXPECT_EQ(ops.drags, 1);
  EXPECT_EQ(ops.maximize_toggles, 1);
}

TEST(DeliveryScript, HandsThePayloadToEachListenersHandler) {
  host::EventListeners listeners;
  const auto first = listeners.listen("window://shown", 3);
  listeners.listen("clips://changed", 4);
  const auto second = listeners.listen("window://shown", 5);
  const auto targets = listeners.for_event("window://shown");
  // The script calls the page's __deliver with the event name, the payload in parentheses, and an
  // [id, handler] pair for each target in registration order.
  EXPECT_EQ(host::delivery_script("window://shown", "null", targets),
            "window.__VELLORIN_HOST__.__deliver(\"window://shown\",(null),[[" +
                std::to_string(first) + ",3],[" + std::to_string(second) + ",5]]);");
  // With no listeners the script is empty, so there is nothing to run.
  EXPECT_EQ(
      host::delivery_script("capture://paused", "true", listeners.for_event("capture://paused")),
      "");
}

}  // namespace
