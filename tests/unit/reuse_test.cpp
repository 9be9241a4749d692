#include "commands/reuse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/content.h"
#include "capture/watcher.h"
#include "fakes/system_texts.h"
#include "fakes/test_app.h"
#include "image/image.h"

namespace {

using Entries = std::vector<std::string>;
// A full simulated paste: the modifier held around one key click, then a "discard" entry.
// type_paste_keys alone logs only the first three, so the discard marks one finished
// simulate_paste and tests wait on its count.
const Entries kPasteKeys = {"press modifier", "click key", "release modifier", "discard"};

class Reuse : public ::testing::Test {
 protected:
  fakes::TestApp t;
  fakes::FakeClipboard& clipboard = t.backend.clipboard_;
  capture::WatcherState watcher;

  // Builds the arguments by hand; for example, id 7 with paste gives {"id":7,"paste":true}.
  std::optional<fakes::Answer> use(std::int64_t id, bool paste) {
    return t.invoke("use_clip", "{\"id\":" + std::to_string(id) +
                                    ",\"paste\":" + (paste ? "true" : "false") + "}");
  }
  std::optional<std::string> last_written() {
    return t.state().last_written_hash.with([](const std::optional<std::string>& h) { return h; });
  }
  // Every poll shares the fixture's WatcherState, so each pass compares against what the previous
  // pass saw.
  void poll() { capture::poll_once(t.app, watcher); }
};

TEST_F(Reuse, ATextClipGoesBackOnTheClipboardMovesUpAndHidesTheWindow) {
  const std::int64_t id = t.add_clip("hello");
  auto answer = use(id, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::json_of(*answer), "null");

  ASSERT_EQ(clipboard.writes().size(), 1u);
  EXPECT_EQ(clipboard.writes()[0].text, "hello");
  EXPECT_EQ(last_written(), capture::hash_text("hello"));
  EXPECT_EQ(t.integer("SELECT use_count FROM clips"), 1);
  EXPECT_GT(t.integer("SELECT last_used_at FROM clips"), 1);
  EXPECT_EQ(t.backend.events(), (std::vector<fakes::EmittedEvent>{{"clips://changed", "null"}}));
  EXPECT_EQ(t.backend.window.calls, Entries{"hide"});
  // No paste was asked for, so no key is logged.
  EXPECT_TRUE(t.backend.keys->entries().empty());
}

TEST_F(Reuse, PastingTypesControlVAfterTheHideOncePerReuse) {
  const std::int64_t id = t.add_clip("paste me");
  ASSERT_TRUE(use(id, true));
  // The keys may be typed after the command has answered, so the test waits for the discard before
  // reading the log.
  ASSERT_TRUE(t.backend.keys->wait_for_discards(1));
  EXPECT_EQ(t.backend.keys->entries(), kPasteKeys);
  EXPECT_EQ(t.backend.window.calls, Entries{"hide"});

  ASSERT_TRUE(use(id, true));
  ASSERT_TRUE(use(id, true));
  ASSERT_TRUE(t.backend.keys->wait_for_discards(3));
  // Each reuse types its own full sequence: three reuses give 3 × 4 = 12 entries.
  EXPECT_EQ(t.backend.keys->entries().size(), 3 * kPasteKeys.size());
}

TEST_F(Reuse, AnUnknownClipChangesNothing) {
  auto answer = use(42, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::error_of(*answer), "Clip not found");
  EXPECT_TRUE(clipboard.writes().empty());
  EXPECT_TRUE(t.backend.events().empty());
  EXPECT_TRUE(t.backend.window.calls.empty());
}

TEST_F(Reuse, AnEmptyTextIsPlacedAndHashedAsTheEmptyText) {
  // An empty text is still written and still gets a text hash; it is not skipped.
  auto hash = commands::write_clipboard_text(clipboard, "");
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash, "t:cbf29ce484222325");
  EXPECT_EQ(clipboard.writes().at(0).text, "");
}

