#include "capture/watcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "capture/content.h"
#include "fakes/test_app.h"
#include "files/files.h"
#include "image/image.h"
#include "os/file_identity.h"
#include "store/db.h"
#include "store/schema.h"

namespace {

using Format = platform::ClipboardImageData::Format;

// A 2×2 image of 16 RGBA bytes. The shade changes the pixels, so different shades give different
// hashes and file names. The last pixel has alpha 128, and saved pixels are compared byte for
// byte, so alpha must survive each format.
image::RgbaImage sample_image(std::uint8_t shade) {
  image::RgbaImage img;
  img.width = 2;
  img.height = 2;
  img.rgba = {shade, 0, 0, 255, 0, shade, 0, 255, 0, 0, shade, 255, shade, shade, shade, 128};
  return img;
}

// Encodes the image the way the clipboard would carry it in each format, with BmpFile wrapping the
// DIBv5 bytes in file form. value() throws if PNG encoding fails, and the return after the switch
// only covers a value outside the enum.
platform::ClipboardImageData as_clipboard_data(const image::RgbaImage& img, Format format) {
  switch (format) {
    case Format::Png:
      return {format, image::encode_png(img).value()};
    case Format::DibV5:
      return {format, image::encode_dibv5(img)};
    case Format::BmpFile:
      return {format, image::bmp_file_from_dib(image::encode_dibv5(img))};
  }
  return {};
}

// The hash is taken from the dimensions and pixels, not the encoded bytes, so the same image in
// any format maps to one hash and one file name.
std::string image_hash(const image::RgbaImage& img) {
  return capture::hash_image(img.width, img.height, img.rgba);
}

class Watcher : public ::testing::Test {
 protected:
  fakes::TestApp t;
  // Bound to the app's fake clipboard; it is declared after t, so t is built first.
  fakes::FakeClipboard& clipboard = t.backend.clipboard_;
  capture::WatcherState watcher;

