#pragma once
#include <cstdint>

namespace store {

// FILETIME of 1970-01-01: 100-nanosecond intervals since 1601-01-01.
inline constexpr std::int64_t kFiletimeUnixEpoch = 116'444'736'000'000'000;

// Whole milliseconds since 1970 from a FILETIME count, truncated; 0 before 1970.
std::int64_t unix_millis_from_filetime(std::int64_t filetime);

// The current time in whole Unix milliseconds (the system's precise clock through the rule
// above).
std::int64_t now_unix_millis();

}  // namespace store
