/*
 * Trims each context menu of a web view down to its text-editing commands. attach either
 * subscribes to the menu-requested event through ICoreWebView2_11 or, when that interface is
 * missing, turns every default menu off in the settings. The filter object owns the subscription
 * and removes it when destroyed. On each request, filter sorts every item into an entry kind, asks
 * host::kept_menu_entries which to keep, removes the rest, and suppresses the menu when a removal
 * fails or nothing is left.
 */
#include "backends/win32/webview_context_menu.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/context_menu.h"

namespace win32_backend {
namespace {

using ContextMenuRequested = Handler<ICoreWebView2ContextMenuRequestedEventHandler,
                                     IID_ICoreWebView2ContextMenuRequestedEventHandler>;

// The runtime's own names of the items kept: the English label in lower camel case.
bool is_text_editing(std::wstring_view name) {
  return name == L"cut" || name == L"copy" || name == L"paste" || name == L"selectAll";
}

host::MenuEntry entry_of(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
  // A null item, or one whose kind cannot be read, is treated like any non-editing command.
  if (item == nullptr || FAILED(item->get_Kind(&kind))) return host::MenuEntry::Other;
  if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) return host::MenuEntry::Separator;
  if (kind != COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND)
    return host::MenuEntry::Other;  // no submenus
  LPWSTR name = nullptr;
  const bool editing = SUCCEEDED(item->get_Name(&name)) && name != nullptr && is_text_editing(name);
  // get_Name hands over a task-allocated string, freed here whether or not it matched; when the
  // call fails the pointer stays null, which CoTaskMemFree accepts.
  CoTaskMemFree(name);
  return editing ? host::MenuEntry::TextEditing : host::MenuEntry::Other;
}

// Leaves the text-editing items, with a separator only where one stood between two of them; no
// menu when none is left.
HRESULT filter(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  ComPtr<ICoreWebView2ContextMenuItemCollection> items;
  UINT32 count = 0;
  if (FAILED(args->get_MenuItems(&items)) || !items || FAILED(items->get_Count(&count))) {
    args->put_Handled(TRUE);  // a menu that cannot be looked at is not shown
    return S_OK;
  }
  // An item that cannot be fetched stays Other, so entries keeps one slot per menu index and lines
  // up with keep.
  std::vector<host::MenuEntry> entries(count, host::MenuEntry::Other);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    if (SUCCEEDED(items->GetValueAtIndex(i, &item))) entries[i] = entry_of(item.Get());
  }
  const std::vector<bool> keep = host::kept_menu_entries(entries);
  // Removal runs from the last index down, so taking out item i never shifts an index still to be
  // visited; with keep = {true, false, false, true}, index 2 then 1 are removed and the other two
  // stay.
  for (UINT32 i = count; i-- > 0;)
    if (!keep[i] && FAILED(items->RemoveValueAtIndex(i))) {
      // A menu that is only partly filtered is suppressed rather than shown with leftover items.
      args->put_Handled(TRUE);
      return S_OK;
    }
  if (std::find(keep.begin(), keep.end(), true) == keep.end())
    args->put_Handled(TRUE);  // nothing to offer: no menu
  return S_OK;
}

}  // namespace

std::expected<std::unique_ptr<ContextMenuFilter>, std::string> ContextMenuFilter::attach(
    ICoreWebView2* view, ICoreWebView2Settings* settings) {
  // The constructor is private, so attach is the only way to make a filter.
  std::unique_ptr<ContextMenuFilter> self(new ContextMenuFilter());
  // A query that reports success yet leaves a null pointer counts as the interface being missing.
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_11,
                                  reinterpret_cast<void**>(self->view_.GetAddressOf()))) ||
      !self->view_) {
    // With no view held, the destructor removes nothing; the fallback turns all default menus off
    // and still returns a filter.
    self->view_.Reset();
    if (const HRESULT off = settings->put_AreDefaultContextMenusEnabled(FALSE); FAILED(off))
      return std::unexpected("cannot turn the page's context menu off: " + hresult_text(off));
    return self;
  }
  // The handler captures nothing, so it does not depend on the filter's lifetime; token_ is filled
  // here for the destructor.
  if (const HRESULT added = self->view_->add_ContextMenuRequested(
          ContextMenuRequested::make([](ICoreWebView2*,
                                        ICoreWebView2ContextMenuRequestedEventArgs* args) {
            return filter(args);
          }).Get(),
          &self->token_);
      FAILED(added)) {
    // Clearing view_ keeps the destructor from removing a registration that was never made.
    self->view_.Reset();
    return std::unexpected("cannot watch the page's context menu: " + hresult_text(added));
  }
  return self;
}

ContextMenuFilter::~ContextMenuFilter() {
  // view_ is set only after the handler was added, so only a real registration is removed here.
  if (view_) view_->remove_ContextMenuRequested(token_);
}

}  // namespace win32_backend
