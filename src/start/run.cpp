#include "start/run.h"

#include <cstdio>
#include <cstdlib>
#include <optional>

#ifdef _WIN32
#include "backends/win32/facilities.h"
#else
#include "backends/linux/facilities.h"
#endif
#include "commands/dispatch.h"
#include "host/app_context.h"
#include "host/builder.h"
#include "lib/app_setup.h"
#include "os/fatal.h"
#include "os/thread.h"
#include "shortcut/show_window_shortcut.h"
#include "window/window_control.h"

namespace {

#ifdef _WIN32
namespace backend = win32_backend;
#else
namespace backend = linux_backend;
#endif

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

// A fatal start-up failure: the message goes to standard error and the process ends at once,
// without any clean-up.
[[noreturn]] void fail(const std::string& message) { os::end_at_once(message); }

void build_context_thread_main(const host::EmbeddedAssets& assets,
                               std::optional<host::AppContext>& result) {
  result = host::call_build_app_context(assets);
}

}  // namespace

void run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);

  host::Builder builder;
  builder.facility(host::SingleInstanceFacility{.on_second_start = handle_second_instance})
      .facility(host::LaunchAtLoginFacility{.args = {"--hidden"}})
      .facility(host::GlobalShortcutFacility{.preset = {}, .on_shortcut = handle_global_shortcut})
      .facility(host::UrlOpenerFacility{});
  builder.setup(setup_app)
      .on_window_event(handle_window_event)
      .invoke_handler(commands::dispatch_command)
      .on_exit(end_program);
  builder.data_folder(resolve_data_dir);

  std::optional<host::AppContext> context;
  const host::EmbeddedAssets& assets = host::embedded_assets();
  auto started = os::run_on_thread_and_wait(kContextThreadStack,
                                            [&] { build_context_thread_main(assets, context); });
  if (!started) fail("unable to create thread with 8MiB stack: " + started.error());

  auto application =
      backend::build_application(std::move(builder), std::move(*context), std::move(args));
  if (!application) fail("error while running Vellorin: " + application.error().message);

  auto code = (*application)->run();
  if (!code) {
    switch (code.error().kind) {
      case host::RunFailure::Kind::Build:
        fail("error while running Vellorin: " + code.error().message);
      case host::RunFailure::Kind::Window:
        fail("Failed to setup app: " + code.error().message);
      case host::RunFailure::Kind::SetupHook:
        fail("Failed to setup app: error encountered during setup hook: " + code.error().message);
    }
  }
  // Reached only by a host without the exit hook. The watcher thread is never stopped and may
  // still be using the state that the application owns, so the process ends here without tearing
  // the application down.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(*code);
}
