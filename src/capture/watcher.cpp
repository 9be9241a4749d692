#include "capture/watcher.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "capture/clipboard_text.h"
#include "capture/content.h"
#include "files/files.h"
#include "host/app.h"
#include "host/event_names.h"
#include "image/image.h"
#include "os/fatal.h"
#include "os/plain_files.h"
#include "os/private_files.h"
#include "os/thread.h"
#include "state/app_state.h"
#include "store/clip_changes.h"
#include "store/clips.h"
#include "text/white_space.h"

namespace capture {
namespace {

// What a poll copies from the settings before it reads the clipboard.
struct SettingsSnapshot {
  std::uint32_t history_limit = 0;
  bool capture_images = false;
};

// Whether the poll counts as done for this sequence number; an unsettled poll reads again next
// time.
enum class Poll { Settled, Unsettled };

// Moves the row of the same content to the top, or inserts it; then prunes. The pruned files
// are deleted before the caller lets go of the lock.
std::expected<void, store::DbError> write_clip(store::Connection& db, const store::NewClip& clip,
                                               std::uint32_t history_limit) {
  if (auto recorded = store::record_clip(db, clip); !recorded) return recorded;

  auto pruned = store::prune_history(db, history_limit);
  if (!pruned) return std::unexpected(pruned.error());
  store::remove_image_files(std::move(*pruned));
  return {};
}

// The image file that the clip's row is to name, looked at again under the lock: a clear or a
// delete of the page may have removed it since it was saved, and no row is left naming a file
// that is not there. It is written again then; nothing can remove it while the lock is held.
std::expected<void, store::DbError> keep_image_file(const store::NewClip& clip,
                                                    const image::RgbaImage* image) {
  if (image == nullptr || !clip.image_path) return {};
  const std::filesystem::path path = files::path_from_utf8(*clip.image_path);
  std::error_code error;
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return {};
  if (auto saved = save_image_file(path, *image); !saved)
    return std::unexpected(store::DbError{"its image file is gone and cannot be written again"});
  return {};
}

void store_clip(host::App& app, AppState& state, WatcherState& watcher, const store::NewClip& clip,
                std::uint32_t history_limit, const image::RgbaImage* image = nullptr) {
  // Set first: it holds also when the clip is our own write or storing fails.
  watcher.last_seen_hash = clip.hash;

  std::optional<std::string> own_write = state.last_written_hash.with(
      [](std::optional<std::string>& stored) { return std::exchange(stored, std::nullopt); });
  if (own_write && *own_write == clip.hash) return;

  auto stored = state.db.with([&](store::Connection& db) -> std::expected<void, store::DbError> {
    if (auto kept = keep_image_file(clip, image); !kept) return kept;
    return write_clip(db, clip, history_limit);
  });
  if (!stored)
    std::fprintf(stderr, "vellorin: failed to store clip: %s\n", stored.error().message.c_str());

  app.emit(host::event_names::clips_changed);
}

Poll take_text_road(host::App& app, AppState& state, WatcherState& watcher, std::string text,
                    const SettingsSnapshot& settings) {
  if (text::trim_white_space(text).empty() || text.size() > kMaxTextBytes) return Poll::Settled;
  std::string hash = hash_text(text);
  if (hash == watcher.last_seen_hash) return Poll::Settled;

  store::NewClip clip;
  clip.kind = std::string(classify_kind(text));
  clip.preview = make_preview(text);
  clip.hash = std::move(hash);
  clip.content = std::move(text);
  store_clip(app, state, watcher, clip, settings.history_limit);
  return Poll::Settled;
}

std::expected<image::RgbaImage, std::string> decode_clipboard_image(
    const platform::ClipboardImageData& data) {
  using Format = platform::ClipboardImageData::Format;
  switch (data.format) {
    case Format::Png:
      return image::decode_png(data.bytes);
    case Format::DibV5:
      return image::decode_clipboard_dibv5(data.bytes);
    case Format::BmpFile:
      return image::decode_bmp_file(data.bytes);
  }
  return std::unexpected(std::string("unknown clipboard image format"));
}

Poll take_image_road(host::App& app, AppState& state, WatcherState& watcher,
                     const SettingsSnapshot& settings) {
  auto read = app.backend().clipboard().read_image();
  if (const auto* failure = std::get_if<platform::ReadFailure>(&read)) {
    return *failure == platform::ReadFailure::Busy ? Poll::Unsettled : Poll::Settled;
  }
  // Decoding errors are not reported: the content simply is not an image we can keep.
  auto decoded = decode_clipboard_image(std::get<platform::ClipboardImageData>(read));
  if (!decoded) return Poll::Settled;

  std::string hash = hash_image(decoded->width, decoded->height, decoded->rgba);
  if (hash == watcher.last_seen_hash) return Poll::Settled;

  const std::filesystem::path path = state.images_dir / image_file_name(hash);
  // A failed save drops the clip and leaves last_seen_hash alone, so copying it again retries.
  if (auto saved = save_image_file(path, *decoded); !saved) return Poll::Settled;

  store::NewClip clip;
  clip.kind = "image";
  clip.preview = image_preview(decoded->width, decoded->height);
  clip.hash = std::move(hash);
  clip.image_path = files::path_to_utf8_lossy(path);
  clip.width = decoded->width;
  clip.height = decoded->height;
  store_clip(app, state, watcher, clip, settings.history_limit, &*decoded);
  return Poll::Settled;
}

// Whether the file at `path` is the image of `hash` as an earlier capture wrote it: a plain file
// of its own (a hard link shares its bytes with a file elsewhere) that decodes to that image. A
// file that an interrupted write, a full disk or anything else left damaged is not.
bool holds_image(const std::filesystem::path& path, const std::string& hash) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error))) return false;
  if (std::filesystem::hard_link_count(path, error) != 1 || error) return false;
  auto stored = image::load_image_file(path);
  return stored && hash_image(stored->width, stored->height, stored->rgba) == hash;
}

}  // namespace

