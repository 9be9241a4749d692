// The page's background as the page tells it: only an opaque colour in the form its style gives.

#include "backends/win32/page_background.h"

#include <gtest/gtest.h>

namespace {

TEST(Win32PageBackground, OnlyAnOpaqueColourOfThePageIsTaken) {
  struct Case {
    const char* css;
    std::optional<COLORREF> color;
  };
  const Case cases[] = {
      {"rgb(17, 17, 20)", RGB(17, 17, 20)},
      {"rgb(247,247,250)", RGB(247, 247, 250)},
      {"rgba(1, 2, 3, 1)", RGB(1, 2, 3)},
      {"rgba(0, 0, 0, 0)", std::nullopt},  // the page's body without a background of its own
      {"rgba(1, 2, 3, 0.5)", std::nullopt},
      {"rgb(256, 0, 0)", std::nullopt},
      {"rgb(1.5, 0, 0)", std::nullopt},
      {"rgb(1, 2)", std::nullopt},
      {"rgb(1, 2, 3, 4)", std::nullopt},
      {"rgb(1, , 3)", std::nullopt},
      {"oklch(0.2 0.01 280)", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(win32_backend::parse_page_color(c.css), c.color) << c.css;
}

}  // namespace
