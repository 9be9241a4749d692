#pragma once
// The packaged configuration: built once at start-up and owned by the host for the whole run.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/window_record.h"
#include "host/assets.h"
#include "host/permission_set.h"
#include "image/image.h"

namespace host {

struct PackageInfo {
  std::string_view product_name;
  std::string_view version;
  std::string_view identifier;
  std::string_view description;
  std::string_view package_name;
  std::string_view authors;
};

struct AppContext {
  PackageInfo package;
  config::WindowRecord main_window;
  // The policy of every HTML document, the host script's hash already among its script sources.
  std::string content_security_policy;
  std::string script_hash;
  EmbeddedAssets assets;
  PermissionSet permissions;
  std::span<const std::string_view> bundle_icons;
  // The default window icon, read from the executable's own embedded icon by the executable's
  // start (each system keeps it its own way); none when it cannot be read.
  std::optional<image::RgbaImage> default_window_icon;
};

AppContext build_app_context(const EmbeddedAssets& assets);

// What the start-up thread runs: the same call, under the name the start-up code uses.
AppContext call_build_app_context(const EmbeddedAssets& assets);

}  // namespace host
