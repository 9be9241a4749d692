#include "backends/win32/webview_context_menu.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace win32_backend {
namespace {

using ContextMenuRequested = Handler<ICoreWebView2ContextMenuRequestedEventHandler,
                                     IID_ICoreWebView2ContextMenuRequestedEventHandler>;

// The runtime's own names of the items kept: the English label in lower camel case.
bool is_text_editing(std::wstring_view name) {
  return name == L"cut" || name == L"copy" || name == L"paste" || name == L"selectAll";
}

enum class Kept { Item, Separator, None };

Kept kept(ICoreWebView2ContextMenuItem* item) {
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind{};
  if (item == nullptr || FAILED(item->get_Kind(&kind))) return Kept::None;
  if (kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR) return Kept::Separator;
  if (kind != COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND) return Kept::None;  // no submenus
  LPWSTR name = nullptr;
  const bool editing = SUCCEEDED(item->get_Name(&name)) && name != nullptr && is_text_editing(name);
  CoTaskMemFree(name);
  return editing ? Kept::Item : Kept::None;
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
  std::vector<bool> keep(count, false);
  bool item_before = false;
  // The separator waiting for an item after it, by its place plus one (0: none).
  UINT32 separator = 0;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    const Kept what = SUCCEEDED(items->GetValueAtIndex(i, &item)) ? kept(item.Get()) : Kept::None;
    if (what == Kept::Item) {
      keep[i] = true;
      if (separator != 0) keep[separator - 1] = true;
      separator = 0;
      item_before = true;
    } else if (what == Kept::Separator && item_before && separator == 0) {
      separator = i + 1;
    }
  }
  for (UINT32 i = count; i-- > 0;)
    if (!keep[i] && FAILED(items->RemoveValueAtIndex(i))) {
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
  std::unique_ptr<ContextMenuFilter> self(new ContextMenuFilter());
  if (FAILED(view->QueryInterface(IID_ICoreWebView2_11,
                                  reinterpret_cast<void**>(self->view_.GetAddressOf()))) ||
      !self->view_) {
    self->view_.Reset();
    if (const HRESULT off = settings->put_AreDefaultContextMenusEnabled(FALSE); FAILED(off))
      return std::unexpected("cannot turn the page's context menu off: " + hresult_text(off));
    return self;
  }
  if (const HRESULT added = self->view_->add_ContextMenuRequested(
          ContextMenuRequested::make([](ICoreWebView2*,
                                        ICoreWebView2ContextMenuRequestedEventArgs* args) {
            return filter(args);
          }).Get(),
          &self->token_);
      FAILED(added)) {
    self->view_.Reset();
    return std::unexpected("cannot watch the page's context menu: " + hresult_text(added));
  }
  return self;
}

ContextMenuFilter::~ContextMenuFilter() {
  if (view_) view_->remove_ContextMenuRequested(token_);
}

}  // namespace win32_backend
