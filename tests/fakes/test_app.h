#pragma once
// An application on the in-memory platform with a real store: a temporary folder holding a fresh
// SQLite file and an "images" folder, and the application state registered.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "fakes/fake_platform.h"
#include "host/app.h"
#include "host/invoke.h"
#include "state/app_state.h"
#include "store/settings.h"

namespace fakes {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

struct Answer {
  host::Reply reply;
  int times_answered = 0;
};

class TestApp {
 public:
  explicit TestApp(store::Settings settings = {});

  AppState& state() { return *state_; }
  const std::filesystem::path& images_dir() const { return images_dir_; }

  // Runs statements on the state's connection (under its lock); fails the test on an error.
  void exec(std::string_view sql);
  std::int64_t integer(std::string_view sql);
  std::optional<std::string> text(std::string_view sql);

  // Inserts a clip row directly; gives its id.
  std::int64_t add_clip(std::string_view content, std::int64_t last_used_at = 1,
                        bool pinned = false, std::optional<std::string> image_path = std::nullopt);

  // Dispatches a command with a JSON text as its body; nothing when the name was not known.
  std::optional<Answer> invoke(std::string_view command, std::string_view args_json = "{}");
  std::optional<Answer> invoke_bytes(std::string_view command);

  TempDir dir;
  FakeBackend backend;
  host::App app{backend};

 private:
  std::optional<Answer> dispatch(host::InvokeRequest request);
  std::filesystem::path images_dir_;
  AppState* state_ = nullptr;
  int next_hash_ = 0;
};

// Text of a JSON reply, or the error text; fails the test on the other forms.
std::string json_of(const Answer& answer);
std::string error_of(const Answer& answer);

}  // namespace fakes