  void poll() { capture::poll_once(t.app, watcher); }
  std::int64_t clips() { return t.integer("SELECT COUNT(*) FROM clips"); }
  int changed() { return t.backend.count("clips://changed"); }
  // Changes the live settings under their lock; the next poll reads the new value.
  void set_capture_images(bool on) {
    t.state().current_settings.with([&](store::Settings& s) { s.capture_images = on; });
  }
};

// One row per line of the failure table: whether the poll is settled (a second poll with the
// same sequence number does not read again), what becomes of last_seen_hash, the store, the
// event and standard error.
TEST(WatcherFailureTable, EachSituationSettlesRecordsAndReportsAsSpecified) {
  // Each row has an arrange step run after one settling poll, and the expected results of the poll
  // that follows: whether a third poll reads again, whether last_seen_hash changes, the row count,
  // the event count, and how standard error starts.
  struct Row {
    const char* situation;
    std::function<void(fakes::TestApp&, capture::WatcherState&)> arrange;
    bool settled;
    bool sets_last_seen;
    int rows;
    int events;
    std::string error_line_start;
  };
  const auto copy_text = [](std::string text) {
    return
        [text](fakes::TestApp& t, capture::WatcherState&) { t.backend.clipboard_.copy_text(text); };
  };
  const Row rows[] = {
      {"text read finds the clipboard held",
       [](fakes::TestApp& t, auto&) {
         // Busy means the clipboard is held by someone else; bump_sequence makes the poll see a
         // change without new content.
         t.backend.clipboard_.set_text(platform::ReadFailure::Busy);
         t.backend.clipboard_.bump_sequence();
       },
       false, false, 0, 0, ""},
      {"image read finds the clipboard held",
       [](fakes::TestApp& t, auto&) {
         t.backend.clipboard_.set_image(platform::ReadFailure::Busy);
         t.backend.clipboard_.bump_sequence();
       },
       false, false, 0, 0, ""},
      {"no text and capture of images off",
       [](fakes::TestApp& t, auto&) {
         // With capture of images off, an image alone is passed over but still settles its
         // sequence number.
         t.state().current_settings.with([](store::Settings& s) { s.capture_images = false; });
         t.backend.clipboard_.copy_image(as_clipboard_data(sample_image(9), Format::Png));
       },
       true, false, 0, 0, ""},
      {"neither text nor image",
       [](fakes::TestApp& t, auto&) { t.backend.clipboard_.bump_sequence(); }, true, false, 0, 0,
       ""},
      {"text there but unreadable",
       [](fakes::TestApp& t, auto&) {
         t.backend.clipboard_.set_text(platform::ReadFailure::Failed);
         t.backend.clipboard_.bump_sequence();
       },
       true, false, 0, 0, ""},
      {"text that is not UTF-8", copy_text("ab\xff"), true, true, 1, 1, ""},
      {"image there but unreadable",
       [](fakes::TestApp& t, auto&) {
         t.backend.clipboard_.set_image(platform::ReadFailure::Failed);
         t.backend.clipboard_.bump_sequence();
       },
       true, false, 0, 0, ""},
      {"image that does not decode",
       [](fakes::TestApp& t, auto&) {
         // Four arbitrary bytes labelled as PNG, which cannot decode.
         t.backend.clipboard_.copy_image({Format::Png, {1, 2, 3, 4}});
       },
       true, false, 0, 0, ""},
      {"blank text", copy_text(" \t\r\n\u00a0\u3000"), true, false, 0, 0, ""},
      {"hash equals last_seen_hash",
       [](fakes::TestApp& t, capture::WatcherState& w) {
         // Presets last_seen_hash to the hash of the text about to be copied, so the poll must
         // skip it as a repeat.
         w.last_seen_hash = capture::hash_text("again");
         t.backend.clipboard_.copy_text("again");
       },
       true, false, 0, 0, ""},
      {"image file cannot be written",
       [](fakes::TestApp& t, auto&) {
         // Removing the images folder makes the file save fail, so no row or event follows and the
         // error is printed.
         std::filesystem::remove_all(t.images_dir());
         t.backend.clipboard_.copy_image(as_clipboard_data(sample_image(9), Format::Png));
       },
       true, false, 0, 0, "vellorin: failed to save image: "},
      {"the program's own write",
       [](fakes::TestApp& t, auto&) {
         // last_written_hash marks the text as the program's own write; it is skipped without a
         // row or event but still becomes last_seen_hash.
         t.state().last_written_hash.with([](auto& h) { h = capture::hash_text("mine"); });
         t.backend.clipboard_.copy_text("mine");
       },
       true, true, 0, 0, ""},
      {"storing fails",
       [](fakes::TestApp& t, auto&) {
         // The trigger refuses every insert into clips, so storing fails with its message. The row
         // still sets last_seen_hash and sends one event.
         t.exec(
             "CREATE TRIGGER refuse BEFORE INSERT ON clips BEGIN SELECT RAISE(FAIL, 'insert "
             "refused'); END");
         t.backend.clipboard_.copy_text("refused");
       },
       true, true, 0, 1, "vellorin: failed to store clip: insert refused\n"},
      {"clip stored", copy_text("stored"), true, true, 1, 1, ""},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.situation);
    // A fresh app and watcher for each row keep settings, files and triggers from earlier rows out
    // of the way.
    fakes::TestApp t;
    capture::WatcherState watcher;
    // Settle once on an empty clipboard so that the row's change is what the poll sees.
    capture::poll_once(t.app, watcher);
    row.arrange(t, watcher);
    // Taken after arrange, so a hash the row preset itself does not count as a change.
    const std::string seen_arranged = watcher.last_seen_hash;

    testing::internal::CaptureStderr();
    capture::poll_once(t.app, watcher);
    const std::string errors = testing::internal::GetCapturedStderr();

    if (row.error_line_start.empty()) {
      EXPECT_EQ(errors, "");
    } else {
      // rfind with position 0 only matches at the start, so this checks a prefix, and the next
      // line checks that the output ends the line.
      EXPECT_EQ(errors.rfind(row.error_line_start, 0), 0u) << errors;
      EXPECT_EQ(errors.back(), '\n');
    }
    EXPECT_EQ(watcher.last_seen_hash != seen_arranged, row.sets_last_seen);
    EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips"), row.rows);
    EXPECT_EQ(t.backend.count("clips://changed"), row.events);

    // Settled means a poll with an unchanged sequence does not read the clipboard; only the
    // held-clipboard rows must read again.
    const int reads = t.backend.clipboard_.read_count();
    capture::poll_once(t.app, watcher);
    EXPECT_EQ(t.backend.clipboard_.read_count() == reads, row.settled);
  }
}

