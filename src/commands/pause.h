#pragma once
// The page's commands that pause and resume capture (the pause itself is state/capture_pause.h).

namespace host {
class App;
}
struct AppState;

namespace commands {

void set_paused(host::App& app, bool paused);
bool get_paused(AppState& state);

}  // namespace commands
