// The Windows program itself, its web view through the stand-in loader: a portable copy keeps its
// data beside itself, records what is copied, and a second start hands over to it and ends with
// exit code 0.

#include <windows.h>
#include <gtest/gtest.h>
#include <shellapi.h>
#include <sqlite3.h>

#include <fstream>
#include <random>
#include <set>

#include "backends/win32/facilities.h"
#include "processes.h"
#include "pump.h"

namespace {

// The contents of the history, newest first; empty while the store cannot be read.
std::vector<std::string> clip_contents(const std::filesystem::path& db_path) {
  std::vector<std::string> contents;
  sqlite3* db = nullptr;
  const std::u8string name = db_path.u8string();
  if (sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, SQLITE_OPEN_READONLY,
                      nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT content FROM clips ORDER BY last_used_at DESC", -1,
                           &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW)
        contents.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return contents;
}

bool main_window_visible() {
  HWND window = FindWindowW(L"com.vellorin.app-main", L"Vellorin");
  return window != nullptr && IsWindowVisible(window);
}

class Win32Program : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = std::filesystem::temp_directory_path() /
             ("vellorin-program-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    // A portable copy, in a folder whose name is no ASCII.
    folder /= L"caf\u00e9";
    std::filesystem::create_directories(folder);
    program = folder / L"Vellorin-portable.exe";
    std::filesystem::copy_file(win32_test::build_folder() + L"\\vellorin.exe", program);
    // Its web view through the stand-in loader, whose page tells it stands complete.
    std::filesystem::copy_file(win32_test::build_folder() + L"\\standin\\WebView2Loader.dll",
                               folder / L"WebView2Loader.dll");
    const std::filesystem::path run = folder.parent_path() / "run";
    std::filesystem::create_directories(run);
    std::ofstream(run / "page.txt") << "signal ready\n";
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_DIR", run.c_str());
  }
  void TearDown() override {
    if (first) win32_test::wait_for_exit(*first, 0);  // ends it
    SetEnvironmentVariableW(L"VELLORIN_STANDIN_DIR", nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder.parent_path(), ignored);
  }

  std::filesystem::path folder;
  std::filesystem::path program;
  std::optional<PROCESS_INFORMATION> first;
};

TEST_F(Win32Program, RecordsCopiesInItsPortableDataAndASecondStartShowsItsWindow) {
  first = win32_test::start_program(program.native(), {L"--hidden"});
  ASSERT_TRUE(first);
  const std::filesystem::path data = folder / "Vellorin Data";
  ASSERT_TRUE(win32_test::pump_until(
      [&] {
        return std::filesystem::exists(data / "vellorin.db") &&
               std::filesystem::is_directory(data / "images");
      },
      15'000));
  ASSERT_TRUE(win32_test::pump_until(
      [] { return FindWindowW(L"com.vellorin.app-tray", nullptr) != nullptr; }, 10'000))
      << "no tray window";
  EXPECT_FALSE(main_window_visible()) << "started with --hidden";

  auto clipboard = win32_backend::create_clipboard();
  ASSERT_TRUE(clipboard->write_text("copied while Vellorin runs"));
  EXPECT_TRUE(win32_test::pump_until(
      [&] {
        const auto contents = clip_contents(data / "vellorin.db");
        return !contents.empty() && contents.front() == "copied while Vellorin runs";
      },
      10'000));

  // Even "--hidden" on the second start brings the window up.
  auto second = win32_test::start_program(program.native(), {L"--hidden"});
  ASSERT_TRUE(second);
  EXPECT_EQ(win32_test::wait_for_exit(*second, 20'000), 0u);
  EXPECT_TRUE(win32_test::pump_until(main_window_visible, 5'000));
}

// The executable's resources as the system reads them from the file.
TEST(Win32Resources, TheProgramCarriesItsIconGroupVersionBlockAndManifest) {
  const std::wstring program = win32_test::build_folder() + L"\\vellorin.exe";
  HMODULE module = LoadLibraryExW(program.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);

  // Icon group 32512: six 32-bit images of 16 to 256 pixels (0 stands for 256).
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(32512), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  const auto* directory = static_cast<const BYTE*>(LockResource(LoadResource(module, group)));
  ASSERT_NE(directory, nullptr);
  const WORD count = *reinterpret_cast<const WORD*>(directory + 4);
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* entry =
        directory + 6 + i * 14;  // width, height, colours, reserved, planes, bits, ...
    sizes.insert(entry[0] == 0 ? 256 : entry[0]);
    EXPECT_EQ(*reinterpret_cast<const WORD*>(entry + 6), 32) << "bits of entry " << i;
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 24, 32, 48, 64, 256}));

  // The manifest asks for the common controls of version 6 and for nothing else.
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(manifest, nullptr);
  const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                         SizeofResource(module, manifest));
  EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_EQ(text.find("trustInfo"), std::string::npos);
  EXPECT_EQ(text.find("dpiAware"), std::string::npos);
  FreeLibrary(module);

  // The version block.
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(program.c_str(), 0, size, block.data()));
  auto value = [&](const wchar_t* name) {
    wchar_t* found = nullptr;
    UINT length = 0;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904b0\\") + name;
    if (!VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&found), &length) ||
        found == nullptr)
      return std::wstring();
    return std::wstring(found);
  };
  EXPECT_EQ(value(L"FileDescription"), L"Vellorin");
  EXPECT_EQ(value(L"ProductName"), L"Vellorin");
  EXPECT_EQ(value(L"FileVersion"), L"0.1.0");
  EXPECT_EQ(value(L"ProductVersion"), L"0.1.0");
  EXPECT_EQ(value(L"CompanyName"), L"vellorin");
}

}  // namespace
