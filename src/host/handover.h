#pragma once
// The hand-over message of a second start: the working folder, then for each argument (the
// program path first) one NUL byte and the argument; no terminating NUL.

#include <string>
#include <string_view>
#include <vector>

namespace host {

inline constexpr unsigned long kHandoverCopyDataId = 0x607;

std::string encode_handover(std::string_view working_dir, const std::vector<std::string>& args);

struct HandoverMessage {
  std::string working_dir;
  std::vector<std::string> args;
};
// Splits at NUL bytes; invalid UTF-8 becomes U+FFFD.
HandoverMessage decode_handover(std::string_view data);

}  // namespace host