TEST_F(Watcher, FirstPollCapturesWhatIsAlreadyOnTheClipboard) {
  // The first poll has no earlier sequence number, so content already on the clipboard is
  // captured.
  clipboard.copy_text("  https://example.org/a  ");
  poll();
  EXPECT_EQ(clips(), 1);
  EXPECT_EQ(t.text("SELECT kind FROM clips"), "link");
  // Content is stored exactly as copied and the hash covers the untrimmed text; only the preview
  // is trimmed, and kind is detected from the trimmed text.
  EXPECT_EQ(t.text("SELECT content FROM clips"), "  https://example.org/a  ");
  EXPECT_EQ(t.text("SELECT preview FROM clips"), "https://example.org/a");
  EXPECT_EQ(t.text("SELECT hash FROM clips"), capture::hash_text("  https://example.org/a  "));
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE image_path IS NULL AND width IS NULL AND "
                      "height IS NULL"),
            1);
  EXPECT_EQ(t.integer("SELECT pinned + use_count FROM clips"), 0);
  EXPECT_EQ(t.integer("SELECT created_at = last_used_at FROM clips"), 1);
  EXPECT_EQ(t.backend.events(), (std::vector<fakes::EmittedEvent>{{"clips://changed", "null"}}));
}

TEST_F(Watcher, TextThatIsNotUtf8IsKeptWithEachBadPartReplaced) {
  // Each expected string shows how many U+FFFD replacements a bad part gives, and text after a NUL
  // is not kept.
  const std::pair<std::string, std::string> cases[] = {
      {"ab\xff", "ab\uFFFD"},
      {"caf\xe9 cr\xe8me", "caf\uFFFD cr\uFFFDme"},  // Latin-1 handed over as UTF-8
      {"cut \xe2\x82", "cut \uFFFD"},                // a sequence cut short
      {"\xc0\xaf slash", "\uFFFD\uFFFD slash"},      // an overlong form
      {"\xed\xa0\x80 surrogate", "\uFFFD\uFFFD\uFFFD surrogate"},
      {"good \u00e9\xff\0after the NUL", "good \u00e9\uFFFD"},
  };
  for (const auto& [raw, stored] : cases) {
    SCOPED_TRACE(stored);
    clipboard.copy_text(raw);
    poll();
    // The stored strings contain no quote, so building the SQL by concatenation stays valid.
    EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE content = '" + stored + "'"), 1);
  }
  // Each case has different content, so every one adds a row.
  EXPECT_EQ(clips(), std::size(cases));
}

