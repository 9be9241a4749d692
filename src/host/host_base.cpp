/*
 * Holds the steps that every system's host shares. make_facilities must run before the
 * launch-at-login, shortcut and paths accessors are used, because those dereference the pointers
 * it fills. The window handlers and page calls pass on to the builder's handlers, each one checked
 * for null first.
 */
#include "host/host_base.h"

#include <utility>

namespace host {

// app_ is built from *this, and it is declared after builder_, context_ and args_, so those three
// are set before it.
HostBase::HostBase(Builder builder, AppContext context, std::vector<std::string> args)
    : builder_(std::move(builder)),
      context_(std::move(context)),
      args_(std::move(args)),
      app_(*this) {}

std::expected<void, RunFailure> HostBase::make_facilities(std::unique_ptr<platform::Paths> paths) {
  paths_ = std::move(paths);
  auto facilities = host::make_facilities(builder_, app_, *this);
  if (!facilities) return std::unexpected(RunFailure{RunFailure::Kind::Build, facilities.error()});
  launch_at_login_ = std::move(facilities->launch_at_login);
  shortcuts_ = std::move(facilities->shortcuts);
  url_opener_ = facilities->url_opener;
  return {};
}

WindowHandlers HostBase::window_handlers() {
  return WindowHandlers{
      .on_event =
          [handler = builder_.window_event_handler()](platform::Window& window,
                                                      const platform::WindowEvent& event) {
            if (handler) handler(window, event);
          },
      .open_url = [this](std::string_view url) -> std::expected<void, std::string> {
        // Without the URL opener, the page gets the same "not found" text it would get for an
        // unknown operation.
        if (!url_opener_) return std::unexpected(not_found_text("host:opener.open_url"));
        return open_with_system(url);
      },
  };
}

void HostBase::route_page_call(InvokeRequest request, const InvokeOrigin& origin,
                               HostOperations* window) {
  request.app = &app_;
  host::route_page_call(std::move(request), origin, window, context_.permissions,
                        builder_.command_handler());
}

void HostBase::call_exit_hook(int code) {
  if (ExitHook end = builder_.exit_hook()) end(app_, code);
}

}  // namespace host
