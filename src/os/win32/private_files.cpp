// Files and folders for their user alone: a protected access list that grants the current user
// everything and nobody else anything (folders pass it on to what is made inside them).

#include "os/private_files.h"

#include <windows.h>
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

namespace os {
namespace {

// Reads the thread's last Win32 error, so it must run before any other call can overwrite it.
std::unexpected<std::error_code> last_error() {
  return std::unexpected(std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

// The access list, owned for the span of one call.
class PrivateAcl {
 public:
  static std::expected<PrivateAcl, std::error_code> for_current_user() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return last_error();
    DWORD size = 0;
    // This size query has no buffer: it reports failure but fills `size`, so only `size` is used;
    // a zero size counts as failure below.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    PrivateAcl acl;
    acl.user_.resize(size);
    const bool got =
        size != 0 && GetTokenInformation(token, TokenUser, acl.user_.data(), size, &size);
    // Taken before CloseHandle, which could replace the last error.
    const DWORD error = GetLastError();
    CloseHandle(token);
    if (!got)
      return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));

    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = GENERIC_ALL;
    access.grfAccessMode = SET_ACCESS;
    // Folders made with this list pass the entry on to the files and folders later created inside
    // them.
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_USER;
    // The trustee points into user_, the token's user record, which SetEntriesInAclW reads while
    // building the list.
    access.Trustee.ptstrName =
        static_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(acl.user_.data())->User.Sid);
    PACL list = nullptr;
    // SetEntriesInAclW returns its error directly instead of through GetLastError; the list it
    // allocates is freed with LocalFree in the destructor.
    if (const DWORD made = SetEntriesInAclW(1, &access, nullptr, &list); made != ERROR_SUCCESS)
      return std::unexpected(std::error_code(static_cast<int>(made), std::system_category()));
    acl.list_ = list;
    return acl;
  }
  // The source's list is nulled so only one object frees it; assignment is deleted.
  PrivateAcl(PrivateAcl&& other) noexcept
      : user_(std::move(other.user_)), list_(std::exchange(other.list_, nullptr)) {}
  PrivateAcl& operator=(PrivateAcl&&) = delete;
  ~PrivateAcl() {
    if (list_ != nullptr) LocalFree(list_);
  }

  PACL list() const { return list_; }

  // A descriptor with the list, protected from what the parent folder passes on.
  std::expected<SECURITY_DESCRIPTOR, std::error_code> descriptor() const {
    // The descriptor holds a pointer to list_, so it stays usable only while this PrivateAcl
    // lives; each caller keeps both in the same scope.
    SECURITY_DESCRIPTOR descriptor{};
    // SE_DACL_PROTECTED keeps the parent folder's inheritable entries out, so the user's entry is
    // the only one.
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor, TRUE, list_, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
      return last_error();
    return descriptor;
  }

 private:
  PrivateAcl() = default;
  std::vector<BYTE> user_;
  PACL list_ = nullptr;
};

// Sets the private list on something that already exists, by its name; the protected flag drops
// what it had inherited. The name is copied because the call takes a mutable pointer.
std::expected<void, std::error_code> apply(const std::filesystem::path& path) {
  auto acl = PrivateAcl::for_current_user();
  if (!acl) return std::unexpected(acl.error());
  std::wstring name = path.native();
  const DWORD done = SetNamedSecurityInfoW(
      name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, acl->list(), nullptr);
  if (done != ERROR_SUCCESS)
    return std::unexpected(std::error_code(static_cast<int>(done), std::system_category()));
  return {};
}

}  // namespace

// A folder already there keeps whatever access it has; only a folder made here gets the private
// list at creation.
std::expected<void, std::error_code> create_private_dir(const std::filesystem::path& dir) {
  std::error_code error;
  if (std::filesystem::exists(dir, error)) {
    if (std::filesystem::is_directory(dir, error)) return {};
    return std::unexpected(std::make_error_code(std::errc::not_a_directory));
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    // Missing parents are made with the default access; only `dir` itself is private.
    std::filesystem::create_directories(dir.parent_path(), error);
    if (error) return std::unexpected(error);
  }
  auto acl = PrivateAcl::for_current_user();
  if (!acl) return std::unexpected(acl.error());
  auto descriptor = acl->descriptor();
  if (!descriptor) return std::unexpected(descriptor.error());
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &*descriptor, FALSE};
  if (!CreateDirectoryW(dir.c_str(), &attributes)) {
    if (GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
    // When another creator made it first, the existence check runs again: success for a folder,
    // not_a_directory otherwise.
    return create_private_dir(dir);  // made meanwhile: it must be a folder
  }
  return {};
}

std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path) {
  auto acl = PrivateAcl::for_current_user();
  if (!acl) return std::unexpected(acl.error());
  auto descriptor = acl->descriptor();
  if (!descriptor) return std::unexpected(descriptor.error());
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &*descriptor, FALSE};
  // OPEN_ALWAYS opens or creates; the attributes take effect only when the file is created, and a
  // reparse point is opened itself.
  HANDLE file = CreateFileW(
      path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      &attributes, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return last_error();
  // After an OPEN_ALWAYS success, ERROR_ALREADY_EXISTS is what tells an existing file from a new
  // one.
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool described = GetFileInformationByHandle(file, &info) != 0;
  // Taken before CloseHandle can replace it.
  const DWORD error = GetLastError();
  CloseHandle(file);
  if (!described)
    return std::unexpected(std::error_code(static_cast<int>(error), std::system_category()));
  // A link is opened itself, never what it names, and left as it is.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return std::unexpected(std::make_error_code(std::errc::too_many_symbolic_link_levels));
  // A new file has the list from its creation; one that was there gets it now.
  if (existed) return apply(path);
  return {};
}

// Hands over the new handle in steps: handle to C runtime descriptor, then descriptor to FILE
// stream, each step undone if the next fails.
std::expected<File, std::error_code> create_new_private_file(const std::filesystem::path& path) {
  auto acl = PrivateAcl::for_current_user();
  if (!acl) return std::unexpected(acl.error());
  auto descriptor = acl->descriptor();
  if (!descriptor) return std::unexpected(descriptor.error());
  SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), &*descriptor, FALSE};
  // CREATE_NEW fails on anything at the name, a link included, which it never follows.
  HANDLE handle =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, &attributes,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  // From here the descriptor owns the handle.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY | _O_WRONLY);
  if (fd < 0) {
    const std::error_code error(errno, std::generic_category());
    CloseHandle(handle);
    // The empty file just made is removed so nothing is left at the name after a failure.
    DeleteFileW(path.c_str());
    return std::unexpected(error);
  }
  File file(_fdopen(fd, "wb"));
  if (!file) {
    const std::error_code error(errno, std::generic_category());
    _close(fd);  // closes the handle too
    DeleteFileW(path.c_str());
    return std::unexpected(error);
  }
  return file;
}

std::expected<void, std::error_code> make_private(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::symlink_status(path, error);
  if (!std::filesystem::exists(status)) {
    // symlink_status sets an error for a missing path; only that error means nothing is there, and
    // any other is returned.
    if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(error);
    return {};  // nothing there
  }
  // A link (or junction) is not followed: the list would be set on whatever it names.
  if (std::filesystem::is_symlink(status) || std::filesystem::is_other(status)) return {};
  // Files and folders alike get the list; a folder's entry also passes on to what is made inside
  // it later.
  return apply(path);
}

}  // namespace os
