#include "commands/history.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes/system_texts.h"
#include "fakes/test_app.h"
#include "json/json.h"
#include "state/app_state.h"
#include "store/clip_changes.h"

namespace {

// A fresh TestApp for each test, plus helpers for seeding image clips, checking files and counting
// rows and events.
class History : public ::testing::Test {
 protected:
  fakes::TestApp t;

  // An image clip with a file of the given bytes in the images folder.
  std::int64_t add_image_clip(const std::string& name, const std::string& bytes,
                              bool pinned = false) {
    // The file is written before the row that names it. The temporary stream closes at the end of
    // the statement, so the bytes are on disk before add_clip runs.
    const std::filesystem::path file = t.images_dir() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    // The clip has empty content and the file's path as its image.
    return t.add_clip("", 1, pinned, file.string());
  }
  bool has_file(const std::string& name) { return std::filesystem::exists(t.images_dir() / name); }
  std::int64_t clips() { return t.integer("SELECT COUNT(*) FROM clips"); }
  int changed() { return t.backend.count("clips://changed"); }
  // Builds the {"id": N} body that the id-taking commands expect.
  std::optional<fakes::Answer> with_id(std::string_view command, std::int64_t id) {
    return t.invoke(command, "{\"id\":" + std::to_string(id) + "}");
  }
};

TEST_F(History, GetClipImageAnswersTheFileBytesOrWhyNot) {
  // The bytes contain a NUL, so the length is passed explicitly; otherwise the string would stop
  // there.
  const std::int64_t image = add_image_clip("a.png", std::string("\x89PNG\0raw", 8));
  const std::int64_t empty = add_image_clip("empty.png", "");
  const std::int64_t text = t.add_clip("just text");
  const std::int64_t lost = add_image_clip("lost.png", "x");
  // The row still names lost.png but the file is gone, so reading it fails with the missing-file
  // message.
  std::filesystem::remove(t.images_dir() / "lost.png");

  auto bytes = with_id("get_clip_image", image);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(std::holds_alternative<host::BytesReply>(bytes->reply));
  EXPECT_EQ(std::get<host::BytesReply>(bytes->reply).data,
            (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', 0, 'r', 'a', 'w'}));
  auto none = with_id("get_clip_image", empty);
  ASSERT_TRUE(none);
  // An empty file answers empty bytes, not an error.
  EXPECT_TRUE(std::get<host::BytesReply>(none->reply).data.empty());

  struct Case {
    std::int64_t id;
    std::string error;
  };
  // A clip with no image, an unknown id and a file gone from disk are each answered with their own
  // error message.
  const Case failures[] = {
      {text, "Clip has no image"},
      {999, "Clip not found"},
      {lost, fakes::missing_file_error()},
  };
  for (const Case& c : failures) {
    auto answer = with_id("get_clip_image", c.id);
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::error_of(*answer), c.error);
  }
  // Reading never notifies the page.
  EXPECT_TRUE(t.backend.events().empty());
}

TEST_F(History, TogglePinAnswersTheFlagReadBackAndTellsThePageEachTime) {
  const std::int64_t id = t.add_clip("pin me");
  // Each toggle answers the flag read back from the row, so two calls give true then false, and
  // each sends an event.
  auto first = with_id("toggle_pin", id);
  auto second = with_id("toggle_pin", id);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(fakes::json_of(*first), "true");
  EXPECT_EQ(fakes::json_of(*second), "false");
  EXPECT_EQ(changed(), 2);

  t.exec("UPDATE clips SET pinned = 7");  // any value but 0 reads as pinned; 1 - 7 is still pinned
  EXPECT_EQ(fakes::json_of(*with_id("toggle_pin", id)), "true");
}

TEST_F(History, TogglePinOfAMissingClipAnswersNoRowsAndSendsNothing) {
  // No row has id 5, so reading the flag back finds nothing. The database's error becomes the
  // answer and no event goes out.
  auto answer = with_id("toggle_pin", 5);
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::error_of(*answer), "Query returned no rows");
  EXPECT_EQ(changed(), 0);
}

TEST_F(History, DeleteClipRemovesTheRowAndItsFilePinnedOrNot) {
  // Being pinned does not protect a clip from an explicit delete; the row and its file both go.
  const std::int64_t image = add_image_clip("del.png", "png", /*pinned=*/true);
  const std::int64_t text = t.add_clip("text");
  ASSERT_TRUE(with_id("delete_clip", image));
  EXPECT_FALSE(has_file("del.png"));
  EXPECT_EQ(clips(), 1);

  auto answer = with_id("delete_clip", text);
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::json_of(*answer), "null");
  EXPECT_EQ(clips(), 0);
  // Each delete sends one event.
  EXPECT_EQ(changed(), 2);
}

