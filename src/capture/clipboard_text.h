#pragma once
#include <string>

namespace capture {

// The clipboard's text as the watcher keeps it: cut at the first NUL (what follows an embedded
// NUL is lost), with every ill-formed UTF-8 sequence in the rest turned into U+FFFD.
std::string clipboard_text_from_raw(std::string raw);

}  // namespace capture
