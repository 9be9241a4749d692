// The history list and the watcher's store step over a history of 10,000 clips.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "state/app_state.h"
#include "store/clips.h"
#include "store/db.h"
#include "store/schema.h"
#include "store/settings.h"

namespace {

constexpr int kHistorySize = 10'000;

template <class T>
T value_or_throw(std::expected<T, store::DbError> result) {
  if (!result) throw std::runtime_error(result.error().message);
  return std::move(*result);
}

void check(std::expected<void, store::DbError> result) {
  if (!result) throw std::runtime_error(result.error().message);
}

// A store of its own in a temporary folder, filled with kHistorySize text clips whose contents
// all hold the word "clip".
class History {
 public:
  History() {
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() / ("vellorin-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
    auto db = value_or_throw(store::Connection::open(dir_ / "vellorin.db"));
    check(store::init_schema(db));
    auto fill = value_or_throw(
        db.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                   "INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
                   "SELECT 'text', 'copied clip number ' || i || ' with a line of ordinary text', "
                   "'copied clip number ' || i, printf('t:%016x', i), i, i FROM n"));
    check(fill.bind_int(1, kHistorySize));
    check(fill.run());
    state_ = std::make_unique<AppState>(std::move(db), store::Settings{}, dir_ / "images");
  }
  History(const History&) = delete;
  History& operator=(const History&) = delete;
  ~History() {
    state_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  AppState& state() { return *state_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
};

void BM_QueryClips(benchmark::State& bench, const char* query) {
  History history;
  for (auto _ : bench) {
    auto clips = history.state().db.with([&](store::Connection& db) {
      return store::query_clips(db, query, "all", store::kDefaultListLimit);
    });
    if (!clips || clips->size() != store::kDefaultListLimit) {
      bench.SkipWithError("query_clips did not give 200 rows");
      break;
    }
    benchmark::DoNotOptimize(clips);
  }
}
BENCHMARK_CAPTURE(BM_QueryClips, empty_search, "");
BENCHMARK_CAPTURE(BM_QueryClips, search_clip, "clip");

// The watcher's store step: move an existing row up by its hash, or insert a new one, then prune
// back to the limit.
void store_text_clip(store::Connection& db, const std::string& content, const std::string& hash,
                     std::int64_t now, std::uint32_t limit) {
  auto update = value_or_throw(db.prepare("UPDATE clips SET last_used_at = ?1 WHERE hash = ?2"));
  check(update.bind_int(1, now));
  check(update.bind_text(2, hash));
  check(update.run());
  if (db.changes() == 0) {
    auto insert =
        value_or_throw(db.prepare("INSERT INTO clips (kind, content, preview, hash, image_path, "
                                  "width, height, created_at, last_used_at)\n"
                                  "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8)"));
    check(insert.bind_text(1, "text"));
    check(insert.bind_text(2, content));
    check(insert.bind_text(3, content));
    check(insert.bind_text(4, hash));
    check(insert.bind_null(5));
    check(insert.bind_null(6));
    check(insert.bind_null(7));
    check(insert.bind_int(8, now));
    check(insert.run());
  }
  auto pruned = value_or_throw(store::prune_history(db, limit));
  store::remove_image_files(std::move(pruned));
}

// Copying again something that is in the history: the UPDATE finds it, nothing is pruned.
void BM_StoreKnownClip(benchmark::State& bench) {
  History history;
  std::int64_t now = kHistorySize;
  int pick = 0;
  for (auto _ : bench) {
    pick = (pick + 7919) % kHistorySize + 1;
    char hash[24];
    std::snprintf(hash, sizeof hash, "t:%016x", pick);
    history.state().db.with(
        [&](store::Connection& db) { store_text_clip(db, "", hash, ++now, kHistorySize); });
  }
}
BENCHMARK(BM_StoreKnownClip);

// Copying something new into a full history: UPDATE misses, INSERT, and pruning removes the
// oldest unpinned clip.
void BM_StoreNewClip(benchmark::State& bench) {
  History history;
  std::int64_t now = kHistorySize;
  for (auto _ : bench) {
    ++now;
    const std::string content = "new clip " + std::to_string(now);
    char hash[24];
    std::snprintf(hash, sizeof hash, "t:%016llx", static_cast<unsigned long long>(now));
    history.state().db.with(
        [&](store::Connection& db) { store_text_clip(db, content, hash, now, kHistorySize); });
  }
}
BENCHMARK(BM_StoreNewClip);

}  // namespace
