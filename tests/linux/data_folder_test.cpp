// The data folder as the set-up hook leaves it: the user's alone whatever the umask, with the
// database's journal files and the image files, and no leftovers of an image write killed
// half way; links planted in it are never followed, by the hook or by an image write.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "capture/watcher.h"
#include "files/files.h"
#include "image/image.h"
#include "lib/app_setup.h"
#include "store/db.h"
#include "store/schema.h"

namespace {

namespace fs = std::filesystem;

class DataFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vellorin-data-folder-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(umask_);
    fs::remove_all(root_);
  }

  // The mode in octal, as "700"; "missing" when nothing is there.
  static std::string mode(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "missing";
    char text[8];
    std::snprintf(text, sizeof text, "%o", info.st_mode & 07777);
    return text;
  }
  static void write(const fs::path& path, unsigned mode_bits) {
    std::ofstream(path) << "x";
    fs::permissions(path, static_cast<fs::perms>(mode_bits));
  }

  fs::path root_;
  mode_t umask_ = 022;
};

TEST_F(DataFolder, ANewOneIsTheUsersAloneWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0077, 0277}) {
    SCOPED_TRACE(mask);
    ::umask(mask);
    const fs::path data = root_ / std::to_string(mask) / "com.vellorin.app";
    auto images = prepare_data_folder(data);
    ASSERT_TRUE(images) << images.error();
    EXPECT_EQ(*images, data / "images");

    // The database as the hook opens it: write-ahead journal and shared memory beside it.
    auto db = store::Connection::open(data / "vellorin.db");
    ASSERT_TRUE(db) << db.error().message;
    ASSERT_TRUE(store::init_schema(*db));
    const fs::path png = *images / "0123456789abcdef.png";
    ASSERT_TRUE(capture::save_image_file(png, image::RgbaImage{1, 1, {1, 2, 3, 4}}));
    ::umask(022);

    EXPECT_EQ(mode(data), "700");
    EXPECT_EQ(mode(*images), "700");
    for (const char* name : {"vellorin.db", "vellorin.db-wal", "vellorin.db-shm"})
      EXPECT_EQ(mode(data / name), "600") << name;
    EXPECT_EQ(mode(png), "600");
    char made[8];  // folders above the data folder are made as any other
    std::snprintf(made, sizeof made, "%o", 0777 & ~mask);
    EXPECT_EQ(mode(root_ / std::to_string(mask)), made);
  }
}

TEST_F(DataFolder, AnExistingOneIsTightenedAndLeftoverImageWritesAreRemoved) {
  const fs::path data = root_ / "com.vellorin.app";
  fs::create_directories(data / "images");
  fs::permissions(data, static_cast<fs::perms>(0755));
  fs::permissions(data / "images", static_cast<fs::perms>(0775));
  for (const char* name : {"vellorin.db", "vellorin.db-wal", "vellorin.db-shm"})
    write(data / name, 0644);
  write(data / "images" / "0123456789abcdef.png", 0664);
  write(data / "images" / "fedcba9876543210.png.partial", 0644);
  write(data / "images" / "00000000000000ff.png.partial", 0600);

  ASSERT_TRUE(prepare_data_folder(data));
  EXPECT_EQ(mode(data), "700");
  EXPECT_EQ(mode(data / "images"), "700");
  for (const char* name : {"vellorin.db", "vellorin.db-wal", "vellorin.db-shm"})
    EXPECT_EQ(mode(data / name), "600") << name;
  EXPECT_EQ(mode(data / "images" / "0123456789abcdef.png"), "600");
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(data / "images"))
    left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<fs::path>{"0123456789abcdef.png"});
}

// An outside file that a link planted in the data folder names: it must keep its bytes and mode.
struct Outside {
  fs::path path;
  std::string bytes() const {
    auto read = files::read_file_bytes(path);
    return read ? std::string(read->begin(), read->end()) : "unreadable";
  }
};

