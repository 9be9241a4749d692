#include "os/fatal.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace os {

void end_at_once(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // Not the C runtime's abort: in a windowed program it puts up a message box and waits for a
  // click first. Terminating the process shows nothing and writes no error report; the status is
  // the one that abort would have left.
  TerminateProcess(GetCurrentProcess(), kFatalExitCode);
  // TerminateProcess on the own process does not return; should it ever, end without clean-up.
  std::_Exit(static_cast<int>(kFatalExitCode));
}

}  // namespace os

// The program is linked with every call of abort, its own and those in the C++ runtime (an
// uncaught exception, a failed check of the standard library), sent here instead: the C++
// runtime has written its message already.
extern "C" [[noreturn]] void __wrap_abort() {
  os::end_at_once("vellorin: ended at once on a fault");
}
