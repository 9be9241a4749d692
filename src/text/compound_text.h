#pragma once
// Text in the X Window System's compound encoding (COMPOUND_TEXT), which an owner may answer a
// request for TEXT with: ISO 2022 with ASCII on the left half and Latin-1's upper half on the
// right to begin with, switched by escape sequences.

#include <optional>
#include <string>
#include <string_view>

namespace text {

// The text as UTF-8. Taken: ASCII and Latin-1 designated (again) to their halves, segments of
// UTF-8 (ESC % G ... ESC % @, or an extended segment named "UTF-8"), the direction marks
// (dropped), tab, line feed and the other control characters below U+0020. Any other character
// set, or bytes that the text's own state does not allow, give nothing: the caller never keeps
// escape bytes as if they were text.
std::optional<std::string> compound_text_to_utf8(std::string_view compound);

}  // namespace text
