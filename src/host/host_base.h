#pragma once
// What the application host of every system does alike: it keeps the builder, the packaged
// context and the command line, makes the registered facilities by the system's own means and
// serves them, hands window "main" its handlers, routes the page's calls from it and ends a run
// through the exit hook.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/app.h"
#include "host/backend.h"
#include "host/builder.h"
#include "host/facility_walk.h"
#include "host/invoke_router.h"
#include "host/window_steps.h"

namespace host {

class HostBase : public Backend, public Application, protected FacilityMaker {
 public:
  HostBase(const HostBase&) = delete;
  HostBase& operator=(const HostBase&) = delete;

  // Backend
  platform::LaunchAtLogin& launch_at_login() override { return *launch_at_login_; }
  platform::GlobalShortcuts& global_shortcuts() override { return *shortcuts_; }
  platform::Paths& paths() override { return *paths_; }
  std::optional<image::RgbaImage> default_window_icon() override {
    return context_.default_window_icon;
  }

 protected:
  HostBase(Builder builder, AppContext context, std::vector<std::string> args);
  ~HostBase() = default;

  // Takes the system's paths, then makes the builder's facilities in their order by this host's
  // means (its FacilityMaker side); the first failure as a build failure.
  std::expected<void, RunFailure> make_facilities(std::unique_ptr<platform::Paths> paths);

  // Window "main"'s handlers: the builder's window-event handler, and the opening of a URL, which
  // is an unknown host operation unless the URL opener was registered.
  WindowHandlers window_handlers();

  // One call of the page in `window` (nullptr when there is none), for this host's application.
  void route_page_call(InvokeRequest request, const InvokeOrigin& origin, HostOperations* window);

  // Calls the builder's exit hook, when it has one, which ends the process with `code`.
  void call_exit_hook(int code);

  // Opens `url` with the system's default handler.
  virtual std::expected<void, std::string> open_with_system(std::string_view url) = 0;

  Builder builder_;
  AppContext context_;
  std::vector<std::string> args_;
  App app_;
  std::unique_ptr<platform::Paths> paths_;

 private:
  std::unique_ptr<platform::LaunchAtLogin> launch_at_login_;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts_;
  bool url_opener_ = false;
};

// A host of type `Host` (made from the three and then built, as `build()` does) as the
// application; the build's failure when it fails.
template <class Host>
std::expected<std::unique_ptr<Application>, RunFailure> build_host(Builder builder,
                                                                   AppContext context,
                                                                   std::vector<std::string> args) {
  auto host = std::make_unique<Host>(std::move(builder), std::move(context), std::move(args));
  if (auto built = host->build(); !built) return std::unexpected(built.error());
  return host;
}

}  // namespace host
