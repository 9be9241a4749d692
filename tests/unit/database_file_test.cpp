// The database file and the files beside it are taken only as plain files of the user's own, and
// every statement goes to the database at the path, also after the file was removed or replaced.

// Links, FIFOs, owners and modes are POSIX's; on Windows an open database file can be neither
// removed nor replaced, so none of this arises there.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "fakes/test_app.h"
#include "files/files.h"
#include "store/db.h"
#include "store/schema.h"
#include "store_temp_db.h"

namespace {

// The page's error text; empty when the command succeeded.
std::string failure_of(const fakes::Answer& answer) {
  const auto* error = std::get_if<host::ErrorReply>(&answer.reply);
  return error != nullptr ? error->message : std::string();
}

std::string refusal(const std::string& what, const std::filesystem::path& at) {
  return "not a plain file of the user's own but " + what + ": " + files::path_to_utf8_lossy(at);
}

TEST(DatabaseFile, AnythingButAPlainFileOfTheUsersOwnIsRefusedAndLeftAsItIs) {
  TempDir dir;
  const std::filesystem::path db = dir.path() / "vellorin.db";
  const std::filesystem::path outside = dir.path() / "outside";
  std::filesystem::create_directory(outside);
  const std::filesystem::path target = outside / "ghost.db";
  struct Case {
    const char* what;
    std::function<void()> put;
    std::filesystem::path refused;  // the path named
    std::string unfit;
  };
  const Case cases[] = {
      {"a link to a file that does not exist", [&] { std::filesystem::create_symlink(target, db); },
       db, "a symbolic link"},
      {"a link to a database",
       [&] {
         open_store(target);
         std::filesystem::create_symlink(target, db);
       },
       db, "a symbolic link"},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(db.c_str(), 0644), 0); }, db, "a FIFO"},
      {"a folder", [&] { std::filesystem::create_directory(db); }, db, "a folder"},
      {"a link at the write-ahead log",
       [&] {
         open_store(db);
         std::filesystem::create_symlink(target, db.string() + "-wal");
       },
       db.string() + "-wal", "a symbolic link"},
      {"a FIFO at the shared-memory file",
       [&] {
         open_store(db);
         ASSERT_EQ(::mkfifo((db.string() + "-shm").c_str(), 0644), 0);
       },
       db.string() + "-shm", "a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove_all(db.string() + suffix);
      std::filesystem::remove(target.string() + suffix);
    }
    c.put();
    struct stat before {};
    ASSERT_EQ(::lstat(c.refused.c_str(), &before), 0);
    const bool target_was_there = std::filesystem::exists(target);
    const auto target_bytes =
        target_was_there ? files::read_file_bytes(target).value() : std::vector<std::uint8_t>{};

    auto opened = store::Connection::open(db);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, refusal(c.unfit, c.refused));

    struct stat after {};
    ASSERT_EQ(::lstat(c.refused.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode) << "no mode of a refused file changes";
    EXPECT_EQ(std::filesystem::exists(target), target_was_there);
    if (target_was_there) {
      EXPECT_EQ(files::read_file_bytes(target).value(), target_bytes);
    }
    for (const char* suffix : {"-wal", "-shm", "-journal"})
      EXPECT_FALSE(std::filesystem::exists(target.string() + suffix)) << suffix;
  }
}

TEST(DatabaseFile, AFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  TempDir dir;
  const std::filesystem::path db = dir.path() / "vellorin.db";
  { std::ofstream(db).flush(); }
  ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
  ASSERT_EQ(::chown(db.c_str(), 65534, 65534), 0);
  auto opened = store::Connection::open(db);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, refusal("a file of another user", db));
  struct stat info {};
  ASSERT_EQ(::stat(db.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
}

// What the page writes after the file at the path was removed or replaced goes to the file now
// at the path, or the page is told that it cannot.
TEST(DatabaseFile, PageWritesGoToTheDatabaseAtThePathOrSayTheyCannot) {
  struct Case {
    const char* command;
    const char* args;
    const char* check;  // counts 1 in the file at the path when the write reached it
  };
  const Case cases[] = {
      {"save_snippet", R"({"input":{"title":"kept","keyword":"","content":"saved"}})",
       "SELECT count(*) FROM snippets WHERE content = 'saved'"},
      {"toggle_pin", R"({"id":1})", "SELECT count(*) FROM clips WHERE id = 1 AND pinned = 1"},
      {"delete_clip", R"({"id":1})", "SELECT count(*) = 0 FROM clips"},
      {"clear_history", "{}", "SELECT count(*) = 0 FROM clips"},
      {"save_settings",
       R"({"settings":{"historyLimit":77,"launchAtLogin":false,"theme":"dark","pasteOnSelect":false,"captureImages":true}})",
       "SELECT count(*) FROM settings WHERE value LIKE '%77%'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    fakes::TestApp t;
    const std::filesystem::path path = t.dir.path() / "vellorin.db";
    t.add_clip("in the old file");
    // Another database with one clip of id 1 is put in the file's place.
    const std::filesystem::path other = t.dir.path() / "other.db";
    {
      store::Connection db = open_store(other);
      exec(db,
           "INSERT INTO clips (id, kind, content, preview, hash, created_at, last_used_at) "
           "VALUES (1, 'text', 'in the new file', 'p', 'h', 1, 1)");
    }
    std::filesystem::rename(other, path);

    testing::internal::CaptureStderr();
    auto answer = t.invoke(c.command, c.args);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(answer);
    EXPECT_EQ(failure_of(*answer), "");
    store::Connection file = open_store(path);
    EXPECT_EQ(query_int(file, c.check), 1);
    EXPECT_EQ(query_int(file, "SELECT count(*) FROM clips WHERE content = 'in the old file'"), 0);
  }

  fakes::TestApp t;
  const std::filesystem::path path = t.dir.path() / "vellorin.db";
  std::filesystem::remove(path);
  std::filesystem::create_symlink(t.dir.path() / "elsewhere.db", path);
  auto answer = t.invoke("save_snippet", R"({"input":{"title":"t","keyword":"","content":"c"}})");
  ASSERT_TRUE(answer);
  EXPECT_EQ(failure_of(*answer),
            "the database file was removed or replaced, and a new one cannot be made: " +
                refusal("a symbolic link", path));
  EXPECT_FALSE(std::filesystem::exists(t.dir.path() / "elsewhere.db"));
  std::filesystem::remove(path);
  testing::internal::CaptureStderr();
  answer = t.invoke("save_snippet", R"({"input":{"title":"t","keyword":"","content":"c"}})");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "vellorin: the database file was removed or replaced; going on in a new one at " +
                path.string() + "\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(failure_of(*answer), "") << "once the link is gone the next write goes on";
}

}  // namespace
#endif
