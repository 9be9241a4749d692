#pragma once
// The host operations that the page in window "main" may call, when served from the program's own
// origin. Program commands need no entry. Every other host operation is refused.

#include <string_view>

namespace config {

inline constexpr std::string_view kPermittedWindow = "main";

inline constexpr std::string_view kGrantedHostOperations[] = {
    "host:event.listen",          "host:event.unlisten",         "host:opener.open_url",
    "host:window.start_dragging", "host:window.toggle_maximize",
};

// What the URL opener may open; "*" stands for any rest of the URL.
inline constexpr std::string_view kUrlOpenerScope[] = {"mailto:*", "tel:*", "http://*",
                                                       "https://*"};

}  // namespace config