TEST_F(DataFolder, AnImageWriteNeverGoesThroughALinkAndALinkIsNoStoredImage) {
  const image::RgbaImage picture{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}};
  struct Case {
    const char* name;
    const char* link;  // where the link is planted, beside "a.png"
    bool dangling;
  };
  for (const Case& planted : {Case{"a link at the temporary name", "a.png.partial", false},
                              Case{"a dangling link at the temporary name", "a.png.partial", true},
                              Case{"a link at the final name", "a.png", false},
                              Case{"a dangling link at the final name", "a.png", true}}) {
    SCOPED_TRACE(planted.name);
    const fs::path images = root_ / planted.name / "images";
    fs::create_directories(images);
    const Outside outside{root_ / planted.name / "outside.txt"};
    if (!planted.dangling) write(outside.path, 0644);
    fs::create_symlink(outside.path, images / planted.link);

    ASSERT_TRUE(capture::save_image_file(images / "a.png", picture));
    EXPECT_FALSE(fs::is_symlink(images / "a.png"));
    auto stored = image::load_image_file(images / "a.png");
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(stored->rgba, picture.rgba);
    EXPECT_EQ(mode(images / "a.png"), "600");
    EXPECT_FALSE(fs::exists(fs::symlink_status(images / "a.png.partial")));
    if (planted.dangling) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(outside.path)));
    } else {
      EXPECT_EQ(outside.bytes(), "x");
      EXPECT_EQ(mode(outside.path), "644");
    }
  }
}

TEST_F(DataFolder, TheStartActsOnLinksThemselvesNeverOnWhatTheyName) {
  const fs::path data = root_ / "com.vellorin.app";
  fs::create_directories(data / "images");
  std::vector<Outside> outside;
  for (const char* name : {"db", "wal", "png", "partial"}) {
    outside.push_back({root_ / name});
    write(outside.back().path, 0644);
  }
  fs::create_symlink(outside[0].path, data / "vellorin.db");
  fs::create_symlink(outside[1].path, data / "vellorin.db-wal");
  fs::create_symlink(outside[2].path, data / "images" / "0123456789abcdef.png");
  fs::create_symlink(outside[3].path, data / "images" / "0123456789abcdef.png.partial");

  ASSERT_TRUE(prepare_data_folder(data));
  for (const Outside& file : outside) {
    SCOPED_TRACE(file.path);
    EXPECT_EQ(file.bytes(), "x");
    EXPECT_EQ(mode(file.path), "644");
  }
  // The leftover of a write is removed, the link itself; the rest stay as they were.
  EXPECT_FALSE(fs::exists(fs::symlink_status(data / "images" / "0123456789abcdef.png.partial")));
  EXPECT_TRUE(fs::is_symlink(data / "images" / "0123456789abcdef.png"));
}

// The images are kept in the data folder itself: a link at "images" ends the start with the reason,
// and nothing is made or changed where it points.
TEST_F(DataFolder, AnImagesFolderThatIsALinkIsRefused) {
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling ? "a link that points nowhere" : "a link to a folder");
    const fs::path data = root_ / (dangling ? "dangling" : "to-folder") / "com.vellorin.app";
    const fs::path elsewhere = root_ / (dangling ? "nowhere" : "elsewhere");
    fs::create_directories(data);
    if (!dangling) {
      fs::create_directory(elsewhere);
      write(elsewhere / "x.png.partial", 0644);
    }
    fs::create_symlink(elsewhere, data / "images");

    auto images = prepare_data_folder(data);
    ASSERT_FALSE(images);
    EXPECT_EQ(images.error(),
              "not a folder of the user's own but a symbolic link: " + (data / "images").string());
    EXPECT_EQ(fs::exists(elsewhere), !dangling);
    if (!dangling) {
      EXPECT_EQ(mode(elsewhere / "x.png.partial"), "644") << "left as it was";
    }
  }
}

}  // namespace
