// The history list and the watcher's store step over a history of 10,000 clips; the list and
// one whole clip of a history of 200 clips of 2 MiB.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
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

// The texts of a filled history: small ones that all hold the word "clip", or big ones of 2 MiB
// of hexadecimal digits.
enum class Texts { small, big };
constexpr int kBigHistorySize = 200;
constexpr int kBigTextBytes = 2'097'152;

// A store of its own in a temporary folder, filled with kHistorySize small text clips or
// kBigHistorySize big ones.
class History {
 public:
  explicit History(Texts texts = Texts::small) {
    std::random_device seed;
    dir_ = std::filesystem::temp_directory_path() / ("vellorin-bench-" + std::to_string(seed()));
    std::filesystem::create_directories(dir_);
    auto db = value_or_throw(store::Connection::open(dir_ / "vellorin.db"));
    check(store::init_schema(db));
    const bool big = texts == Texts::big;
    auto fill = value_or_throw(db.prepare(
        std::string("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                    "INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
                    "SELECT 'text', ") +
        (big ? "substr(hex(randomblob(?2 / 2)), 1, ?2)"
             : "'copied clip number ' || i || ' with a line of ordinary text'") +
        ", 'copied clip number ' || i, printf('t:%016x', i), i, i FROM n"));
    check(fill.bind_int(1, big ? kBigHistorySize : kHistorySize));
    if (big) check(fill.bind_int(2, kBigTextBytes));
    check(fill.run());
    // Into the database file, as a running program's checkpoints leave a history.
    auto checkpoint = value_or_throw(db.prepare("PRAGMA wal_checkpoint(TRUNCATE)"));
    if (!value_or_throw(checkpoint.step())) throw std::runtime_error("no checkpoint result");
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

// The list of a history of 200 clips of 2 MiB, as the window asks for it when shown: the rows
// with the head of each content.
void BM_QueryBigClips(benchmark::State& bench) {
  History history(Texts::big);
  for (auto _ : bench) {
    auto list = history.state().db.with([&](store::Connection& db) {
      auto clips = store::query_clips(db, "", "all", store::kDefaultListLimit);
      return clips ? std::optional(store::clip_list_json(std::move(*clips))) : std::nullopt;
    });
    if (!list) {
      bench.SkipWithError("query_clips failed");
      break;
    }
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_QueryBigClips)->Unit(benchmark::kMillisecond);

// A search over the 200 clips of 2 MiB (hexadecimal digits): a letter that every content holds
// early on, and one that none holds. The first search of a history stored without the program
// (as here) reads every content whole once; its time is the counter first_search_ms.
void BM_SearchBigClips(benchmark::State& bench, const char* query, std::size_t rows) {
  History history(Texts::big);
  const auto search = [&] {
    auto clips = history.state().db.with([&](store::Connection& db) {
      return store::query_clips(db, query, "all", store::kDefaultListLimit);
    });
    if (!clips || clips->size() != rows) bench.SkipWithError("the search gave other rows");
    return clips;
  };
  const auto first_start = std::chrono::steady_clock::now();
  search();
  bench.counters["first_search_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first_start)
          .count();
  for (auto _ : bench) benchmark::DoNotOptimize(search());
}
BENCHMARK_CAPTURE(BM_SearchBigClips, letter_in_all, "a", std::size_t{200})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SearchBigClips, letter_in_none, "g", std::size_t{0})
    ->Unit(benchmark::kMillisecond);

// One whole clip of 2 MiB for the detail, as the reply's text.
void BM_GetBigClip(benchmark::State& bench) {
  History history(Texts::big);
  std::int64_t id = 0;
  for (auto _ : bench) {
    id = id % kBigHistorySize + 1;
    auto reply = history.state().db.with([&](store::Connection& db) {
      auto clip = store::get_clip(db, id);
      return clip && *clip ? std::optional(store::clip_json(**clip)) : std::nullopt;
    });
    if (!reply) {
      bench.SkipWithError("get_clip failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_GetBigClip)->Unit(benchmark::kMillisecond);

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
