#pragma once
// The page's context menu: only what text editing needs (cut, copy, paste, select all), nothing
// that reloads the page or opens a dialog (which would take the focus, and the window hides when
// it loses it). Main thread only.

#include <WebView2.h>

#include <expected>
#include <memory>
#include <string>

#include "backends/win32/com.h"

namespace win32_backend {

class ContextMenuFilter {
 public:
  // Filters every context menu of `view`; a runtime without the menu's event shows none at all.
  static std::expected<std::unique_ptr<ContextMenuFilter>, std::string> attach(
      ICoreWebView2* view, ICoreWebView2Settings* settings);
  ContextMenuFilter(const ContextMenuFilter&) = delete;
  ContextMenuFilter& operator=(const ContextMenuFilter&) = delete;
  ~ContextMenuFilter();

 private:
  ContextMenuFilter() = default;
  ComPtr<ICoreWebView2_11> view_;
  EventRegistrationToken token_{};
};

}  // namespace win32_backend
