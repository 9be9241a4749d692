/*
 * Builds the AppContext from the compile-time package configuration and the embedded assets. The
 * script hash goes into the content security policy's script sources and is also kept on its own.
 */
#include "host/app_context.h"

#include "config/package.h"
#include "config/security.h"

namespace host {

AppContext build_app_context(const EmbeddedAssets& assets) {
  // default_window_icon starts empty; the executable's start fills it in when it can read its own
  // icon.
  return AppContext{
      .package =
          {
              .product_name = config::kProductName,
              .version = config::kVersion,
              .identifier = config::kIdentifier,
              .description = config::kDescription,
              .package_name = config::kPackageName,
              .authors = config::kAuthors,
          },
      .main_window = config::kMainWindow,
      .content_security_policy =
          policy_with_script_hash(config::kContentSecurityPolicy, assets.script_hash),
      .script_hash = std::string(assets.script_hash),
      .assets = assets,
      .permissions = page_permission_set(),
      .bundle_icons = config::kBundleIcons,
      .default_window_icon = std::nullopt,
  };
}

AppContext call_build_app_context(const EmbeddedAssets& assets) {
  return build_app_context(assets);
}

}  // namespace host
