/*
 * Creates the window, then runs the builder's set-up hook only if creation succeeded. The first
 * failure comes back tagged Window or SetupHook, and nullopt means both steps passed.
 */
#include "host/window_steps.h"

namespace host {

std::optional<RunFailure> create_window_then_set_up(
    const std::function<std::expected<void, std::string>()>& create_window, const Builder& builder,
    App& app, const std::vector<std::string>& args) {
  if (auto window = create_window(); !window)
    return RunFailure{RunFailure::Kind::Window, window.error()};
  // A builder with no hook skips this step.
  if (auto hook = builder.setup_hook()) {
    if (auto done = hook(app, args); !done)
      return RunFailure{RunFailure::Kind::SetupHook, done.error()};
  }
  return std::nullopt;
}

}  // namespace host
