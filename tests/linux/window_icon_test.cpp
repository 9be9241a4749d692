// The default window icon on Linux: the PNG that the build embedded, decoded.

#include <gtest/gtest.h>

#include "backends/linux/facilities.h"

namespace {

TEST(LinuxWindowIcon, IsTheEmbeddedPngDecodedOrNothing) {
  image::RgbaImage square{2, 2, std::vector<std::uint8_t>(16, 0x80)};
  const auto png = image::encode_png(square);
  ASSERT_TRUE(png);
  const auto icon = linux_backend::load_default_window_icon(*png);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width, 2u);
  EXPECT_EQ(icon->rgba, square.rgba);

  const std::uint8_t damaged[] = {0x89, 'P', 'N', 'G', 0};
  EXPECT_FALSE(linux_backend::load_default_window_icon(damaged));
  EXPECT_FALSE(linux_backend::load_default_window_icon({}));
}

}  // namespace