std::expected<void, std::string> save_image_file(const std::filesystem::path& path,
                                                 const image::RgbaImage& image) {
  std::error_code error;
  // The file of an earlier capture of the same image is kept as it is; a link, anything else that
  // is no plain file, or a file that does not hold the image is no earlier capture, and the rename
  // below puts the image in its place.
  if (holds_image(path, hash_image(image.width, image.height, image.rgba))) return {};
  // The folder itself must be the user's own, not a link that sends the file elsewhere.
  if (auto folder = os::check_own_folder(path.parent_path());
      !folder && !folder.error().unfit.empty()) {
    std::fprintf(
        stderr, "vellorin: failed to save image: not a folder of the user's own but %s: %s\n",
        folder.error().unfit.c_str(), files::path_to_utf8_lossy(path.parent_path()).c_str());
    return std::unexpected("not a folder of the user's own but " + folder.error().unfit);
  }

  // Written under a temporary name and renamed into place, so that a failed write never leaves a
  // partial file under the final name, where a later capture would take it as the image.
  std::filesystem::path partial = path;
  partial += ".partial";
  // What a write cut off left there goes first (a link itself, never what it names); then the
  // file is made new, for the user alone before a byte is written, and never through a link.
  std::filesystem::remove(partial, error);
  std::expected<void, std::string> result;
  if (auto file = os::create_new_private_file(partial); !file) {
    result = std::unexpected("cannot create " + files::path_to_utf8_lossy(partial) + ": " +
                             files::os_error_text(file.error()));
  } else {
    result = image::write_png_file(std::move(*file), partial, image);
  }
  if (result) {
    std::filesystem::rename(partial, path, error);
    if (error) result = std::unexpected(files::os_error_text(error));
  }
  if (!result) {
    std::filesystem::remove(partial, error);  // nothing more to do when this fails too
    std::fprintf(stderr, "vellorin: failed to save image: %s\n", result.error().c_str());
  }
  return result;
}

void poll_once(host::App& app, WatcherState& watcher) {
  AppState& state = app.state<AppState>();
  // While paused the clipboard is not looked at, and nothing is settled.
  if (state.capture_paused.load(std::memory_order_relaxed)) return;

  platform::Clipboard& clipboard = app.backend().clipboard();
  const std::uint32_t sequence = clipboard.sequence_number();
  if (watcher.have_sequence && sequence == watcher.last_sequence) return;

  const SettingsSnapshot settings = state.current_settings.with([](const store::Settings& current) {
    return SettingsSnapshot{current.history_limit, current.capture_images};
  });

  Poll outcome = Poll::Settled;
  auto read = clipboard.read_text(kMaxTextBytes);
  if (auto* raw = std::get_if<std::string>(&read)) {
    // Text was read: the image road is never taken, whatever becomes of the text.
    outcome =
        take_text_road(app, state, watcher, clipboard_text_from_raw(std::move(*raw)), settings);
  } else {
    switch (std::get<platform::ReadFailure>(read)) {
      case platform::ReadFailure::Busy:
        outcome = Poll::Unsettled;
        break;
      case platform::ReadFailure::NotAvailable:
        if (settings.capture_images) outcome = take_image_road(app, state, watcher, settings);
        break;
      case platform::ReadFailure::Failed:
        break;
    }
  }

  if (outcome == Poll::Settled) {
    watcher.have_sequence = true;
    watcher.last_sequence = sequence;
  }
}

int wait_while_unchanged(host::App& app, const WatcherState& watcher) {
  if (!watcher.have_sequence) return kPollIntervalMs;
  // A pause keeps the plain cadence, so that the first poll after it looks at once; a pause that
  // begins during the wait below changes nothing, since no copy means nothing to record after it.
  if (app.state<AppState>().capture_paused.load(std::memory_order_relaxed)) return kPollIntervalMs;
  platform::Clipboard& clipboard = app.backend().clipboard();
  // Differs after an unsettled poll, and when the clipboard changed since the poll read it.
  const std::uint32_t sequence = clipboard.sequence_number();
  if (sequence != watcher.last_sequence) return kPollIntervalMs;
  return clipboard.wait_for_change(sequence) ? kSettleMs : kPollIntervalMs;
}

void watch_clipboard(host::App& app) {
  WatcherState watcher;
  int wait_ms = kPollIntervalMs;
  for (;;) {
    // The wait comes first: the first poll is one interval after the thread starts, and a change
    // is looked at one interval after it was seen, or a settle after the system reported it.
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    poll_once(app, watcher);
    wait_ms = wait_while_unchanged(app, watcher);
  }
}

void start_watcher(host::App& app) {
  auto spawned = os::spawn_detached(os::kDefaultThreadStack, [&app] { watch_clipboard(app); });
  if (!spawned) {
    os::end_at_once("failed to spawn thread: " + spawned.error());
  }
}

}  // namespace capture
