#pragma once
// The page's context menu: only what text editing needs (cut, copy, paste, select all), nothing
// that reloads the page or opens a dialog (which would take the focus, and the window hides when
// it loses it). Main thread only.

#include <webkit2/webkit2.h>

namespace linux_backend {

// Leaves the text-editing items of `menu`, with a separator only where one stood between two of
// them; true when it has none left.
bool keep_text_editing_items(WebKitContextMenu* menu);

// Filters every context menu of `view`, and shows none where nothing is left.
void filter_context_menus(WebKitWebView* view);

}  // namespace linux_backend
