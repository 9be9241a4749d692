#pragma once
// The names of the events the program sends to the page; the page listens by the same texts.

#include <string_view>

namespace host::event_names {

// The history changed: a clip was recorded, deleted, cleared, reused or pruned.
inline constexpr std::string_view clips_changed = "clips://changed";
// Capture was paused or resumed; the payload is the new state, true or false.
inline constexpr std::string_view capture_paused = "capture://paused";
// The main window was shown.
inline constexpr std::string_view window_shown = "window://shown";

}  // namespace host::event_names
