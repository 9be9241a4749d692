#include "state/capture_pause.h"

#include <memory>

#include "host/app.h"
#include "host/event_names.h"
#include "state/app_state.h"

void apply_paused(host::App& app, bool paused) {
  AppState& state = app.state<AppState>();
  state.capture_paused.store(paused, std::memory_order_relaxed);

  // Take our own reference and set the mark outside the lock.
  std::shared_ptr<platform::CheckMenuItem> item =
      state.pause_item.with([](auto& stored) { return stored; });
  if (item) {
    // The mark only mirrors the flag, which is already set; a tray error changes nothing.
    (void)item->set_checked(paused);
  }
  app.emit(host::event_names::capture_paused, paused ? "true" : "false");
}
