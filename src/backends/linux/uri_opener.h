#pragma once
// Opening a link with the user's default handler for its scheme. Main thread only.

#include <expected>
#include <span>
#include <string>

namespace linux_backend {

// Starts the default handler of `uri`'s scheme with our environment less the variables named in
// `unset` (our own tuning of the toolkit and the page's engine is no business of the program
// that opens the link).
std::expected<void, std::string> open_with_default_handler(const std::string& uri,
                                                           std::span<const std::string> unset);

}  // namespace linux_backend
