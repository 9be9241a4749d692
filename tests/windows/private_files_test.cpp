// The data folder's files for the user alone: a protected access list with the user only.

#include "os/private_files.h"

#include <windows.h>
#include <aclapi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "wine.h"

namespace {

// Whether `path` has a protected list whose only entry grants the current user everything.
std::string access_of(const std::filesystem::path& path) {
  // Builds "protected" or "inherited" from the descriptor's control flags, then adds one word per
  // entry: " user" for an access-allowed entry of the current user's SID, and " other" for any
  // other entry. For example, a protected list holding one entry for the user gives "protected
  // user".
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  std::wstring name = path.native();
  if (GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
    return "unreadable";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(descriptor, &control, &revision);

  // The current user's SID is read from the process token into a 256-byte buffer.
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  std::vector<BYTE> user(256);
  DWORD size = static_cast<DWORD>(user.size());
  GetTokenInformation(token, TokenUser, user.data(), size, &size);
  CloseHandle(token);
  PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

  std::string result = (control & SE_DACL_PROTECTED) ? "protected" : "inherited";
  // A null list, meaning no access list at all, yields the prefix alone.
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(list, i, &ace);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    const bool mine =
        allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&allowed->SidStart, me);
    result += mine ? " user" : " other";
  }
  // The list points into the descriptor, so it is used up before the descriptor is freed here.
  LocalFree(descriptor);
  return result;
}

TEST(Win32PrivateFiles, FoldersAndFilesAreTheUsersAlone) {
  // A random suffix keeps runs from sharing, or tripping over, one folder.
  const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("vellorin-private-" + std::to_string(std::random_device{}()));
  const std::filesystem::path dir = base / "Vellorin Data";
  ASSERT_TRUE(os::create_private_dir(dir));
  // Under Wine, whose detection this helper provides, an unprotected result means the list was not
  // kept. The test cleans up and skips instead of failing.
  if (win32_test::under_wine() && access_of(dir) != "protected user") {
    // Wine keeps a file's access list only where the Unix file system holds extended attributes.
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
    GTEST_SKIP() << "this Wine does not keep access lists on " << base.string();
  }
  EXPECT_EQ(access_of(dir), "protected user");
  EXPECT_TRUE(os::create_private_dir(dir)) << "an existing folder is fine";

  const std::filesystem::path fresh = dir / "vellorin.db";
  ASSERT_TRUE(os::create_private_file(fresh));
  EXPECT_EQ(access_of(fresh), "protected user");

  // What an earlier run left outside: tightened.
  const std::filesystem::path old = base / "left.png";
  { std::ofstream(old) << "x"; }
  // A file made with ofstream takes its list from the folder it is in, so it is not yet the user's
  // alone.
  EXPECT_NE(access_of(old), "protected user");
  ASSERT_TRUE(os::make_private(old));
  EXPECT_EQ(access_of(old), "protected user");
  // A missing path counts as success.
  EXPECT_TRUE(os::make_private(base / "missing"));

  auto file_in_the_way = os::create_private_dir(old);
  ASSERT_FALSE(file_in_the_way);
  // A plain file at the folder's path is an error, reported as not_a_directory.
  EXPECT_EQ(file_in_the_way.error(), std::make_error_code(std::errc::not_a_directory));

  std::error_code ignored;
  std::filesystem::remove_all(base, ignored);
}

}  // namespace