TEST_F(History, DeleteOfAMissingClipStillAnswersNullAndTellsThePage) {
  t.add_clip("stays");
  // An unknown id is not an error: the answer is still null, the other row stays, and the page is
  // still told once.
  auto answer = with_id("delete_clip", 77);
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::json_of(*answer), "null");
  EXPECT_EQ(clips(), 1);
  EXPECT_EQ(changed(), 1);
}

TEST_F(History, ClearHistoryKeepsExactlyThePinnedClipsAndTheirFiles) {
  // Three pinned clips, one of them an image, against twenty unpinned ones, two of them with
  // files.
  add_image_clip("pinned.png", "p", /*pinned=*/true);
  t.add_clip("pinned 2", 1, true);
  t.add_clip("pinned 3", 1, true);
  for (int i = 0; i < 18; ++i) t.add_clip("unpinned " + std::to_string(i));
  add_image_clip("u1.png", "u");
  add_image_clip("u2.png", "u");

  auto answer = t.invoke("clear_history");
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::json_of(*answer), "null");
  // Only the pinned rows survive, and only the pinned image keeps its file. A single event covers
  // the whole clear.
  EXPECT_EQ(clips(), 3);
  EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE pinned = 1"), 3);
  EXPECT_TRUE(has_file("pinned.png"));
  EXPECT_FALSE(has_file("u1.png"));
  EXPECT_FALSE(has_file("u2.png"));
  EXPECT_EQ(changed(), 1);
}

// A clear or a delete never leaves a row naming a file that it removed. (Here the other row is
// there from the start; in the program it is an image copied again while the command runs.)
TEST_F(History, AClearOrDeleteKeepsAFileThatARowStillNames) {
  for (const char* command : {"clear_history", "delete_clip"}) {
    SCOPED_TRACE(command);
    // Each round starts from an empty table so both commands face the same rows.
    t.exec("DELETE FROM clips");
    const std::int64_t deleted = add_image_clip("shared.png", "s");
    // Copies the shared.png row as a second, pinned row with hash 'again' naming the same file.
    // Removing the first row must therefore leave the file.
    t.exec(
        "INSERT INTO clips (kind, content, preview, hash, image_path, pinned, created_at, "
        "last_used_at) SELECT 'image', '', 'p', 'again', image_path, 1, 1, 1 FROM clips");
    add_image_clip("alone.png", "a");
    // alone.png is pinned, so neither command removes its row.
    t.exec("UPDATE clips SET pinned = 1 WHERE image_path LIKE '%alone.png'");

    auto answer =
        std::string_view(command) == "delete_clip" ? with_id(command, deleted) : t.invoke(command);
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::json_of(*answer), "null");
    // The pinned copy survives either command, and so does the file it names.
    EXPECT_EQ(t.integer("SELECT COUNT(*) FROM clips WHERE hash = 'again'"), 1);
    EXPECT_TRUE(has_file("shared.png"));
    EXPECT_TRUE(has_file("alone.png"));
  }
}

