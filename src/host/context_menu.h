#pragma once

#include <span>
#include <vector>

namespace host {

// What a web view's context-menu item is, as far as the page's menu cares.
enum class MenuEntry { TextEditing, Separator, Other };

// Which items of a context menu stay: every text-editing item (cut, copy, paste, select all), and
// a separator only where one stood between two of them (the first of a run). Nothing kept means
// no menu.
std::vector<bool> kept_menu_entries(std::span<const MenuEntry> entries);

}  // namespace host
