/*
 * Launches the default handler for a URI through GIO, with the named variables removed from the
 * launched program's environment, and returns GIO's error text on failure.
 */
#include "backends/linux/uri_opener.h"

#include <gio/gio.h>

#include "backends/linux/gobject.h"

namespace linux_backend {

std::expected<void, std::string> open_with_default_handler(const std::string& uri,
                                                           std::span<const std::string> unset) {
  GObjectPtr<GAppLaunchContext> launch(g_app_launch_context_new());
  if (!launch) return std::unexpected(std::string("cannot make a launch context"));
  for (const std::string& name : unset) g_app_launch_context_unsetenv(launch.get(), name.c_str());
  ErrorOut error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), launch.get(), error.out()))
    return std::unexpected(error.message());
  return {};
}

}  // namespace linux_backend
