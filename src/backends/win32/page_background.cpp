/*
 * Turns the page's CSS background colour into a COLORREF, and picks a fallback from the system's
 * app theme before the page has given one. parse_page_color accepts only rgb() with three whole
 * channels from 0 to 255, or rgba() whose alpha is exactly 1. It splits the arguments with
 * arguments_of and checks each channel with channel.
 */
#include "backends/win32/page_background.h"

#include <charconv>
#include <string>
#include <vector>

namespace win32_backend {
namespace {

// The page's --bg in its light and its dark theme (ui/src/styles.css).
constexpr COLORREF kLightPageBackground = RGB(0xf7, 0xf7, 0xfa);
constexpr COLORREF kDarkPageBackground = RGB(0x11, 0x11, 0x14);

// The numbers between the parentheses of "name(a, b, c)", or nothing when the text is not that.
std::optional<std::vector<double>> arguments_of(std::string_view css, std::string_view name) {
  // The name must be followed directly by '(' and the text must end in ')'. So "rgba(...)" fails
  // as "rgb", whose next character would be 'a', and is tried again as "rgba".
  if (!css.starts_with(name) || css.size() < name.size() + 2 || css[name.size()] != '(' ||
      css.back() != ')')
    return std::nullopt;
  std::string_view rest = css.substr(name.size() + 1, css.size() - name.size() - 2);
  std::vector<double> numbers;
  // For "rgb(1, 2, 3)" rest is "1, 2, 3" and the loop yields 1, 2, 3. "rgb()" yields an empty
  // list. An empty part, as in "rgb(1,,3)" or a trailing comma, rejects the whole text.
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    std::string_view part = rest.substr(0, comma);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // Only spaces are trimmed, and the whole part must be a number, so "50%" or "1px" is rejected.
    if (part.empty() || error != std::errc() || end != part.data() + part.size())
      return std::nullopt;
    numbers.push_back(value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return numbers;
}

std::optional<BYTE> channel(double value) {
  // Rejects fractions such as 127.5 and values outside 0..255; the range test comes first, so the
  // int cast only sees values in range.
  if (value < 0 || value > 255 || value != static_cast<double>(static_cast<int>(value)))
    return std::nullopt;
  return static_cast<BYTE>(value);
}

}  // namespace

std::optional<COLORREF> parse_page_color(std::string_view css) {
  auto numbers = arguments_of(css, "rgb");
  if (!numbers) {
    numbers = arguments_of(css, "rgba");
    // Alpha must equal 1 exactly ("1" and "1.0" both parse to it), so any translucent colour gives
    // nothing. The alpha is dropped before the common three-channel check.
    if (!numbers || numbers->size() != 4 || (*numbers)[3] != 1) return std::nullopt;
    numbers->pop_back();
  }
  if (numbers->size() != 3) return std::nullopt;
  const auto r = channel((*numbers)[0]), g = channel((*numbers)[1]), b = channel((*numbers)[2]);
  if (!r || !g || !b) return std::nullopt;
  return RGB(*r, *g, *b);
}

COLORREF page_background_before_the_page() {
  DWORD light = 1;
  DWORD size = sizeof light;
  // Absent (an older system, or a setting never made): light, the system's own default.
  if (RegGetValueW(HKEY_CURRENT_USER,
                   L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size) != ERROR_SUCCESS)
    light = 1;
  return light != 0 ? kLightPageBackground : kDarkPageBackground;
}

}  // namespace win32_backend
