/*
 * Test helpers that start another program of the build and collect its exit code. start_program
 * builds a quoted command line, can send the child's standard output and error to a file, and
 * returns the raw process information. wait_for_exit takes ownership of that information: it waits
 * up to a limit, ends the child if it is still running, and closes both handles. The two are meant
 * to be called in that order, once each per started process.
 */
#include "processes.h"

#include "backends/win32/facilities.h"
#include "os/win32/handles.h"

namespace win32_test {

std::wstring build_folder() {
  auto path = win32_backend::module_path();
  return path ? path->parent_path().native() : std::wstring();
}

std::optional<PROCESS_INFORMATION> start_program(const std::wstring& program,
                                                 const std::vector<std::wstring>& args,
                                                 const std::wstring& output) {
  // Every part is wrapped in double quotes. For example, program C:\a b\x.exe with args {--hidden}
  // gives "C:\a b\x.exe" "--hidden", so spaces in paths stay within one argument.
  std::wstring command = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  os::win32::UniqueHandle file;
  if (!output.empty()) {
    // The handle is inheritable so that the child gets its own copy as standard output.
    // CREATE_ALWAYS empties any earlier file of that name.
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE opened = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::nullopt;
    file.reset(opened);
    startup.dwFlags = STARTF_USESTDHANDLES;
    // STARTF_USESTDHANDLES makes the child use all three handles, so standard input is passed on
    // from this process rather than left unset.
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = file.get();
    startup.hStdError = file.get();
  }
  PROCESS_INFORMATION process{};
  // Handles are inherited only when an output file was opened. CreateProcessW may write into the
  // command buffer, which is why the non-const data() is passed. The local file handle closes on
  // return, and the child keeps its inherited copy.
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, file ? TRUE : FALSE, 0,
                      nullptr, nullptr, &startup, &process))
    return std::nullopt;
  return process;
}

// A limit of 0 ends a running child at once. The result is then empty even if the child had
// already exited. Both handles are closed on every path, so the structure must not be used again
// afterwards.
std::optional<DWORD> wait_for_exit(PROCESS_INFORMATION& process, DWORD limit_ms) {
  std::optional<DWORD> code;
  if (WaitForSingleObject(process.hProcess, limit_ms) == WAIT_OBJECT_0) {
    DWORD exit_code = 0;
    if (GetExitCodeProcess(process.hProcess, &exit_code)) code = exit_code;
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, 5000);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

}  // namespace win32_test
