#pragma once
#include <optional>
#include <string>

namespace capture {

// The clipboard's text as the watcher keeps it: cut at the first NUL (what follows an embedded
// NUL is lost); nothing when the rest is not valid UTF-8.
std::optional<std::string> clipboard_text_from_raw(std::string raw);

}  // namespace capture
