#pragma once
// Package information, fixed at build time.

#include <string_view>

namespace config {

inline constexpr std::string_view kProductName = "Vellorin";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.vellorin.app";
inline constexpr std::string_view kDescription = "Vellorin \u2014 clipboard history & snippets";
inline constexpr std::string_view kPackageName = "vellorin";
inline constexpr std::string_view kAuthors = "The Vellorin authors";

// Packaging inputs, in the order the installers take them; the running program reads none.
inline constexpr std::string_view kBundleIcons[] = {
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
    "icons/icon.icns", "icons/icon.ico",
};

}  // namespace config
