#include "host/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::MenuEntry;

// A menu written as a string: e for a text-editing item, - for a separator, o for anything else;
// the kept ones as the same letters.
std::string kept(const std::string& menu) {
  std::vector<MenuEntry> entries;
  for (const char c : menu)
    entries.push_back(c == 'e'   ? MenuEntry::TextEditing
                      : c == '-' ? MenuEntry::Separator
                                 : MenuEntry::Other);
  const std::vector<bool> keep = host::kept_menu_entries(entries);
  std::string out;
  for (std::size_t i = 0; i < menu.size(); ++i)
    if (keep[i]) out += menu[i];
  return out;
}

TEST(ContextMenu, KeepsTheTextEditingItemsWithASeparatorOnlyBetweenTwoOfThem) {
  const struct {
    std::string menu, kept;
  } cases[] = {
      {"", ""},       {"ooo", ""},     {"o-o", ""},      {"eeee", "eeee"}, {"ee-e", "ee-e"},
      {"-ee-", "ee"}, {"e--e", "e-e"}, {"e-o-e", "e-e"}, {"oeo-oo", "e"},  {"o-e-o-e-", "e-e"},
  };
  for (const auto& c : cases) EXPECT_EQ(kept(c.menu), c.kept) << c.menu;
}

}  // namespace
