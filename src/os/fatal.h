#pragma once
// The end of the process on a fault it cannot go on from: the message on standard error, then the
// process ends at once, without clean-up, and nothing is shown to the user.

#include <string_view>

namespace os {

// The exit status of such an end where the system has no signal to tell it by.
inline constexpr unsigned kFatalExitCode = 3;

[[noreturn]] void end_at_once(std::string_view message);

}  // namespace os
