// The command dispatcher on the in-memory platform with a real SQLite store, fed random calls:
// one per line, "NAME BODY", where a body that is not JSON arrives as raw bytes and a missing one
// is the empty object. Each input starts from the same store: clips (texts, a pinned link, image
// clips whose files are good, broken and missing) and snippets.
//
// Every known name is answered exactly once and an unknown one not at all; events go out before
// the reply and only from the commands that send them; a reply has its command's form; every
// failure is a text the page may see, and a refused call touches nothing.

#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "check.h"
#include "commands/command_arguments.h"
#include "commands/dispatch.h"
#include "fakes/fake_platform.h"
#include "files/files.h"
#include "host/app.h"
#include "image/image.h"
#include "json/json.h"
#include "state/app_state.h"
#include "store/db.h"
#include "store/schema.h"

namespace {

using fuzz::require;
using fuzz::starts_with;

enum class Form { Null, Bool, Array, Object, Bytes };

struct CommandSpec {
  std::string_view name;
  std::vector<std::string_view> keys;
  Form form;
  std::string_view event;  // sent once by a success; empty for none
};

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"list_clips", {"query", "filter", "limit"}, Form::Array, ""},
      {"get_clip", {"id"}, Form::Object, ""},
      {"get_clip_image", {"id"}, Form::Bytes, ""},
      {"use_clip", {"id", "paste"}, Form::Null, "clips://changed"},
      {"toggle_pin", {"id"}, Form::Bool, "clips://changed"},
      {"delete_clip", {"id"}, Form::Null, "clips://changed"},
      {"clear_history", {}, Form::Null, "clips://changed"},
      {"list_snippets", {"query"}, Form::Array, ""},
      {"save_snippet", {"input"}, Form::Object, ""},
      {"delete_snippet", {"id"}, Form::Null, ""},
      {"use_snippet", {"id", "paste"}, Form::Null, ""},
      {"get_settings", {}, Form::Object, ""},
      {"save_settings", {"settings"}, Form::Object, "clips://changed"},
      {"get_paused", {}, Form::Bool, ""},
      {"set_paused", {"paused"}, Form::Null, "capture://paused"},
      {"hide_window", {}, Form::Null, ""},
      {"quit_app", {}, Form::Null, ""},
  };
  return table;
}

const CommandSpec* find_command(std::string_view name) {
  for (const CommandSpec& spec : command_table()) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

// The folder of the run: the database and the image files that the seeded clips name.
class RunFolder {
 public:
  RunFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vellorin-fuzz-XXXXXX").string();
    require(mkdtemp(pattern.data()) != nullptr, "a temporary folder is made");
    path_ = pattern;
    std::error_code made;
    std::filesystem::create_directory(images(), made);
    require(!made, "the images folder is made", made.message());
    image::RgbaImage picture{3, 2, {}};
    for (std::uint8_t i = 0; i < 24; ++i) picture.rgba.push_back(static_cast<std::uint8_t>(i * 11));
    good_png_ = image::encode_png(picture).value();
    broken_png_ = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    refill();
    auto broken = image::load_image_file(broken_path());
    auto missing = image::load_image_file(missing_path());
    require(!broken && !missing, "the broken and the missing image files do not load");
    file_errors_ = {broken.error(), missing.error(),
                    files::read_file_bytes(missing_path()).error()};
  }
  ~RunFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }

  std::filesystem::path images() const { return path_ / "images"; }
  std::filesystem::path good_path() const { return images() / "0000000000000001.png"; }
  std::filesystem::path broken_path() const { return images() / "0000000000000002.png"; }
  std::filesystem::path missing_path() const { return images() / "0000000000000003.png"; }
  std::filesystem::path database() const { return path_ / "vellorin.db"; }
  // The bytes of a file that get_clip_image may send.
  bool is_image_file(const std::vector<std::uint8_t>& bytes) const {
    return bytes == good_png_ || bytes == broken_png_;
  }
  // What reading or decoding the broken and the missing file gives.
  const std::set<std::string>& file_errors() const { return file_errors_; }

  // Puts back the files that the previous input's deletions and pruning removed.
  void refill() {
    std::error_code error;
    if (!std::filesystem::exists(good_path(), error)) write(good_path(), good_png_);
    if (!std::filesystem::exists(broken_path(), error)) write(broken_path(), broken_png_);
  }

 private:
  static void write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    require(file.good(), "an image file is written", path.string());
  }

  std::filesystem::path path_;
  std::vector<std::uint8_t> good_png_;
  std::vector<std::uint8_t> broken_png_;
  std::set<std::string> file_errors_;
};

RunFolder& run_folder() {
  static RunFolder folder;
  return folder;
}