// The removal itself: each file that no row names goes, the others stay.
TEST_F(History, TheFilesOfDeletedRowsGoUnlessARowNamesThemAgain) {
  // again.png has a row naming it; gone.png is written directly, with no row.
  add_image_clip("again.png", "a");
  const std::string gone = (t.images_dir() / "gone.png").string();
  { std::ofstream(gone) << "g"; }
  const std::string again = (t.images_dir() / "again.png").string();
  // Runs on the state's own database connection with both paths; only the path that no row names
  // is deleted.
  t.state().db.with([&](store::Connection& db) {
    store::remove_unnamed_image_files(db, {gone, again});
  });
  EXPECT_FALSE(has_file("gone.png"));
  EXPECT_TRUE(has_file("again.png"));
}

TEST_F(History, ClearingAnEmptyHistoryStillTellsThePage) {
  auto answer = t.invoke("clear_history");
  ASSERT_TRUE(answer);
  EXPECT_EQ(fakes::json_of(*answer), "null");
  EXPECT_EQ(changed(), 1);
}

TEST_F(History, ADatabaseErrorIsAnsweredAndChangesNothing) {
  add_image_clip("kept.png", "k");
  // A trigger that fails every delete makes the database refuse both commands.
  t.exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON clips BEGIN SELECT RAISE(FAIL, 'delete refused'); "
      "END");
  // Both commands answer with the trigger's message. Afterwards the row and its file are still
  // there and no event went out.
  for (auto answer : {with_id("delete_clip", 1), t.invoke("clear_history")}) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(fakes::error_of(*answer), "delete refused");
  }
  EXPECT_EQ(clips(), 1);
  EXPECT_TRUE(has_file("kept.png"));
  EXPECT_EQ(changed(), 0);
}

// The list carries the head of each content; get_clip the whole record of one clip.
TEST_F(History, GetClipAnswersTheWholeClipThatTheListCarriesAHeadOf) {
  // 3 << 20 is 3,145,728 bytes of x, plus a tail that the list query " end" matches.
  std::string big(3 << 20, 'x');
  big += " end";
  const std::int64_t id = t.add_clip(big, 5, true);

  auto listed = json::parse(
      fakes::json_of(t.invoke("list_clips", R"({"query":" end","filter":"all"})").value()));
  ASSERT_TRUE(listed && listed->as_array() && listed->as_array()->size() == 1u);
  const json::Value& row = listed->as_array()->front();
  // The listed row carries exactly kListContentBytes of content and marks itself partial.
  EXPECT_EQ(row.find("content")->as_string()->size(), store::kListContentBytes);
  EXPECT_EQ(*row.find("partial")->as_bool(), true);

  // get_clip answers the full content with partial false, the pinned flag, and the id as a JSON
  // number whose text equals the id.
  auto whole = json::parse(fakes::json_of(with_id("get_clip", id).value()));
  ASSERT_TRUE(whole);
  EXPECT_EQ(*whole->find("content")->as_string(), big);
  EXPECT_EQ(*whole->find("partial")->as_bool(), false);
  EXPECT_EQ(*whole->find("pinned")->as_bool(), true);
  EXPECT_EQ(whole->find("id")->as_number()->text, std::to_string(id));

  // The next id has no row.
  EXPECT_EQ(fakes::error_of(with_id("get_clip", id + 1).value()), "Clip not found");
  EXPECT_TRUE(t.backend.events().empty());
}

TEST_F(History, ListClipsAnswersTheRecordsAndSendsNothing) {
  t.add_clip("first", 2);
  t.add_clip("second", 3, true);
  auto answer = t.invoke("list_clips", R"({"query":"","filter":"all"})");
  ASSERT_TRUE(answer);
  const std::string text = fakes::json_of(*answer);
  EXPECT_EQ(text.front(), '[');
  // The second row appears before the first in the answer.
  EXPECT_LT(text.find("\"content\":\"second\""), text.find("\"content\":\"first\""));
  EXPECT_TRUE(t.backend.events().empty());
}

}  // namespace
