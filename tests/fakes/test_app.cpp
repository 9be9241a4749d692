/*
 * Builds the test fixture: a temporary folder removed at the end, a real database in it with the
 * schema applied, and an AppState handed to the fixture's app. Tests seed and query that database
 * through the state's db.with, which gives the lambda the connection. They drive commands through
 * dispatch, which fills in the app and a resolver that records the reply. Set-up failures record a
 * test failure and abort, since nothing can run without the folder or database. Query helpers
 * instead record the failure and return -1, nothing or an empty string, so the test carries on.
 */
#include "fakes/test_app.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <system_error>

#include "commands/dispatch.h"
#include "json/json.h"
#include "store/db.h"
#include "store/schema.h"

namespace fakes {

TempDir::TempDir() {
  // A fresh folder of a random name; create_directory refuses one that exists, so two tests never
  // share one. Portable, so that the same tests run on Windows.
  std::random_device random;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  // The loop stops at the first filesystem error, such as no temporary directory; a name that
  // already exists only moves on to the next of up to 100 random names.
  for (int attempt = 0; !error && attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("vellorin-test-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate, error) && !error) {
      path_ = candidate;
      return;
    }
  }
  ADD_FAILURE() << "cannot make a temporary folder: " << error.message();
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps removal failures from throwing out of the destructor; they are
  // ignored.
  std::filesystem::remove_all(path_, ignored);
}

// images_dir_ is built from dir, so dir must be declared, and thus constructed, before it.
TestApp::TestApp(store::Settings settings) : images_dir_(dir.path() / "images") {
  std::error_code made;
  std::filesystem::create_directory(images_dir_, made);
  if (made) {
    ADD_FAILURE() << made.message();
    std::abort();
  }
  auto connection = store::Connection::open(dir.path() / "vellorin.db");
  if (!connection) {
    ADD_FAILURE() << connection.error().message;
    std::abort();
  }
  if (auto schema = store::init_schema(*connection); !schema) {
    ADD_FAILURE() << schema.error().message;
    std::abort();
  }
  auto state = std::make_unique<AppState>(std::move(*connection), std::move(settings), images_dir_);
  // The raw pointer stays valid after the unique_ptr is handed to app.states(), as the object
  // itself does not move.
  state_ = state.get();
  EXPECT_TRUE(app.states().manage(std::move(state)));
}

void TestApp::exec(std::string_view sql) {
  state_->db.with([&](store::Connection& db) {
    auto statement = db.prepare(sql);
    // A failed ASSERT returns only from the lambda, ending this helper but not the test.
    ASSERT_TRUE(statement) << statement.error().message;
    auto done = statement->run();
    ASSERT_TRUE(done) << done.error().message;
  });
}

std::int64_t TestApp::integer(std::string_view sql) {
  return state_->db.with([&](store::Connection& db) -> std::int64_t {
    auto statement = db.prepare(sql);
    if (!statement) {
      ADD_FAILURE() << statement.error().message;
      return -1;
    }
    auto row = statement->step();
    if (!row || !*row) {
      ADD_FAILURE() << "no row for " << sql;
      return -1;
    }
    // A column that cannot be read as an integer also gives -1, without a recorded failure.
    return statement->column_int(0).value_or(-1);
  });
}

std::optional<std::string> TestApp::text(std::string_view sql) {
  return state_->db.with([&](store::Connection& db) -> std::optional<std::string> {
    auto statement = db.prepare(sql);
    if (!statement) {
      ADD_FAILURE() << statement.error().message;
      return std::nullopt;
    }
    auto row = statement->step();
    // No row, a NULL column and an unreadable column all give nothing, without a failure.
    if (!row || !*row) return std::nullopt;
    return statement->column_optional_text(0).value_or(std::nullopt);
  });
}

std::int64_t TestApp::add_clip(std::string_view content, std::int64_t last_used_at, bool pinned,
                               std::optional<std::string> image_path) {
  return state_->db.with([&](store::Connection& db) -> std::int64_t {
    // Numbered parameters are reused: ?2 fills content and preview, ?5 width and height, ?7
    // created_at and last_used_at.
    auto statement = db.prepare(
        "INSERT INTO clips (kind, content, preview, hash, image_path, width, height, pinned, "
        "created_at, "
        "last_used_at) VALUES (?1, ?2, ?2, ?3, ?4, ?5, ?5, ?6, ?7, ?7)");
    if (!statement) {
      ADD_FAILURE() << statement.error().message;
      return -1;
    }
    const bool image = image_path.has_value();
    // The && chain stops at the first failed bind or at the run. Each clip gets a new hash, "x:1",
    // then "x:2", so identical contents still differ. Image clips get kind "image", their path and
    // a 1x1 size; text clips get NULL for all three.
    bool ok =
        statement->bind_text(1, image ? "image" : "text").has_value() &&
        statement->bind_text(2, content).has_value() &&
        statement->bind_text(3, "x:" + std::to_string(++next_hash_)).has_value() &&
        (image ? statement->bind_text(4, *image_path) : statement->bind_null(4)).has_value() &&
        (image ? statement->bind_int(5, 1) : statement->bind_null(5)).has_value() &&
        statement->bind_int(6, pinned ? 1 : 0).has_value() &&
        statement->bind_int(7, last_used_at).has_value() && statement->run().has_value();
    if (!ok) {
      ADD_FAILURE() << "could not add clip " << content;
      return -1;
    }
    return db.last_insert_rowid();
  });
}

std::optional<Answer> TestApp::dispatch(host::InvokeRequest request) {
  // The answer is shared with the resolver, so it stays alive however long the dispatcher keeps
  // the resolver.
  auto answer = std::make_shared<Answer>();
  request.app = &app;
  request.resolver = host::Resolver([answer](host::Reply reply) {
    answer->reply = std::move(reply);
    ++answer->times_answered;
  });
  // False means there is no command of that name, and it must then not have been answered.
  if (!commands::dispatch_command(std::move(request))) {
    EXPECT_EQ(answer->times_answered, 0) << "an unknown command was answered";
    return std::nullopt;
  }
  // A known command must have answered exactly once by the time dispatch_command returns.
  EXPECT_EQ(answer->times_answered, 1);
  return *answer;
}

std::optional<Answer> TestApp::invoke(std::string_view command, std::string_view args_json) {
  // Bad JSON is a mistake in the test, so nothing is dispatched.
  auto body = json::parse(args_json);
  if (!body) {
    ADD_FAILURE() << "bad JSON in test: " << args_json;
    return std::nullopt;
  }
  host::InvokeRequest request;
  request.command = std::string(command);
  request.body = std::move(*body);
  return dispatch(std::move(request));
}

std::optional<Answer> TestApp::invoke_bytes(std::string_view command) {
  host::InvokeRequest request;
  request.command = std::string(command);
  // A raw body of three bytes, to check how commands treat a body that is not JSON.
  request.body = host::RawBytes{{1, 2, 3}};
  return dispatch(std::move(request));
}

std::string json_of(const Answer& answer) {
  // Any other reply records a failure and gives an empty string.
  if (const auto* reply = std::get_if<host::JsonReply>(&answer.reply)) return reply->text;
  if (const auto* error = std::get_if<host::ErrorReply>(&answer.reply)) {
    ADD_FAILURE() << "error reply: " << error->message;
  } else {
    ADD_FAILURE() << "bytes reply where JSON was expected";
  }
  return {};
}

std::string error_of(const Answer& answer) {
  if (const auto* error = std::get_if<host::ErrorReply>(&answer.reply)) return error->message;
  ADD_FAILURE() << "the command succeeded where an error was expected";
  return {};
}

}  // namespace fakes
