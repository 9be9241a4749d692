#include "processes.h"

#include "backends/win32/facilities.h"

namespace win32_test {

std::wstring build_folder() {
  auto path = win32::module_path();
  return path ? path->parent_path().native() : std::wstring();
}

std::optional<PROCESS_INFORMATION> start_program(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring command = L"\"" + program + L"\"";
  for (const std::wstring& arg : args) command += L" \"" + arg + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return std::nullopt;
  return process;
}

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
