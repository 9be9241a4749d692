#pragma once
// The walk over the registered facilities that every platform host makes at start-up: in the
// builder's order, each facility is made by the host's own means and tied to the program's
// handlers.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/builder.h"
#include "host/handover.h"
#include "platform/launch_at_login.h"
#include "platform/shortcut.h"

namespace host {

class App;

using HandoverReceiver = std::function<void(HandoverMessage message)>;
using ShortcutReceiver =
    std::function<void(const platform::Shortcut& shortcut, platform::ShortcutState state)>;

// How one operating system makes each facility.
class FacilityMaker {
 public:
  // Becomes the only instance, or hands the command line to the running one and ends the
  // process.
  virtual std::expected<void, std::string> hold_single_instance(
      HandoverReceiver on_second_start) = 0;
  virtual std::expected<std::unique_ptr<platform::LaunchAtLogin>, std::string> make_launch_at_login(
      const std::vector<std::string>& args) = 0;
  virtual std::expected<std::unique_ptr<platform::GlobalShortcuts>, std::string> make_shortcuts(
      ShortcutReceiver on_shortcut) = 0;

 protected:
  ~FacilityMaker() = default;
};

struct Facilities {
  std::unique_ptr<platform::LaunchAtLogin> launch_at_login;
  std::unique_ptr<platform::GlobalShortcuts> shortcuts;  // with the preset ones registered
  bool url_opener = false;
};

// Makes the builder's facilities in their order; launch at login and the global shortcuts must be
// among them. The first failure ends the walk.
std::expected<Facilities, std::string> make_facilities(const Builder& builder, App& app,
                                                       FacilityMaker& maker);

}  // namespace host
