#pragma once
// The clipboard watcher: one background thread for the whole run.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "image/image.h"

namespace host {
class App;
}

namespace capture {

// What the watcher keeps between polls; it lives on the watcher thread.
struct WatcherState {
  bool have_sequence = false;
  std::uint32_t last_sequence = 0;
  std::string last_seen_hash;
};

inline constexpr int kPollIntervalMs = 400;
// The wait before reading after the system reported a new owner: an owner that sets the
// clipboard twice in a row is read once, with what it set last.
inline constexpr int kSettleMs = 50;
inline constexpr std::size_t kMaxTextBytes = 2'097'152;

// Writes the image as a PNG file at `path` unless a plain file that holds it is there already (a
// link there, or a file that does not decode to this image, is replaced, never written through).
// The folder must be the user's own, not a link. A failure writes "vellorin: failed to save
// image: " and the error to standard error; no partial file is left under `path`.
std::expected<void, std::string> save_image_file(const std::filesystem::path& path,
                                                 const image::RgbaImage& image);

// One poll (everything after the 400 ms wait).
void poll_once(host::App& app, WatcherState& state);

// What follows a poll; gives the wait before the next one. When the poll was settled and capture
// is not paused, nothing can be new until the clipboard changes, so this blocks until then
// instead of letting the thread wake every interval for nothing, and a change that the system
// reported is read after kSettleMs. After an unsettled poll, while paused, when the clipboard
// changed meanwhile, or where the system reports no changes it returns at once and the plain
// cadence of kPollIntervalMs goes on.
int wait_while_unchanged(host::App& app, const WatcherState& state);

// Waits 400 ms, polls, waits while the clipboard is unchanged and the wait it gives, for ever.
[[noreturn]] void watch_clipboard(host::App& app);

// Starts the detached 2 MiB watcher thread; the program ends with "failed to spawn thread" and
// the system's error when it cannot be created.
void start_watcher(host::App& app);

}  // namespace capture
