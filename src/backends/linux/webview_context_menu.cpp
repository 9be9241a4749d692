#include "backends/linux/webview_context_menu.h"

#include <vector>

namespace linux_backend {
namespace {

bool is_text_editing(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_get_submenu(item) != nullptr) return false;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return true;
    default:
      return false;
  }
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
  return keep_text_editing_items(menu) ? TRUE : FALSE;  // TRUE: no menu is shown
}

}  // namespace

bool keep_text_editing_items(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuItem*> items;
  for (GList* at = webkit_context_menu_get_items(menu); at != nullptr; at = at->next)
    items.push_back(WEBKIT_CONTEXT_MENU_ITEM(at->data));
  std::vector<bool> keep(items.size(), false);
  bool item_before = false;
  // The separator waiting for an item after it, by its place plus one (0: none).
  std::size_t separator = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (is_text_editing(items[i])) {
      keep[i] = true;
      if (separator != 0) keep[separator - 1] = true;
      separator = 0;
      item_before = true;
    } else if (webkit_context_menu_item_is_separator(items[i]) && item_before && separator == 0) {
      separator = i + 1;
    }
  }
  bool none_left = true;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (keep[i])
      none_left = false;
    else
      webkit_context_menu_remove(menu, items[i]);
  }
  return none_left;
}

void filter_context_menus(WebKitWebView* view) {
  g_signal_connect(view, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
}

}  // namespace linux_backend