TEST_F(Reuse, AFailedWriteAnswersTheClipboardTextAndForgetsTheClaim) {
  struct Case {
    platform::WriteFailure failure;
    std::string_view text;
  };
  // Each write failure kind is answered with its own fixed message.
  const Case cases[] = {
      {platform::WriteFailure::Busy,
       "The native clipboard is not accessible due to being held by another party."},
      {platform::WriteFailure::Failed,
       "Unknown error while interacting with the clipboard: Could not place the specified text to "
       "the clipboard"},
  };
  for (const Case& c : cases) {
    // A fresh app per case keeps one case's clips, hash and events out of the next.
    fakes::TestApp app;
    const std::int64_t id = app.add_clip("unlucky");
    app.state().last_written_hash.with([](auto& h) { h = std::string("t:earlier"); });
    app.backend.clipboard_.text_write_failure = c.failure;

    auto answer = app.invoke("use_clip", "{\"id\":" + std::to_string(id) + ",\"paste\":true}");
    ASSERT_TRUE(answer);
    // The failure is reported before any count, event or hide happens.
    EXPECT_EQ(fakes::error_of(*answer), c.text);
    // The earlier write is still on the clipboard, so its hash is kept for the watcher.
    EXPECT_EQ(app.state().last_written_hash.with([](auto& h) { return h; }), "t:earlier");
    EXPECT_EQ(app.integer("SELECT use_count FROM clips"), 0);
    EXPECT_TRUE(app.backend.events().empty());
    EXPECT_TRUE(app.backend.window.calls.empty());
  }
}

TEST_F(Reuse, AFailedCountLeavesTheWriteAndItsHashAndTheWindow) {
  const std::int64_t id = t.add_clip("counted");
  // The trigger makes the use-count update fail after the clipboard write has already happened.
  t.exec(
      "CREATE TRIGGER refuse BEFORE UPDATE ON clips BEGIN SELECT RAISE(FAIL, 'update refused'); "
      "END");
  auto answer = use(id, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::error_of(*answer), "update refused");
  EXPECT_EQ(clipboard.writes().size(), 1u);
  EXPECT_EQ(last_written(), capture::hash_text("counted"));
  EXPECT_TRUE(t.backend.events().empty());
  EXPECT_TRUE(t.backend.window.calls.empty());
}

TEST_F(Reuse, AnImageClipIsWrittenAsItsPixelsAndNotRecordedAgain) {
  image::RgbaImage img{2, 1, {10, 20, 30, 255, 40, 50, 60, 128}};
  const std::filesystem::path file = t.images_dir() / "pic.png";
  ASSERT_TRUE(image::write_png_file(file, img));
  const std::int64_t id = t.add_clip("", 1, false, file.string());
  poll();  // the watcher has settled on what was there before

  ASSERT_TRUE(use(id, false));
  const auto writes = clipboard.writes();
  ASSERT_EQ(writes.size(), 1u);
  const auto& written = writes[0];
  EXPECT_FALSE(written.text);
  ASSERT_TRUE(written.image);
  EXPECT_EQ(written.image->width, 2u);
  EXPECT_EQ(written.image->rgba, img.rgba);
  // The hash is taken over width, height and RGBA bytes, so the poll below finds the written image
  // already known and adds no clip.
  EXPECT_EQ(last_written(), capture::hash_image(2, 1, img.rgba));

  poll();
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips"), 1);
  // The single event is the reuse's own; the poll emits none.
  EXPECT_EQ(t.backend.count("clips://changed"), 1);
}

TEST_F(Reuse, AnImageClipWhoseFileIsGoneAnswersTheSystemsFileError) {
  const std::filesystem::path file = t.images_dir() / "gone.png";
  const std::int64_t id = t.add_clip("", 1, false, file.string());
  auto answer = use(id, false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::error_of(*answer), fakes::missing_file_error());
  EXPECT_TRUE(clipboard.writes().empty());
  EXPECT_TRUE(t.backend.events().empty());
}

