#pragma once
// The history search's matching: a text matches when it holds the searched text, with the ASCII
// letters A to Z taken as their lower-case forms and every other character only as itself. On
// "plain" texts this is a search for bytes with those 26 letters folded, which gives exactly what
// SQLite's LIKE '%…%' gives; on other texts (bytes that are not well-formed UTF-8, a NUL, which
// ends a text for LIKE, or U+FFFE or U+FFFF, which LIKE reads as U+FFFD) only LIKE itself says.

#include <cstddef>
#include <string>
#include <string_view>

namespace store {

inline constexpr char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Writes `from` with the ASCII letters folded to `out` (which has room for from.size() bytes).
void fold_ascii_into(std::string_view from, char* out);

// True when a folded byte search over `text` answers as LIKE does: well-formed UTF-8, no NUL,
// neither U+FFFE nor U+FFFF.
bool is_plain_text(std::string_view text);

// The searched text, folded, and the search for it in folded text.
class FoldedFinder {
 public:
  explicit FoldedFinder(std::string_view needle);

  const std::string& needle() const { return needle_; }
  // True when `folded` (already folded) holds the needle.
  bool in_folded(std::string_view folded) const;

 private:
  std::string needle_;
};

}  // namespace store
