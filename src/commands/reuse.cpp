/*
 * Puts a stored clip back on the clipboard and can then paste it into the previously focused
 * program. use_clip looks the clip up under the database lock and writes its image or text inside
 * an OwnClipboardWrite guard. It then counts the use, emits clips_changed and hands over to
 * hide_and_paste. The guard swaps the clip's hash into last_written_hash before the write and puts
 * the previous value back on failure. Pasting runs on a detached thread: simulate_paste waits,
 * then type_paste_keys sends modifier down, key click and modifier up.
 */
#include "commands/reuse.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>

#include "capture/content.h"
#include "files/files.h"
#include "host/app.h"
#include "host/event_names.h"
#include "image/image.h"
#include "os/fatal.h"
#include "os/thread.h"
#include "state/app_state.h"
#include "store/clip_changes.h"
#include "store/clips.h"
#include "window/window_control.h"

namespace commands {
namespace {

// The decoded image and its hash, ready to be written.
struct ImageToWrite {
  image::RgbaImage image;
  std::string hash;
};

// Decodes the file at the clip's UTF-8 path and hashes the RGBA pixels together with their width
// and height through capture::hash_image. That hash is what the guard records for the write.
std::expected<ImageToWrite, std::string> load_clip_image(const std::string& path) {
  auto decoded = image::load_image_file(files::path_from_utf8(path));
  if (!decoded) return std::unexpected(decoded.error());
  std::string hash = capture::hash_image(decoded->width, decoded->height, decoded->rgba);
  return ImageToWrite{std::move(*decoded), std::move(hash)};
}

std::expected<void, std::string> write_clipboard_image(platform::Clipboard& clipboard,
                                                       const image::RgbaImage& rgba) {
  return clipboard.write_image(rgba);
}

}  // namespace

// The swap and the read of the old value happen in one hold of the lock. The guard therefore has
// to exist before the clipboard write, so a poll straight after the write already finds our hash.
OwnClipboardWrite::OwnClipboardWrite(AppState& state, std::string hash)
    : state_(state), hash_(std::move(hash)) {
  previous_ = state_.last_written_hash.with(
      [&](std::optional<std::string>& stored) { return std::exchange(stored, hash_); });
}

OwnClipboardWrite::~OwnClipboardWrite() {
  if (kept_) return;
  state_.last_written_hash.with([&](std::optional<std::string>& stored) {
    // Restores only while the stored value is still our hash; if another value replaced it
    // meanwhile, that newer value stays.
    if (stored == hash_) stored = std::move(previous_);
  });
}

// A Busy failure becomes kClipboardHeldText and every other failure kClipboardPlaceText. On
// success the result is the hash of exactly the text that was written.
std::expected<std::string, std::string> write_clipboard_text(platform::Clipboard& clipboard,
                                                             std::string_view text) {
  auto written = clipboard.write_text(text);
  if (!written) {
    return std::unexpected(std::string(written.error() == platform::WriteFailure::Busy
                                           ? kClipboardHeldText
                                           : kClipboardPlaceText));
  }
  return capture::hash_text(text);
}

std::expected<void, std::string> use_clip(host::App& app, AppState& state, std::int64_t id,
                                          bool paste) {
  // Two levels of failure: the outer error is a database error, and an empty inner optional means
  // no row has this id.
  auto found = state.db.with([&](store::Connection& db) { return store::get_clip(db, id); });
  if (!found) return std::unexpected(found.error().message);
  if (!*found) return std::unexpected(std::string("Clip not found"));
  const store::Clip& clip = **found;

  platform::Clipboard& clipboard = app.backend().clipboard();
  // An image clip with no stored path falls through to the text branch and writes its content as
  // text.
  if (clip.kind == "image" && clip.image_path) {
    auto loaded = load_clip_image(*clip.image_path);
    if (!loaded) return std::unexpected(loaded.error());
    // Created only after decoding succeeded, so a missing or undecodable file leaves
    // last_written_hash untouched. Leaving the branch destroys the guard, which restores the old
    // value unless keep() ran.
    OwnClipboardWrite own(state, loaded->hash);
    if (auto written = write_clipboard_image(clipboard, loaded->image); !written) {
      return std::unexpected(written.error());
    }
    own.keep();
  } else {
    // Hashes clip.content with the same function write_clipboard_text uses, so the guard's hash
    // equals the written text's hash.
    OwnClipboardWrite own(state, capture::hash_text(clip.content));
    if (auto written = write_clipboard_text(clipboard, clip.content); !written) {
      return std::unexpected(written.error());
    }
    own.keep();
  }

  // Counting runs only after a successful write. If it fails, the clipboard already holds the
  // clip, but the error returns before the event and the window is not hidden.
  auto counted =
      state.db.with([&](store::Connection& db) { return store::count_clip_use(db, id); });
  if (!counted) return std::unexpected(counted.error().message);

  app.emit(host::event_names::clips_changed);
  hide_and_paste(app, paste);
  return {};
}

void hide_and_paste(host::App& app, bool paste) {
  hide_main_window(app);
  if (!paste) return;
  host::Backend& backend = app.backend();
  // The lambda holds the backend by reference and uses it after this function has returned;
  // failing to start the thread ends the program at once.
  auto spawned =
      os::spawn_detached(os::kDefaultThreadStack, [&backend] { simulate_paste(backend); });
  if (!spawned) {
    os::end_at_once("failed to spawn thread: " + spawned.error());
  }
}

std::expected<void, std::string> type_paste_keys(platform::KeyboardSimulator& keyboard) {
  // A failed press leaves no key held, so it returns straight away without a release.
  auto press = keyboard.send(platform::PasteKey::Modifier, platform::Direction::Press);
  if (!press) return press;
  // The click's result is kept but not returned yet, so that the release below is always sent.
  auto click = keyboard.send(platform::PasteKey::Key, platform::Direction::Click);
  // The modifier goes up also when the click failed.
  auto release = keyboard.send(platform::PasteKey::Modifier, platform::Direction::Release);
  if (!release) return release;
  return click;
}

void simulate_paste(host::Backend& backend) {
  // Gives the window time to hide and the previous application time to get the focus back.
  std::this_thread::sleep_for(std::chrono::milliseconds(kPasteDelayMs));
  std::expected<void, std::string> outcome;
  {
    auto keyboard = backend.create_keyboard();
    if (!keyboard) {
      outcome = std::unexpected(keyboard.error());
    } else {
      outcome = type_paste_keys(**keyboard);
    }
    // The simulator is discarded here and lets go of any key it still holds.
  }
  // The caller returned long ago, so standard error is the only place the outcome can go.
  if (!outcome) std::fprintf(stderr, "vellorin: paste failed: %s\n", outcome.error().c_str());
}

}  // namespace commands
