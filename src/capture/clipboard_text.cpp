/*
 * Cuts raw clipboard bytes at the first NUL and returns valid UTF-8 unchanged, otherwise a lossy
 * repair.
 */
#include "capture/clipboard_text.h"

#include "text/utf8.h"

namespace capture {

std::string clipboard_text_from_raw(std::string raw) {
  if (const auto nul = raw.find('\0'); nul != std::string::npos) raw.resize(nul);
  if (text::is_valid_utf8(raw)) return raw;
  return text::utf8_lossy(raw);
}

}  // namespace capture