TEST_F(Reuse, TheOwnWriteIsNotRecordedAndTheNextCopyIs) {
  const std::int64_t id = t.add_clip("own");
  // This first poll lets the watcher settle on the existing clip, so only later clipboard changes
  // count.
  poll();
  ASSERT_TRUE(use(id, false));
  poll();
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips"), 1);
  EXPECT_EQ(t.backend.count("clips://changed"), 1);

  // A copy made elsewhere has a different hash, so it becomes a second clip.
  clipboard.copy_text("someone else's");
  poll();
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips"), 2);
}

// A watcher poll that runs right after the clipboard write, before the command has finished,
// must already know the write as the program's own.
TEST_F(Reuse, AWatcherPollInsideTheWriteDoesNotRecordIt) {
  t.exec(
      "INSERT INTO snippets (title, keyword, content, created_at, updated_at) VALUES ('s', '', "
      "'snip', 1, 1)");
  const std::int64_t clip = t.add_clip("clip");
  poll();
  // The poll runs inside every clipboard write, before use_snippet or use_clip returns. It can
  // only skip these writes if each hash is set before the write itself.
  clipboard.after_write = [this] { poll(); };

  ASSERT_TRUE(t.invoke("use_snippet", R"({"id":1,"paste":false})"));
  ASSERT_TRUE(use(clip, false));
  clipboard.after_write = nullptr;
  poll();

  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips"), 1);
  // The count comes from the clip reuse; the snippet write adds no clip and no count.
  EXPECT_EQ(t.integer("SELECT use_count FROM clips"), 1);
  EXPECT_EQ(t.backend.count("clips://changed"), 1);  // the reuse's own
}

TEST(PasteKeys, ControlIsReleasedAfterAFailedClickAndTheRightErrorIsReported) {
  struct Case {
    const char* rejected;  // keys the simulator refuses
    Entries sent;
    std::string error;
  };
  // The fake refuses every direction whose name appears in rejected, and logs each refused step
  // with a "rejected" prefix. A refused press stops at once, with nothing to release. A refused
  // click still sends the release and reports the click error. When both the click and the release
  // fail, the release error is the one returned.
  const Case cases[] = {
      {"", {"press modifier", "click key", "release modifier"}, ""},
      {"press", {"rejected press modifier"}, "press refused"},
      {"click", {"press modifier", "rejected click key", "release modifier"}, "click refused"},
      {"release", {"press modifier", "click key", "rejected release modifier"}, "release refused"},
      {"click release",
       {"press modifier", "rejected click key", "rejected release modifier"},
       "release refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rejected);
    auto log = std::make_shared<fakes::KeyLog>();
    const std::string rejected = c.rejected;
    fakes::FakeKeyboard keyboard(
        log,
        [rejected](platform::PasteKey,
                   platform::Direction direction) -> std::optional<std::string> {
          const std::string name = direction == platform::Direction::Press   ? "press"
                                   : direction == platform::Direction::Click ? "click"
                                                                             : "release";
          if (rejected.find(name) != std::string::npos) return name + " refused";
          return std::nullopt;
        });
    auto outcome = commands::type_paste_keys(keyboard);
    EXPECT_EQ(log->entries(), c.sent);
    EXPECT_EQ(outcome ? std::string() : outcome.error(), c.error);
  }
}

TEST(SimulatePaste, AFailureIsOneLineOnStandardErrorAfterTheSimulatorLetGo) {
  fakes::FakeBackend backend;
  backend.reject_key = [](platform::PasteKey key,
                          platform::Direction) -> std::optional<std::string> {
    if (key == platform::PasteKey::Key)
      return "simulating input failed: (not all input events were sent)";
    return std::nullopt;
  };
  testing::internal::CaptureStderr();
  commands::simulate_paste(backend);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vellorin: paste failed: simulating input failed: (not all input events were sent)\n");
  EXPECT_EQ(backend.keys->entries(),
            (Entries{"press modifier", "rejected click key", "release modifier", "discard"}));

  // When the fake cannot provide a keyboard at all, its message is printed in the same one-line
  // form.
  backend.keyboard_failure = "no input device";
  testing::internal::CaptureStderr();
  commands::simulate_paste(backend);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "vellorin: paste failed: no input device\n");
}

}  // namespace
