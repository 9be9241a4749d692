#pragma once
// The page commands that read and save the settings.

#include <cstdint>
#include <expected>
#include <string>

#include "store/settings.h"

namespace host {
class App;
}
struct AppState;

namespace commands {

inline constexpr std::uint32_t kMinHistoryLimit = 50;
inline constexpr std::uint32_t kMaxHistoryLimit = 10'000;

store::Settings get_settings(AppState& state);

// Clamps the limit, brings the login entry in line, stores the record, prunes the history to
// the new limit and makes the record current; gives the record as saved.
std::expected<store::Settings, std::string> save_settings(host::App& app, AppState& state,
                                                          store::Settings settings);

}  // namespace commands
