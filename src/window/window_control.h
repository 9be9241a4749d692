#pragma once
// The only code that places, shows, hides and focuses window "main". Main thread only.

#include <string>
#include <vector>

#include "platform/window.h"

namespace host {
class App;
}

namespace window {

// Position of a window of `outer` size in `work_area`: centred horizontally, two fifths of the
// free height above it; signed 32-bit arithmetic, divisions truncating toward zero, no clamping.
platform::PhysicalPosition place_on_work_area(const platform::Rect& work_area,
                                              platform::PhysicalSize outer);

}  // namespace window

void show_main_window(host::App& app);
void hide_main_window(host::App& app);
void toggle_main_window(host::App& app);
void handle_window_event(platform::Window& window, const platform::WindowEvent& event);

// A second start shows the window; its arguments do not matter.
void handle_second_instance(host::App& app, std::vector<std::string> args, std::string working_dir);
