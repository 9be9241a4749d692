#include "os/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace os {

void end_at_once(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  // The signal tells a watching shell or service manager that the process failed; a core file
  // only where the user asked for them.
  std::abort();
}

}  // namespace os
