#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {
class App;
}

// The set-up hook: data folder, images folder, database, settings, state, tray, shortcut,
// watcher, first show. Main thread, once.
std::expected<void, std::string> setup_app(host::App& app, const std::vector<std::string>& args);

namespace platform {
class Paths;
}

// The exit hook, the road of every orderly end of a running program (Quit, or anything else that
// ends the main loop): the database is closed with its write-ahead log copied into the file (one
// "vellorin: " line when that fails), then the process ends with `code`. It ends while it holds
// the database's lock, so a store step of the watcher has either finished or never begins. The
// other ends do not come here: a fault the program cannot go on from ends it at once through
// os::end_at_once, and a start that finds the program running ends before set-up.
[[noreturn]] void end_program(host::App& app, int code);

// The stem of a file name: ".." is its own stem; otherwise the text before the last ".", or the
// whole name when it holds no "." or its last "." is its first character.
std::string file_name_stem(const std::string& file_name);

// True when the executable's file-name stem ends with "-portable" (case-sensitive).
bool is_portable_executable(const std::filesystem::path& executable);

// "Vellorin Data" beside a portable executable that has a parent folder; nothing otherwise.
std::optional<std::filesystem::path> portable_data_dir(const std::filesystem::path& executable);

// The data folder: the portable one, else the per-user application-data folder of the
// identifier. The error is the platform's text.
std::expected<std::filesystem::path, std::string> resolve_data_dir(platform::Paths& paths);

// The data folder and its "images" folder, made where missing (with every missing parent) and
// left to the user alone with every file in them, the database created empty for the user alone,
// leftovers of interrupted image writes removed; gives the images folder. The error is the
// system's, followed by ": " and the folder that cannot be made.
std::expected<std::filesystem::path, std::string> prepare_data_folder(
    const std::filesystem::path& data_dir);

// True when an argument is exactly "--hidden".
bool has_hidden_flag(const std::vector<std::string>& args);