void exec(store::Connection& db, std::string_view sql) {
  auto statement = db.prepare(sql);
  require(statement && statement->run(), "the seed statements run", sql);
}

// The store every input starts from.
void seed_store(store::Connection& db, const RunFolder& folder) {
  exec(db, "BEGIN");
  for (const char* sql : {"DELETE FROM clips", "DELETE FROM snippets", "DELETE FROM settings",
                          "DELETE FROM sqlite_sequence"}) {
    exec(db, sql);
  }
  exec(
      db,
      "INSERT INTO clips (kind, content, preview, hash, pinned, created_at, last_used_at, "
      "use_count) "
      "VALUES ('text', 'hello world', 'hello world', 't:0000000000000001', 0, 10, 10, 0), "
      "('link', 'https://example.com', 'https://example.com', 't:0000000000000002', 1, 20, 20, 3), "
      "('code', 'fn main() {}', 'fn main() {}', 't:0000000000000003', 0, 30, 30, 1)");
  for (const auto& [number, path] :
       {std::pair{1, folder.good_path()}, {2, folder.broken_path()}, {3, folder.missing_path()}}) {
    auto statement = db.prepare(
        "INSERT INTO clips (kind, content, preview, hash, image_path, width, height, created_at, "
        "last_used_at) VALUES ('image', '', 'Image 3×2', ?1, ?2, 3, 2, ?3, ?3)");
    require(statement && statement->bind_text(1, "i:000000000000000" + std::to_string(number)) &&
                statement->bind_text(2, path.string()) && statement->bind_int(3, 40 + number) &&
                statement->run(),
            "an image clip is seeded");
  }
  exec(db,
       "INSERT INTO snippets (title, keyword, content, created_at, updated_at, use_count) VALUES "
       "('Greeting', 'hi', 'Hello there', 1, 1, 2), ('Sign-off', '', 'Kind regards', 2, 2, 0)");
  exec(db, "COMMIT");
}

// The in-memory platform, the application and its registered state, set back to the same start
// before each input. The calls of an input run inside one transaction that is rolled back after
// them, which gives the next input the seeded store at a fraction of seeding it again (the
// commands open no transaction of their own). The world lives for the whole run and past it: a
// paste thread that a call started may still be typing into its keyboard then.
class World {
 public:
  World() {
    auto db = store::Connection::open(run_folder().database());
    require(db && store::init_schema(*db), "the store opens");
    seed_store(*db, run_folder());
    auto owned =
        std::make_unique<AppState>(std::move(*db), store::Settings{}, run_folder().images());
    state_ = owned.get();
    require(app.states().manage(std::move(owned)), "the state registers");
  }

  void begin() {
    run_folder().refill();
    state_->db.with([](store::Connection& db) { exec(db, "BEGIN"); });
    state_->current_settings.with([](store::Settings& settings) { settings = {}; });
    state_->last_written_hash.with([](std::optional<std::string>& hash) { hash.reset(); });
    state_->capture_paused = false;
    backend.clear_events();
    backend.clipboard_.clear_writes();
    backend.window.calls.clear();
    backend.window.visible = false;
    backend.window.focused = false;
    backend.login.entry = false;
    backend.login.calls.clear();
    backend.exit_requests.clear();
  }

  void end() {
    state_->db.with([](store::Connection& db) {
      // A failure that ended the transaction by itself leaves nothing to roll back: seed again.
      auto rollback = db.prepare("ROLLBACK");
      if (!rollback || !rollback->run()) seed_store(db, run_folder());
    });
  }

  AppState& state() { return *state_; }

  fakes::FakeBackend backend;
  host::App app{backend};

 private:
  AppState* state_ = nullptr;
};

World& world() {
  static World* lasting = new World();
  return *lasting;
}

// Everything a refused call must leave as it was: the rows written so far, the clipboard, the
// window, the login entry, the exit requests, the pause and the events.
std::string footprint(World& world) {
  const std::int64_t rows_written = world.state().db.with(
      [](store::Connection& db) { return sqlite3_total_changes64(db.raw()); });
  const fakes::FakeBackend& b = world.backend;
  return std::to_string(rows_written) + "," + std::to_string(b.clipboard_.writes().size()) + "," +
         std::to_string(b.window.calls.size()) + "," + std::to_string(b.exit_requests.size()) +
         "," + std::to_string(b.login.calls.size()) + "," +
         std::to_string(world.state().capture_paused.load()) + "," +
         std::to_string(b.events().size());
}

bool is_reader_detail(std::string_view detail) {
  for (std::string_view prefix : {"invalid type: ", "invalid value: ", "invalid length ",
                                  "missing field `", "duplicate field `"}) {
    if (starts_with(detail, prefix)) return true;
  }
  return false;
}

