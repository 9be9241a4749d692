#pragma once
// Starting a program of the build and waiting for its exit code.

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace win32_test {

// The folder of this test executable, where the build puts its other programs.
std::wstring build_folder();

// Starts `program` (a path) with `args`, each quoted; nothing when it cannot be started. With an
// `output` file, the program's standard output and error go there.
std::optional<PROCESS_INFORMATION> start_program(const std::wstring& program,
                                                 const std::vector<std::wstring>& args,
                                                 const std::wstring& output = {});

// The exit code, or nothing when it has not ended within `limit_ms` (it is then ended).
std::optional<DWORD> wait_for_exit(PROCESS_INFORMATION& process, DWORD limit_ms);

}  // namespace win32_test
