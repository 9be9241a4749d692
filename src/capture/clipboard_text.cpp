#include "capture/clipboard_text.h"

#include "text/utf8.h"

namespace capture {

std::optional<std::string> clipboard_text_from_raw(std::string raw) {
  if (const auto nul = raw.find('\0'); nul != std::string::npos) raw.resize(nul);
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  return raw;
}

}  // namespace capture
