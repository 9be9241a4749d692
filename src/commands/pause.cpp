/*
 * Page commands for the capture pause: setting goes through apply_paused, and reading loads the
 * shared atomic flag with relaxed ordering.
 */
#include "commands/pause.h"

#include "state/app_state.h"
#include "state/capture_pause.h"

namespace commands {

void set_paused(host::App& app, bool paused) { apply_paused(app, paused); }

bool get_paused(AppState& state) { return state.capture_paused.load(std::memory_order_relaxed); }

}  // namespace commands
