#pragma once
// The colour under the page of window "main": what the window paints and what the web view shows
// where the page has not drawn (before its first frame, while it is resized).

#include <windows.h>

#include <optional>
#include <string_view>

namespace win32_backend {

// The page's background as its style gives it ("rgb(R, G, B)", or "rgba(R, G, B, A)" with an
// opaque A); nothing for any other form, or for a colour that lets something show through.
std::optional<COLORREF> parse_page_color(std::string_view css);

// The page's background before the page has told its own: the dark or the light one as the
// system's choice for programs stands (the page follows the same choice unless its settings say
// otherwise, and then it tells its colour before the window is first shown).
COLORREF page_background_before_the_page();

}  // namespace win32_backend
