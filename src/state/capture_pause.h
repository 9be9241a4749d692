#pragma once
// Pausing and resuming capture. The paused flag, the tray's check mark and the page's indicator
// move together through apply_paused.

namespace host {
class App;
}

// Sets the flag, the check mark of "Pause capture" and tells the page
// (event_names::capture_paused). Cannot fail: tray and emit errors are dropped. Main thread.
void apply_paused(host::App& app, bool paused);
