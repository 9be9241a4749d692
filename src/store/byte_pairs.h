#pragma once
// Which bytes, and which pairs of adjacent bytes, a text holds, with the ASCII letters folded:
// a text can only hold a searched text whose every byte and every adjacent pair is among them.
// Kept for each big content, so that a search can pass over most contents that cannot match
// without reading them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace store {

class BytePairs {
 public:
  // The stored form: 256 bits for the bytes, then 65,536 bits for the pairs (first byte * 256
  // + second), each bit at (index / 8, 1 << index % 8).
  static constexpr std::size_t kStoredBytes = 32 + 8192;

  static BytePairs of_text(std::string_view text);
  // The stored form read back; nothing when it has the wrong size.
  static std::optional<BytePairs> from_stored(std::string_view stored);
  std::string_view stored() const;

  // False when a text with these bytes and pairs cannot hold `folded_needle` (already folded).
  bool may_hold(std::string_view folded_needle) const;

 private:
  BytePairs() = default;
  bool has(std::size_t bit) const { return (bits_[bit >> 3] >> (bit & 7)) & 1u; }
  void set(std::size_t bit) { bits_[bit >> 3] |= static_cast<std::uint8_t>(1u << (bit & 7)); }
  std::array<std::uint8_t, kStoredBytes> bits_{};
};

}  // namespace store
