#include "store/byte_pairs.h"

#include <cstring>
#include <vector>

#include "store/folded_text.h"

namespace store {
namespace {

constexpr std::size_t kPairsStart = 256;  // in bits, after the single bytes

}  // namespace

BytePairs BytePairs::of_text(std::string_view text) {
  // The text is folded a piece at a time; each pair then marks a flag byte (first byte + 256 *
  // second), and the flags are packed into bits at the end, the single bytes read off the pairs:
  // setting bits in place would make each byte of a text with few distinct pairs wait for the
  // write of the one before.
  constexpr std::size_t kPiece = 64 * 1024;
  std::vector<std::uint8_t> seen(65536, 0);
  std::vector<unsigned char> folded(kPiece + 1);
  std::size_t carried = 0;  // the last byte of the piece before, which pairs with the first
  for (std::size_t offset = 0; offset < text.size(); offset += kPiece) {
    const std::string_view piece = text.substr(offset, kPiece);
    fold_ascii_into(piece, reinterpret_cast<char*>(folded.data() + carried));
    const std::size_t end = carried + piece.size();
    std::uint8_t* flags = seen.data();
    for (std::size_t i = 0; i + 1 < end; ++i) {
      flags[std::size_t{folded[i]} | std::size_t{folded[i + 1]} << 8] = 1;
    }
    folded[0] = folded[end - 1];
    carried = 1;
  }
  BytePairs pairs;
  if (text.size() == 1) pairs.set(static_cast<unsigned char>(fold_ascii(text[0])));
  for (std::size_t first = 0; first < 256; ++first) {
    for (std::size_t second = 0; second < 256; ++second) {
      if (!seen[first | second << 8]) continue;
      pairs.set(first);
      pairs.set(second);
      pairs.set(kPairsStart + (first << 8 | second));
    }
  }
  return pairs;
}

std::optional<BytePairs> BytePairs::from_stored(std::string_view stored) {
  if (stored.size() != kStoredBytes) return std::nullopt;
  BytePairs pairs;
  std::memcpy(pairs.bits_.data(), stored.data(), kStoredBytes);
  return pairs;
}

std::string_view BytePairs::stored() const {
  return {reinterpret_cast<const char*>(bits_.data()), bits_.size()};
}

bool BytePairs::may_hold(std::string_view folded_needle) const {
  for (std::size_t i = 0; i < folded_needle.size(); ++i) {
    const std::size_t current = static_cast<unsigned char>(folded_needle[i]);
    if (!has(current)) return false;
    if (i > 0) {
      const std::size_t previous = static_cast<unsigned char>(folded_needle[i - 1]);
      if (!has(kPairsStart + (previous << 8 | current))) return false;
    }
  }
  return true;
}

}  // namespace store
