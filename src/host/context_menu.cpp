#include "host/context_menu.h"

#include <cstddef>

namespace host {

std::vector<bool> kept_menu_entries(std::span<const MenuEntry> entries) {
  std::vector<bool> keep(entries.size(), false);
  bool item_before = false;
  // The separator waiting for an item after it, by its place (none: the end).
  const std::size_t none = entries.size();
  std::size_t separator = none;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i] == MenuEntry::TextEditing) {
      keep[i] = true;
      if (separator != none) keep[separator] = true;
      separator = none;
      item_before = true;
    } else if (entries[i] == MenuEntry::Separator && item_before && separator == none) {
      separator = i;
    }
  }
  return keep;
}

}  // namespace host
