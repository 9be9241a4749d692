#pragma once
// What every platform host does for window "main": hand it its handlers, create it and then run
// the set-up hook once the loop runs, and route the page's calls from it.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/builder.h"
#include "host/invoke_router.h"
#include "platform/window.h"

namespace host {

// What window "main" calls on its host: where its events go, and the opening of a URL (the host
// operation "open_url").
struct WindowHandlers {
  std::function<void(platform::Window&, const platform::WindowEvent&)> on_event;
  std::function<std::expected<void, std::string>(std::string_view url)> open_url;
};

// Creates the window through `create_window`, then calls the builder's set-up hook; the first
// failure, of the kind that the start-up code reports it by.
std::optional<RunFailure> create_window_then_set_up(
    const std::function<std::expected<void, std::string>()>& create_window, const Builder& builder,
    App& app, const std::vector<std::string>& args);

// One call of the page shown in `window`, from the origin its web view saw, checked against
// `permissions`; the window runs the host operations (nullptr when there is none: the command is
// then not found).
template <class HostWindow>
void route_page_call(InvokeRequest request, const InvokeOrigin& origin, HostWindow* window,
                     const PermissionSet& permissions, CommandHandler commands) {
  if (window == nullptr) {
    request.resolver.resolve(ErrorReply{not_found_text(request.command)});
    return;
  }
  route_invoke(std::move(request), origin, permissions, commands, *window);
}

}  // namespace host