// Another program (or the user) removes the database file or puts another in its place while the
// program runs: the next store says so once and goes on in a database at the same path.
TEST_F(Watcher, AClipStoredAfterTheDatabaseFileWasRemovedOrReplacedIsInTheFileAtItsPath) {
#ifdef _WIN32
  // GTEST_SKIP returns from the test at once.
  GTEST_SKIP() << "an open database file cannot be removed or replaced on Windows";
#endif
  // The app's database lives at this path in the fixture's folder.
  const std::filesystem::path path = t.dir.path() / "vellorin.db";
  struct Case {
    const char* what;
    std::function<void()> act;
    std::int64_t rows_after;  // what the file at the path holds afterwards
  };
  const auto replace_with_database = [&] {
    const std::filesystem::path other = t.dir.path() / "other.db";
    {
      auto db = store::Connection::open(other);
      ASSERT_TRUE(db && store::init_schema(*db));
      ASSERT_TRUE(
          db->prepare("INSERT INTO clips (kind, content, preview, hash, created_at, last_used_at) "
                      "VALUES ('text', 'restored', 'restored', 'h', 1, 1)")
              ->run());
    }  // closed: the file alone holds the row
    std::filesystem::rename(other, path);
  };
  const Case cases[] = {
      {"removed", [&] { std::filesystem::remove(path); }, 1},
      {"replaced by an empty file",
       [&] { std::filesystem::remove(path), std::ofstream(path).flush(); }, 1},
      {"replaced by another database", replace_with_database, 2},
  };
  // Cases run one after another on the same app, so each starts from the database the previous
  // case left at the path.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clipboard.copy_text(std::string("before, ") + c.what);
    poll();
    c.act();

    testing::internal::CaptureStderr();
    clipboard.copy_text(std::string("after, ") + c.what);
    poll();
    clipboard.copy_text(std::string("later, ") + c.what);
    poll();
    // The change is reported once for two stores after it: the first store notices the file and
    // switches, and the second goes on silently.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "vellorin: the database file was removed or replaced; going on in a new one at " +
                  path.string() + "\n");

    auto file = store::Connection::open(path);
    ASSERT_TRUE(file);
    // Counts only this case's "after" and "later" rows by their ", <what>" suffix; the parameter
    // is bound, so the case text needs no quoting.
    auto count = file->prepare("SELECT count(*) FROM clips WHERE content LIKE '%, ' || ?1");
    ASSERT_TRUE(count && count->bind_text(1, c.what) && count->step().value_or(false));
    EXPECT_EQ(count->column_int(0).value_or(-1), 2);  // "after" and "later"
    // clips() queries through the app's own connection, so this shows the app itself now works on
    // the file at the path.
    EXPECT_EQ(clips(), c.rows_after + 1);
  }
}

TEST_F(Watcher, TextOfExactlyTwoMebibytesIsStoredAndOneByteMoreIsNot) {
  // The text at exactly kMaxTextBytes is stored, while one byte more is refused.
  clipboard.copy_text(std::string(capture::kMaxTextBytes, 'a'));
  poll();
  EXPECT_EQ(clips(), 1);

  clipboard.copy_text(std::string(capture::kMaxTextBytes + 1, 'b'));
  poll();
  EXPECT_EQ(clips(), 1);
  const int reads = clipboard.read_count();
  // The refused copy still settles its sequence number and sends no event, so only the first store
  // counts in changed().
  poll();  // settled: not read again until the clipboard changes
  EXPECT_EQ(clipboard.read_count(), reads);
  EXPECT_EQ(changed(), 1);
}

TEST_F(Watcher, CopyingAContentAgainMovesItsRowUpAndChangesNothingElse) {
  clipboard.copy_text("A");
  poll();
  // Marks row A with values that the later copy of A must keep.
  t.exec("UPDATE clips SET created_at = 5, last_used_at = 5, use_count = 3 WHERE content = 'A'");
  clipboard.copy_text("B");
  poll();
  clipboard.copy_text("A");
  // Copying A again updates its existing row: created_at and use_count are kept, last_used_at
  // rises, and no row is added. Each of the three stores or moves sends an event.
  poll();

  EXPECT_EQ(clips(), 2);
  EXPECT_EQ(t.integer("SELECT created_at FROM clips WHERE content = 'A'"), 5);
  EXPECT_EQ(t.integer("SELECT use_count FROM clips WHERE content = 'A'"), 3);
  EXPECT_GT(t.integer("SELECT last_used_at FROM clips WHERE content = 'A'"), 5);
  EXPECT_EQ(changed(), 3);
}

TEST_F(Watcher, TheSameContentTwiceInARowIsNotStoredAgain) {
  clipboard.copy_text("same");
  poll();
  t.exec("UPDATE clips SET last_used_at = 5");
  // last_seen_hash still holds the hash of this content, so the row is neither touched nor
  // announced.
  clipboard.copy_text("same");  // a new sequence number, the same content
  poll();
  EXPECT_EQ(t.integer("SELECT last_used_at FROM clips"), 5);
  EXPECT_EQ(changed(), 1);
}

