#pragma once
#include <cstdint>

namespace os {

// The system's precise wall-clock time as a FILETIME count: 100-nanosecond intervals since
// 1601-01-01 UTC. A clock set before 1601 gives a negative count.
std::int64_t precise_filetime_now();

}  // namespace os
