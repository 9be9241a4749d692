// A start of a program that asks to be the first instance of the identifier that is its first
// argument, with its whole command line. Exit code 0: it handed over to a running instance; 2: it
// is the first itself; 1: the facility failed.

#include <cstdio>
#include <string>
#include <vector>

#include "backends/win32/facilities.h"

int main() {
  const std::vector<std::string> args = win32_backend::command_line_utf8();
  if (args.size() < 2) return 1;
  auto instance = win32_backend::acquire_single_instance(
      args[1], "C:\\the\\working folder", args, [](std::function<void()>) {},
      [](host::HandoverMessage) {});
  if (!instance) {
    std::fprintf(stderr, "%s\n", instance.error().c_str());
    return 1;
  }
  return std::holds_alternative<win32_backend::SecondInstance>(*instance) ? 0 : 2;
}
