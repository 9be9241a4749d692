/*
 * Checks that build_app_context sets the package identity, the main window's size and flags, and
 * the permissions' window label. It also checks that the content security policy gets the embedded
 * assets' script hash added to script-src. The assets passed in have no entries, no host script
 * and an empty icon.
 */
#include "host/app_context.h"

#include <gtest/gtest.h>

namespace {

// Fixed script hash and empty entries; only the icon bytes come from the caller.
host::EmbeddedAssets assets_with_icon(std::span<const std::uint8_t> icon) {
  return host::EmbeddedAssets{.entries = {},
                              .script_hash = "'sha256-q83vEjRWeJASNFZ4mrzeAQ=='",
                              .host_script = "",
                              .window_icon_png = icon};
}

TEST(AppContext, CarriesThePackageTheWindowAndThePolicyWithTheHostScriptHash) {
  const auto context = host::build_app_context(assets_with_icon({}));
  EXPECT_EQ(context.package.identifier, "com.vellorin.app");
  EXPECT_EQ(context.package.product_name, "Vellorin");
  EXPECT_EQ(context.package.version, "0.1.0");
  EXPECT_EQ(context.main_window.label, "main");
  EXPECT_EQ(context.main_window.url, "index.html");
  EXPECT_EQ(context.main_window.width, 820);
  EXPECT_EQ(context.main_window.min_height, 400);
  // The window starts hidden, without decorations, above other windows and off the taskbar.
  EXPECT_FALSE(context.main_window.visible);
  EXPECT_FALSE(context.main_window.decorations);
  EXPECT_TRUE(context.main_window.always_on_top);
  EXPECT_TRUE(context.main_window.skip_taskbar);
  // The hash appears in script-src exactly as given, after 'self', as the last directive.
  EXPECT_EQ(context.content_security_policy,
            "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; "
            "script-src 'self' 'sha256-q83vEjRWeJASNFZ4mrzeAQ=='");
  EXPECT_EQ(context.permissions.window_label, "main");
}

}  // namespace