TEST_F(Watcher, TextWinsOverAnImageAndABlankTextHidesTheImage) {
  clipboard.copy_image(as_clipboard_data(sample_image(1), Format::Png));
  // With both text and an image present the text wins, so the row is a text clip.
  clipboard.set_text(std::string("caption"));
  poll();
  EXPECT_EQ(t.text("SELECT kind FROM clips"), "text");

  clipboard.copy_image(as_clipboard_data(sample_image(2), Format::Png));
  clipboard.set_text(std::string("   "));
  poll();
  // A blank text still wins, so nothing is stored and the image is not taken in its place.
  EXPECT_EQ(clips(), 1);
}

TEST_F(Watcher, TextIsCutAtItsFirstNul) {
  // The explicit length keeps the NUL and what follows it in the copied text; only the part before
  // it is stored.
  clipboard.copy_text(std::string("abc\0def", 7));
  poll();
  EXPECT_EQ(t.text("SELECT content FROM clips"), "abc");
}

TEST_F(Watcher, AHeldClipboardDelaysTheCaptureToALaterPoll) {
  clipboard.copy_text("later");
  // A busy read leaves the sequence unhandled, so the next poll reads again although the sequence
  // number is unchanged.
  clipboard.set_text(platform::ReadFailure::Busy);
  poll();
  EXPECT_EQ(clips(), 0);
  clipboard.set_text(std::string("later"));  // released, same sequence number
  poll();
  EXPECT_EQ(t.text("SELECT content FROM clips"), "later");
}

TEST_F(Watcher, ImagesAreStoredFromEveryClipboardFormat) {
  // A fresh app for each format keeps the files and rows of each format apart.
  for (Format format : {Format::Png, Format::DibV5, Format::BmpFile}) {
    fakes::TestApp app;
    capture::WatcherState state;
    const image::RgbaImage img = sample_image(200);
    app.backend.clipboard_.copy_image(as_clipboard_data(img, format));
    capture::poll_once(app.app, state);

    const std::string hash = image_hash(img);
    const std::filesystem::path file = app.images_dir() / capture::image_file_name(hash);
    EXPECT_EQ(app.text("SELECT kind FROM clips"), "image");
    // Image clips have empty content and a preview naming the size. width * 10 + height = 22
    // checks that both are 2, and the path is the full file path.
    EXPECT_EQ(app.text("SELECT content FROM clips"), "");
    EXPECT_EQ(app.text("SELECT preview FROM clips"), "Image 2\u00d72");
    EXPECT_EQ(app.text("SELECT hash FROM clips"), hash);
    EXPECT_EQ(app.text("SELECT image_path FROM clips"), file.string());
    EXPECT_EQ(app.integer("SELECT width * 10 + height FROM clips"), 22);
    auto saved = image::load_image_file(file);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->rgba, img.rgba);
    // The watcher writes to a ".partial" name first; nothing of it may remain once the row exists.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".partial"));
  }
}

TEST_F(Watcher, AnImageCopiedAgainKeepsItsFileAndAPrunedOneGetsItAnew) {
  // A limit of 1 makes each new clip prune older unpinned rows, which this test uses to remove the
  // image row.
  t.state().current_settings.with([](store::Settings& s) { s.history_limit = 1; });
  const image::RgbaImage img = sample_image(7);
  const std::filesystem::path file = t.images_dir() / capture::image_file_name(image_hash(img));

  clipboard.copy_image(as_clipboard_data(img, Format::Png));
  poll();
  ASSERT_TRUE(std::filesystem::exists(file));
  // A rewritten file is renamed into place and so gets a new identity; an equal identity later
  // shows the file was kept.
  const auto written = os::file_identity(file);  // a file written anew is renamed into place
  t.exec("UPDATE clips SET pinned = 1");         // keeps the row while the text below is captured
  clipboard.copy_text("between");
  poll();
  // Gives the image the more recent last_used_at, so the repeated copy below moves its existing
  // row up rather than adding one.
  t.exec("UPDATE clips SET pinned = 0, last_used_at = 5 WHERE kind = 'image'");
  t.exec("UPDATE clips SET last_used_at = 4 WHERE kind = 'text'");
  clipboard.copy_image(as_clipboard_data(img, Format::Png));
  poll();
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE kind = 'image' AND last_used_at > 5"), 1);
  // The file already holds this image, so copying it again does not rewrite it.
  EXPECT_EQ(os::file_identity(file), written);

  // With a limit of 1 the next text prunes the image row and its file.
  t.exec("UPDATE clips SET last_used_at = 6 WHERE kind = 'image'");
  clipboard.copy_text("pushes the image out");
  poll();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE kind = 'image'"), 0);

  // Sets every row to the same older time before the image comes back, after its row and file were
  // pruned.
  t.exec("UPDATE clips SET last_used_at = 4");
  clipboard.copy_image(as_clipboard_data(img, Format::Png));
  poll();
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE kind = 'image'"), 1);
  // The new row gets its file written again under the same name.
  EXPECT_TRUE(image::load_image_file(file).has_value());
}

