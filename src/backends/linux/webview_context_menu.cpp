/*
 * Sorts each item of a page's context menu into separator, text editing or other, lets
 * host::kept_menu_entries decide which to keep, and removes the rest; the connected handler then
 * suppresses a menu left empty.
 */
#include "backends/linux/webview_context_menu.h"

#include <vector>

#include "host/context_menu.h"

namespace linux_backend {
namespace {

// A submenu is classed Other whatever it holds, before its stock action is looked at.
host::MenuEntry entry_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return host::MenuEntry::Separator;
  if (webkit_context_menu_item_get_submenu(item) != nullptr) return host::MenuEntry::Other;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return host::MenuEntry::TextEditing;
    default:
      return host::MenuEntry::Other;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return keep_text_editing_items(menu) ? TRUE : FALSE;  // TRUE: no menu is shown
}

}  // namespace

bool keep_text_editing_items(WebKitContextMenu* menu) {
  // Items are copied out first so that removing some does not touch the list being walked.
  std::vector<WebKitContextMenuItem*> items;
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(at->data));
  std::vector<host::MenuEntry> entries;
  entries.reserve(items.size());
  for (WebKitContextMenuItem* item : items) entries.push_back(entry_of(item));
  // Indexed below in step with items, one flag per entry in the same order.
  const std::vector<bool> keep = host::kept_menu_entries(entries);
  bool none_left = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (keep[i])
      none_left = false;
    else
      webkit_context_menu_remove(menu, items[i]);
  }
  // When no entry is kept, every item has been removed and true tells the handler to show nothing.
  return none_left;
}

void filter_context_menus(WebKitWebView* view) {
  // No user data is passed, since the handler needs no state of the web view.
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace linux_backend
