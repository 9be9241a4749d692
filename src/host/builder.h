#pragma once
// Start-up registrations, kept in the order they were made; the platform host sets the
// facilities up in that order while it builds the application.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "host/app_context.h"
#include "host/invoke_router.h"
#include "platform/paths.h"
#include "platform/shortcut.h"
#include "platform/window.h"

namespace host {

class App;

using SecondStartHandler = void (*)(App& app, std::vector<std::string> args,
                                    std::string working_dir);
using ShortcutHandler = void (*)(App& app, const platform::Shortcut& shortcut,
                                 platform::ShortcutState state);
using SetupHook = std::expected<void, std::string> (*)(App& app,
                                                       const std::vector<std::string>& args);
using WindowEventHandler = void (*)(platform::Window& window, const platform::WindowEvent& event);
// Ends the process with `code`; it does not return.
using ExitHook = void (*)(App& app, int code);
// The program's data folder, in which a web view that keeps data of its own keeps it.
using DataFolder = std::expected<std::filesystem::path, std::string> (*)(platform::Paths& paths);

struct SingleInstanceFacility {
  SecondStartHandler on_second_start = nullptr;
};
struct LaunchAtLoginFacility {
  std::vector<std::string> args;  // passed to the program when it starts at login
};
struct GlobalShortcutFacility {
  std::vector<platform::Shortcut> preset;
  ShortcutHandler on_shortcut = nullptr;
};
struct UrlOpenerFacility {};
using Facility = std::variant<SingleInstanceFacility, LaunchAtLoginFacility, GlobalShortcutFacility,
                              UrlOpenerFacility>;

class Builder {
 public:
  Builder& facility(Facility f) {
    facilities_.push_back(std::move(f));
    return *this;
  }
  Builder& setup(SetupHook hook) {
    setup_ = hook;
    return *this;
  }
  Builder& on_window_event(WindowEventHandler handler) {
    window_event_ = handler;
    return *this;
  }
  Builder& invoke_handler(CommandHandler handler) {
    commands_ = handler;
    return *this;
  }
  Builder& on_exit(ExitHook hook) {
    exit_ = hook;
    return *this;
  }
  Builder& data_folder(DataFolder resolve) {
    data_folder_ = resolve;
    return *this;
  }

  const std::vector<Facility>& facilities() const { return facilities_; }
  SetupHook setup_hook() const { return setup_; }
  WindowEventHandler window_event_handler() const { return window_event_; }
  CommandHandler command_handler() const { return commands_; }
  ExitHook exit_hook() const { return exit_; }
  DataFolder data_folder() const { return data_folder_; }

 private:
  std::vector<Facility> facilities_;
  SetupHook setup_ = nullptr;
  WindowEventHandler window_event_ = nullptr;
  CommandHandler commands_ = nullptr;
  ExitHook exit_ = nullptr;
  DataFolder data_folder_ = nullptr;
};

// Why the application stopped before its event loop could run or while starting it.
struct RunFailure {
  enum class Kind { Build, Window, SetupHook };
  Kind kind;
  std::string message;
};

// The built application: its event loop runs on the thread that built it.
class Application {
 public:
  virtual ~Application() = default;
  // Creates window "main", calls the set-up hook and runs the event loop until an exit is
  // requested (by the program, or on Linux by SIGTERM, SIGINT or SIGHUP, which ask for exit code
  // 0); then runs the host's clean-up (tray icon, single-instance lock) and ends the process
  // through the exit hook with the requested code. Without a hook it gives the code back, and the
  // caller ends the process with it: the watcher thread may still be using the state that the
  // application owns.
  virtual std::expected<int, RunFailure> run() = 0;
};

}  // namespace host