// The file is saved before the lock is taken; a clear or delete of the page that holds the lock
// meanwhile can remove it (the file of an earlier row of the same image). The row is written only
// with its file there.
TEST_F(Watcher, AnImageFileRemovedBeforeItsRowIsWrittenIsWrittenAgain) {
  const image::RgbaImage img = sample_image(9);
  const std::filesystem::path file = t.images_dir() / capture::image_file_name(image_hash(img));
  std::promise<void> holding;
  std::promise<void> release;
  // The holder takes the database lock, signals that it holds it, and keeps it until released, so
  // the poll saves the file and then blocks.
  std::thread holder([&] {
    t.state().db.with([&](store::Connection&) {
      holding.set_value();
      release.get_future().wait();
    });
  });
  holding.get_future().wait();
  clipboard.copy_image(as_clipboard_data(img, Format::Png));
  std::thread poller([&] { poll(); });
  // Saved once it is there; the watcher then waits for the lock.
  for (int tries = 0; tries < 10000 && !std::filesystem::exists(file); ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const bool saved_first = std::filesystem::exists(file);
  // Acts as a clear or delete removing the file while the poll waits for the lock.
  std::filesystem::remove(file);
  release.set_value();
  poller.join();
  holder.join();
  // Checked only after both threads are joined, since returning with joinable threads would end
  // the program.
  ASSERT_TRUE(saved_first);

  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE kind = 'image'"), 1);
  auto saved = image::load_image_file(file);
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(saved->rgba, img.rgba);
}

TEST_F(Watcher, AnImageIgnoredWhileCaptureOfImagesIsOffWaitsForTheNextChange) {
  set_capture_images(false);
  clipboard.copy_image(as_clipboard_data(sample_image(3), Format::Png));
  // This poll passes over the image and settles its sequence number.
  poll();
  set_capture_images(true);
  // Turning capture of images on does not make the watcher read an already settled sequence again.
  poll();
  EXPECT_EQ(clips(), 0);
  // Only a new sequence number brings the image in.
  clipboard.bump_sequence();
  poll();
  EXPECT_EQ(t.text("SELECT kind FROM clips"), "image");
}

TEST_F(Watcher, CopiesDuringAPauseAreSkippedAndTheLastOneIsCapturedAfterIt) {
  clipboard.copy_text("before");
  poll();
  t.state().capture_paused = true;
  clipboard.copy_text("during 1");
  // Polls during a pause neither read nor store, and they leave the sequence unsettled.
  poll();
  clipboard.copy_text("during 2");
  poll();
  EXPECT_EQ(clips(), 1);
  const int reads = clipboard.read_count();

  t.state().capture_paused = false;
  poll();
  EXPECT_EQ(clips(), 2);
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE content = 'during 2'"), 1);
  // After the pause one poll reads the clipboard once and captures only the last copy.
  EXPECT_EQ(clipboard.read_count(), reads + 1);
}

TEST_F(Watcher, APauseWithoutCopiesCapturesNothingAfterIt) {
  clipboard.copy_text("before");
  poll();
  t.state().capture_paused = true;
  poll();
  t.state().capture_paused = false;
  const int reads = clipboard.read_count();
  // The sequence number has not changed since the poll before the pause, so resuming reads nothing
  // and sends no event.
  poll();
  EXPECT_EQ(clipboard.read_count(), reads);
  EXPECT_EQ(changed(), 1);
}

// What the loop does after a poll: it blocks until the clipboard changes only when the poll was
// settled, capture runs and nothing changed since; otherwise the next poll follows one interval
// later, so a held clipboard is tried again and a pause is looked past at once when it ends. A
// change that the system reported is read after the short settle; where the system has no such
// wait the plain interval stays.
TEST(WatcherRest, WaitsForAChangeOnlyAfterASettledPollWhileCaptureRuns) {
  // Each row is run twice, without and with reported changes. waits() lists the sequence number
  // handed to each blocking wait, and the result is the delay before the next poll: kSettleMs
  // after a reported change that ended a wait, otherwise kPollIntervalMs.
  struct Row {
    const char* situation;
    std::function<void(fakes::TestApp&, capture::WatcherState&)> before_poll;
    std::function<void(fakes::TestApp&)> after_poll;
    bool waits;
  };
  const auto nothing = [](fakes::TestApp&) {};
  const auto settle_first = [](fakes::TestApp& t, capture::WatcherState& w) {
    capture::poll_once(t.app, w);
  };
  const Row rows[] = {
      {"the first poll settles on an empty clipboard", [](auto&, auto&) {}, nothing, true},
      {"a text is stored",
       [](fakes::TestApp& t, auto&) { t.backend.clipboard_.copy_text("stored"); }, nothing, true},
      {"nothing changed since the last settled poll", settle_first, nothing, true},
      {"a text that is refused settles the poll",
       [](fakes::TestApp& t, auto&) { t.backend.clipboard_.copy_text("   "); }, nothing, true},
      {"the clipboard is held at the first poll",
       [](fakes::TestApp& t, auto&) { t.backend.clipboard_.set_text(platform::ReadFailure::Busy); },
       nothing, false},
      {"the clipboard is held after a settled poll",
       [](fakes::TestApp& t, capture::WatcherState& w) {
         capture::poll_once(t.app, w);
         t.backend.clipboard_.set_image(platform::ReadFailure::Busy);
         t.backend.clipboard_.bump_sequence();
       },
       nothing, false},
      {"capture is paused before any poll",
       [](fakes::TestApp& t, auto&) { t.state().capture_paused = true; }, nothing, false},
      {"capture is paused after a settled poll",
       [](fakes::TestApp& t, capture::WatcherState& w) {
         capture::poll_once(t.app, w);
         t.state().capture_paused = true;
       },
       nothing, false},
      {"the clipboard changed after the poll read it", [](auto&, auto&) {},
       [](fakes::TestApp& t) { t.backend.clipboard_.bump_sequence(); }, false},
  };

  for (const Row& row : rows) {
    for (bool reports_changes : {false, true}) {
      SCOPED_TRACE(std::string(row.situation) + (reports_changes ? ", changes reported" : ""));
      fakes::TestApp t;
      t.backend.clipboard_.reports_changes = reports_changes;
      capture::WatcherState watcher;
      row.before_poll(t, watcher);
      capture::poll_once(t.app, watcher);
      row.after_poll(t);
      const int next = capture::wait_while_unchanged(t.app, watcher);
      // A blocking wait is given the watcher's last_sequence, so it returns once the clipboard
      // differs from it.
      const auto expected = row.waits ? std::vector<std::uint32_t>{watcher.last_sequence}
                                      : std::vector<std::uint32_t>{};
      EXPECT_EQ(t.backend.clipboard_.waits(), expected);
      EXPECT_EQ(next, row.waits && reports_changes ? capture::kSettleMs : capture::kPollIntervalMs);
    }
  }
}

// The loop's steps as the thread runs them, through a pause: the copy made during the pause is
// what ends the wait, and it is recorded by the first poll after resuming.
TEST_F(Watcher, TheLoopRecordsACopyMadeDuringAPauseAtTheFirstPollAfterIt) {
  // One turn of the loop: a poll followed by the decision whether to block.
  const auto turn = [&] {
    poll();
    capture::wait_while_unchanged(t.app, watcher);
  };
  clipboard.copy_text("before");
  turn();
  // The capture settles, so the loop waits once.
  EXPECT_EQ(clipboard.waits().size(), 1u);
  t.state().capture_paused = true;
  clipboard.copy_text("during");
  turn();
  turn();
  // Paused turns do not wait, so the pause ending is seen at the next interval.
  EXPECT_EQ(clipboard.waits().size(), 1u);
  EXPECT_EQ(clips(), 1);

  t.state().capture_paused = false;
  turn();
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE content = 'during'"), 1);
  // The first poll after the pause records the copy made during it, and the settled loop waits
  // again.
  EXPECT_EQ(clipboard.waits().size(), 2u);
}

TEST(SaveImageFile, KeepsAFileThatHoldsTheImageAndWritesAnyOtherAnew) {
  fakes::TempDir dir;
  const image::RgbaImage img = sample_image(1);
  const std::filesystem::path existing = dir.path() / "a.png";
  ASSERT_TRUE(capture::save_image_file(existing, img));
  const auto written = os::file_identity(existing);
  EXPECT_TRUE(capture::save_image_file(existing, img));
  // Saving an image the file already holds leaves it untouched, so the file identity is unchanged.
  EXPECT_EQ(os::file_identity(existing), written) << "kept, not written again";

  // What an interrupted write, a full disk or another program can leave at the name.
  const std::filesystem::path elsewhere = dir.path() / "elsewhere.png";
  ASSERT_TRUE(capture::save_image_file(elsewhere, img));
  const auto elsewhere_bytes = files::read_file_bytes(elsewhere).value();
  struct Case {
    const char* what;
    std::function<void()> put;
  };
  // Each case leaves something other than this image at the name, and the save must replace it
  // with the image. With the hard link, the save must replace the link rather than write through
  // it, so the file elsewhere keeps its bytes and the link count ends at 1.
  const Case cases[] = {
      {"random bytes", [&] { std::ofstream(existing, std::ios::trunc) << "\x89PNG not an image"; }},
      {"an empty file", [&] { std::ofstream(existing, std::ios::trunc).flush(); }},
      {"another image", [&] { ASSERT_TRUE(image::write_png_file(existing, sample_image(2))); }},
#ifndef _WIN32
      {"a hard link to a file elsewhere",
       [&] { std::filesystem::create_hard_link(elsewhere, existing); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The old file is removed first, so the hard link can be created at the name.
    std::filesystem::remove(existing);
    c.put();
    EXPECT_TRUE(capture::save_image_file(existing, img));
    auto saved = image::load_image_file(existing);
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->rgba, img.rgba);
    EXPECT_EQ(std::filesystem::hard_link_count(existing), 1u);
    EXPECT_EQ(files::read_file_bytes(elsewhere).value(), elsewhere_bytes);
  }
}

TEST(SaveImageFile, LeavesNothingBehindOnFailure) {
  fakes::TempDir dir;

  const std::filesystem::path missing_folder = dir.path() / "gone" / "b.png";
  testing::internal::CaptureStderr();
  // A missing folder makes the save fail with a printed error, and leaves neither the file nor its
  // ".partial" name.
  EXPECT_FALSE(capture::save_image_file(missing_folder, sample_image(1)).has_value());
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.rfind("vellorin: failed to save image: ", 0), 0u) << errors;
  EXPECT_FALSE(std::filesystem::exists(missing_folder));
  EXPECT_FALSE(std::filesystem::exists(missing_folder.string() + ".partial"));

#ifndef _WIN32
  // A folder that is a link: nothing is written where it points.
  const std::filesystem::path outside = dir.path() / "outside";
  std::filesystem::create_directory(outside);
  std::filesystem::create_symlink(outside, dir.path() / "linked");
  testing::internal::CaptureStderr();
  // A folder that is a symbolic link is refused with a message naming the link, and its target
  // stays empty.
  EXPECT_FALSE(capture::save_image_file(dir.path() / "linked" / "c.png", sample_image(1)));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vellorin: failed to save image: not a folder of the user's own but a symbolic link: " +
                (dir.path() / "linked").string() + "\n");
  EXPECT_TRUE(std::filesystem::is_empty(outside));
#endif
}

}  // namespace