// True for the invalid-args text of one of the command's own keys.
bool is_refusal(const CommandSpec& spec, std::string_view text) {
  for (std::string_view key : spec.keys) {
    const std::string head = host::invalid_args_text(spec.name, key, "");
    if (!starts_with(text, head)) continue;
    const std::string_view detail = text.substr(head.size());
    const std::string name(spec.name);
    return detail == "command " + name + " missing required key " + std::string(key) ||
           detail == "command " + name + " expected a value for key " + std::string(key) +
                         " but the IPC call used a bytes payload" ||
           is_reader_detail(detail);
  }
  return false;
}

// The texts a failing body may give with this store and platform.
bool is_body_failure(std::string_view text) {
  static const std::set<std::string, std::less<>> own = {"Clip not found",
                                                         "Clip has no image",
                                                         "Snippet not found",
                                                         "A snippet needs a title and some content",
                                                         std::string(store::kNoRowsMessage),
                                                         "LIKE or GLOB pattern too complex"};
  return own.contains(text) || run_folder().file_errors().contains(std::string(text));
}

bool has_form(const host::Reply& reply, Form form) {
  if (form == Form::Bytes) {
    const auto* bytes = std::get_if<host::BytesReply>(&reply);
    return bytes && run_folder().is_image_file(bytes->data);
  }
  const auto* json_reply = std::get_if<host::JsonReply>(&reply);
  if (!json_reply) return false;
  auto value = json::parse(json_reply->text);
  if (!value) return false;
  switch (form) {
    case Form::Null:
      return value->is_null();
    case Form::Bool:
      return value->is_bool();
    case Form::Array:
      return value->is_array();
    case Form::Object:
      return value->is_object();
    case Form::Bytes:
      break;
  }
  return false;
}

struct Call {
  std::string name;
  std::variant<json::Value, host::RawBytes> body;
};

std::vector<Call> calls_of(std::string_view input) {
  constexpr std::size_t kMostCalls = 24;
  std::vector<Call> calls;
  while (!input.empty() && calls.size() < kMostCalls) {
    const auto end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    const auto space = line.find(' ');
    Call call{std::string(line.substr(0, space)), json::Value{json::Object{}}};
    if (space != std::string_view::npos) {
      const std::string_view body = line.substr(space + 1);
      if (auto value = json::parse(body))
        call.body = std::move(*value);
      else
        call.body = host::RawBytes{{body.begin(), body.end()}};
    }
    calls.push_back(std::move(call));
  }
  return calls;
}

void run_call(World& world, Call call) {
  const CommandSpec* spec = find_command(call.name);
  const std::string before = footprint(world);
  const std::size_t events_before = world.backend.events().size();

  struct Outcome {
    int answers = 0;
    host::Reply reply;
    std::size_t events_at_reply = 0;
  };
  auto outcome = std::make_shared<Outcome>();
  host::InvokeRequest request{call.name, std::move(call.body), &world.app,
                              host::Resolver([outcome, &world](host::Reply reply) {
                                ++outcome->answers;
                                outcome->reply = std::move(reply);
                                outcome->events_at_reply = world.backend.events().size();
                              })};
  const bool known = commands::dispatch_command(std::move(request));

  require(known == (spec != nullptr), "exactly the seventeen names are known", call.name);
  if (!spec) {
    require(outcome->answers == 0, "an unknown name is left to the host to answer", call.name);
    require(footprint(world) == before, "an unknown name touches nothing", call.name);
    return;
  }
  require(outcome->answers == 1, "a known command is answered exactly once", call.name);
  const std::vector<fakes::EmittedEvent> events = world.backend.events();
  require(events.size() == outcome->events_at_reply, "no event follows the reply", call.name);

  if (const auto* error = std::get_if<host::ErrorReply>(&outcome->reply)) {
    if (is_refusal(*spec, error->message)) {
      require(footprint(world) == before, "a refused call touches nothing", error->message);
      return;
    }
    require(is_body_failure(error->message), "a failure is one of the texts the page may see",
            error->message);
    require(events.size() == events_before, "a failed command sends no event", error->message);
    return;
  }
  require(has_form(outcome->reply, spec->form), "the reply has its command's form", call.name);
  const std::size_t sent = events.size() - events_before;
  require(sent == (spec->event.empty() ? 0 : 1), "a success sends its command's events only",
          call.name);
  if (sent == 1)
    require(events.back().name == spec->event, "the event is the command's", events.back().name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World& w = world();
  w.begin();
  for (Call& call : calls_of(fuzz::text_of(data, size))) run_call(w, std::move(call));
  w.end();
  return 0;
}
