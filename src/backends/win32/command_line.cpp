/*
 * Converts the process's command line and current working folder from the system's UTF-16 forms to
 * UTF-8. Each returns an empty result when its system call fails.
 */
#include <windows.h>
#include <shellapi.h>

#include "backends/win32/facilities.h"
#include "os/win32/system_error.h"

namespace win32_backend {

std::vector<std::string> command_line_utf8() {
  int count = 0;
  wchar_t** wide_args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide_args == nullptr) return {};
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(os::win32::utf8(wide_args[i]));
  LocalFree(wide_args);
  return args;
}

std::string working_folder_utf8() {
  const DWORD needed = GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring folder(needed, L'\0');
  const DWORD length = GetCurrentDirectoryW(needed, folder.data());
  // A length of needed or more means the folder changed between the two calls, which gives an
  // empty result. Otherwise, e.g. needed 10 and length 9, the terminator is dropped.
  folder.resize(length < needed ? length : 0);
  return os::win32::utf8(folder);
}

}  // namespace win32_backend
