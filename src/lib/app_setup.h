#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

class App;

// The set-up hook: data folder, images folder, database, settings, state, tray, shortcut,
// watcher, first show. Main thread, once.
std::expected<void, std::string> setup_app(App& app, const std::vector<std::string>& args);

// The data folder for an executable path: "Vellorin Data" beside a "*-portable" executable,
// otherwise `per_user_dir`.
bool is_portable_executable(const std::filesystem::path& executable);

// The start-up road: builds and runs the application; returns only through the process's end.
[[noreturn]] void run(int argc, char** argv);
