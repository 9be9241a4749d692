#include "backends/win32/webview.h"

namespace win32 {

std::expected<std::unique_ptr<WebView>, std::string> create_webview(HWND, const host::AppContext&, InvokeSink) {
  return std::unexpected(std::string("this build has no web view: the WebView2 SDK is not part of it"));
}

}  // namespace win32
