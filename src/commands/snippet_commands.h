#pragma once
// The page commands over snippets. None of them emits an event.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "store/snippets.h"

namespace host {
class App;
}
struct AppState;

namespace commands {

inline constexpr std::string_view kSnippetNeedsText = "A snippet needs a title and some content";

std::expected<std::vector<store::Snippet>, std::string> list_snippets(AppState& state,
                                                                      std::string_view query);

// Creates (no id) or updates the snippet and gives it back as stored.
std::expected<store::Snippet, std::string> save_snippet(AppState& state,
                                                        const store::SnippetInput& input);

std::expected<void, std::string> delete_snippet(AppState& state, std::int64_t id);

// Puts the snippet's content on the clipboard, counts the use, hides the window, pastes when asked.
std::expected<void, std::string> use_snippet(host::App& app, AppState& state, std::int64_t id,
                                             bool paste);

}  // namespace commands
