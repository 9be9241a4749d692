#pragma once
// The page commands that read or change the clip history (reuse is in reuse.h).

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/clips.h"

namespace host {
class App;
}
struct AppState;

namespace commands {

std::expected<std::vector<store::Clip>, std::string> list_clips(AppState& state,
                                                                std::string_view query,
                                                                std::string_view filter,
                                                                std::optional<std::uint32_t> limit);

// One clip with its whole content (the list carries only the head of each).
std::expected<store::Clip, std::string> get_clip(AppState& state, std::int64_t id);

// The image clip's PNG file, byte for byte.
std::expected<std::vector<std::uint8_t>, std::string> get_clip_image(AppState& state,
                                                                     std::int64_t id);

// The pinned flag as read back after flipping it.
std::expected<bool, std::string> toggle_pin(host::App& app, AppState& state, std::int64_t id);

std::expected<void, std::string> delete_clip(host::App& app, AppState& state, std::int64_t id);

// Deletes every unpinned clip and its image file.
std::expected<void, std::string> clear_history(host::App& app, AppState& state);

}  // namespace commands
