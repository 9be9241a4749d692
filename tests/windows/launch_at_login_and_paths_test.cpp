// The login entry in the registry of the current user, and the program's paths.

#include <windows.h>
#include <gtest/gtest.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <array>

#include "backends/win32/facilities.h"
#include "files/files.h"

namespace {

// The per-user Run key. A value named kName under it holds the command line that the system starts
// at login.
constexpr const wchar_t* kRunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kApprovedKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// This must match the name passed to create_launch_at_login in the fixture, because the helpers
// below read and write the entry directly by this name.
constexpr const wchar_t* kName = L"Vellorin Test Entry";

// Reads the Run value as a string. Any failure gives nothing, whether the value is absent, has
// another type or is longer than the 1024-character buffer.
std::optional<std::wstring> run_value() {
  std::wstring value(1024, L'\0');
  DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kName, RRF_RT_REG_SZ, nullptr, value.data(),
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  // The size is in bytes and includes the terminating null. For example, 10 characters report 22
  // bytes, which gives 11 units, and dropping the null leaves 10.
  value.resize(size / sizeof(wchar_t) - 1);
  return value;
}

std::optional<std::vector<BYTE>> approved_value() {
  std::vector<BYTE> value(64);
  DWORD size = static_cast<DWORD>(value.size());
  if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kName, RRF_RT_REG_BINARY, nullptr, value.data(),
                   &size) != ERROR_SUCCESS)
    return std::nullopt;
  // Trimmed to the bytes actually read, so a comparison sees exactly the stored length, such as
  // the 12 bytes checked after enable.
  value.resize(size);
  return value;
}

// Creates the StartupApproved\Run key if it is missing. SetUp has already recorded whether the key
// existed, so TearDown still knows to delete a key made here.
void set_approved(std::vector<BYTE> value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, kName, 0, REG_BINARY, value.data(), static_cast<DWORD>(value.size()));
  RegCloseKey(key);
}

// "on", "off", or the facility's error text.
std::string enabled(platform::LaunchAtLogin& entry) {
  auto state = entry.is_enabled();
  // The error text is returned as it is, so an EXPECT_EQ against "on" or "off" prints the
  // facility's message when the query fails.
  if (!state) return state.error();
  return *state ? "on" : "off";
}

class Win32LaunchAtLogin : public ::testing::Test {
 protected:
  // Only the test's own entry goes; the user's StartupApproved\Run key stays unless the test made
  // it.
  void SetUp() override {
    // The key's existence is recorded before remove_entry or any test can create it.
    HKEY key = nullptr;
    approved_key_existed =
        RegOpenKeyExW(HKEY_CURRENT_USER, kApprovedKey, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
    remove_entry();
  }
  void TearDown() override {
    remove_entry();
    if (!approved_key_existed) RegDeleteKeyW(HKEY_CURRENT_USER, kApprovedKey);
  }
  static void remove_entry() {
    // Errors are ignored, so removing values that are absent is harmless, and SetUp can clear
    // leftovers from an interrupted run.
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kName);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kName);
  }
  bool approved_key_existed = false;
  // gtest builds a new fixture for each test, so every test gets a fresh entry object with the
  // same name as kName.
  std::unique_ptr<platform::LaunchAtLogin> entry = win32_backend::create_launch_at_login(
      "Vellorin Test Entry", std::filesystem::path(L"C:\\Program Files\\Vellorin\\Vellorin.exe"),
      {"--hidden"});
};

TEST_F(Win32LaunchAtLogin, OnWritesTheRunValueAndOffDeletesIt) {
  EXPECT_EQ(enabled(*entry), "off");
  ASSERT_TRUE(entry->enable());
  // The path is quoted because it contains a space, and the arguments follow it.
  EXPECT_EQ(run_value(), L"\"C:\\Program Files\\Vellorin\\Vellorin.exe\" --hidden");
  EXPECT_EQ(enabled(*entry), "on");
  // Without a StartupApproved\Run key none is made.
  if (!approved_key_existed) {
    EXPECT_FALSE(approved_value());
  }

  ASSERT_TRUE(entry->disable());
  EXPECT_FALSE(run_value());
  EXPECT_EQ(enabled(*entry), "off");
  EXPECT_TRUE(entry->disable()) << "switching off what is off is no error";
}

TEST_F(Win32LaunchAtLogin, TheStartUpListsSwitchCountsAndIsTurnedOnWithTheEntry) {
  ASSERT_TRUE(entry->enable());
  // The user switched it off in the system's start-up list.
  set_approved({3, 0, 0, 0, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x01});
  // The Run value is still present, yet the state reads off: is_enabled also takes the start-up
  // list's value into account.
  EXPECT_EQ(enabled(*entry), "off");

  ASSERT_TRUE(entry->enable());
  // Enabling rewrites the start-up list's value to this 12-byte form rather than deleting it.
  EXPECT_EQ(approved_value(), (std::vector<BYTE>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(enabled(*entry), "on");

  // Off deletes the Run value only.
  ASSERT_TRUE(entry->disable());
  EXPECT_FALSE(run_value());
  EXPECT_TRUE(approved_value());
}

TEST(Win32Paths, ExecutableAndRoamingApplicationData) {
  auto paths = win32_backend::create_paths();
  auto executable = paths->executable_path();
  ASSERT_TRUE(executable) << executable.error();
  EXPECT_TRUE(executable->is_absolute());
  EXPECT_EQ(executable->filename(), "vellorin_win32_tests.exe");
  EXPECT_TRUE(std::filesystem::is_regular_file(*executable));

  auto data = paths->app_data_dir("com.vellorin.app");
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->filename(), "com.vellorin.app");
  wchar_t* roaming = nullptr;
  // The shell allocates this string, and CoTaskMemFree releases it after the comparison.
  ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming), S_OK);
  EXPECT_EQ(data->parent_path(), std::filesystem::path(roaming));
  CoTaskMemFree(roaming);
  EXPECT_TRUE(std::filesystem::is_directory(data->parent_path()));
}

}  // namespace
