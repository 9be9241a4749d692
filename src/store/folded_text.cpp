/*
 * Implements the history search's folded byte matching: folding ASCII letters in a text, checking
 * whether a text is one where a folded byte search gives LIKE's answer, and a finder that folds
 * its needle once at construction and then searches text the caller has already folded.
 */
#include "store/folded_text.h"

#include <cstdint>
#include <cstring>

#include "text/utf8.h"

namespace store {

void fold_ascii_into(std::string_view from, char* out) {
  // A plain loop without branches, which the compiler turns into vector instructions.
  const std::size_t n = from.size();
  const char* in = from.data();
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    // The byte minus 'A', taken as unsigned, is below 26 only for 'A' to 'Z', and the shifted bit
    // then adds 32: 'C' (67) gives 2, so it becomes 99 ('c'); '@' (64) wraps to 255, so it stays
    // as it is.
    out[i] = static_cast<char>(c + ((static_cast<unsigned char>(c - 'A') < 26) << 5));
  }
}

bool is_plain_text(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const std::size_t n = text.size();
  std::size_t pos = 0;
  while (pos < n) {
    // Eight ASCII bytes at a time, none of them NUL.
    if (n - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, 8);
      // The first term is nonzero when any byte has its high bit set (not ASCII); the second is
      // nonzero exactly when some byte is zero. Either case falls through to the byte-by-byte
      // checks.
      if (((word & kHighs) | ((word - kOnes) & ~word & kHighs)) == 0) {
        pos += 8;
        continue;
      }
    }
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte == 0) return false;
    if (byte < 0x80) {
      ++pos;
      continue;
    }
    const text::Decoded decoded = text::decode_utf8(text, pos);
    // Invalid UTF-8, U+FFFE and U+FFFF are refused because LIKE reads these differently from their
    // raw bytes.
    if (!decoded.valid || decoded.code == 0xFFFE || decoded.code == 0xFFFF) return false;
    pos += decoded.length;
  }
  return true;
}

FoldedFinder::FoldedFinder(std::string_view needle) : needle_(needle.size(), '\0') {
  fold_ascii_into(needle, needle_.data());
}

bool FoldedFinder::in_folded(std::string_view folded) const {
  // An empty needle is found in any text, including an empty one.
  if (needle_.empty()) return true;
  if (folded.size() < needle_.size()) return false;
  if (needle_.size() == 1) return std::memchr(folded.data(), needle_[0], folded.size()) != nullptr;
#if defined(__GLIBC__)
  return memmem(folded.data(), folded.size(), needle_.data(), needle_.size()) != nullptr;
#else
  return folded.find(needle_) != std::string_view::npos;
#endif
}

}  // namespace store
