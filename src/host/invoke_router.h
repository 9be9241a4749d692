#pragma once
// The one door through which the page reaches the host: program commands go to the registered
// command handler, host operations are checked against the permission set and run here.

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/events.h"
#include "host/invoke.h"
#include "host/permission_set.h"

namespace host {

// Runs one command and answers it; false when it does not know the name (the request then goes
// back unanswered and the router answers "Command NAME not found").
using CommandHandler = bool (*)(InvokeRequest request);

// What the platform does for the granted host operations. Main thread.
class HostOperations {
 public:
  virtual ~HostOperations() = default;
  virtual EventListeners& listeners() = 0;
  virtual std::expected<void, std::string> open_url(std::string_view url) = 0;
  virtual void start_dragging() = 0;
  virtual void toggle_maximize() = 0;
};

// Runs one call and answers it exactly once: whatever the command handler does with the request,
// the page gets one reply ("Command NAME not found" when nobody answered).
void route_invoke(InvokeRequest request, const InvokeOrigin& origin,
                  const PermissionSet& permissions, CommandHandler commands, HostOperations& host);

}  // namespace host
