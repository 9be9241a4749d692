/*
 * Packs a second start's working folder and its arguments into one buffer with NUL between the
 * parts, and splits such a buffer back.
 */
#include "host/handover.h"

#include "text/utf8.h"

namespace host {

std::string encode_handover(std::string_view working_dir, const std::vector<std::string>& args) {
  std::string data(working_dir);
  for (const auto& arg : args) {
    data.push_back('\0');
    data.append(arg);
  }
  return data;
}

HandoverMessage decode_handover(std::string_view data) {
  HandoverMessage message;
  std::size_t start = 0;
  bool first = true;
  // For example, "/home\0a\0b" gives the folder "/home" and the arguments "a" and "b", and an
  // empty buffer gives an empty folder and no arguments.
  for (;;) {
    const std::size_t end = data.find('\0', start);
    const std::size_t length = end == std::string_view::npos ? data.npos : end - start;
    std::string piece = text::utf8_lossy(data.substr(start, length));
    if (first) {
      message.working_dir = std::move(piece);
      first = false;
    } else {
      message.args.push_back(std::move(piece));
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return message;
}

}  // namespace host
