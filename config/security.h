#pragma once
// The security policy of every HTML document served from the embedded page. The host adds the
// hash of its own page script to the script sources.

#include <string_view>

namespace config {

inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; font-src "
    "'self' data:";
static_assert(kContentSecurityPolicy.size() == 103);

}  // namespace config
