#pragma once
// Base64 of bytes (the standard alphabet, padded with "="), as a page reads raw bytes from a text.

#include <cstdint>
#include <span>
#include <string>

namespace text {

std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace text
