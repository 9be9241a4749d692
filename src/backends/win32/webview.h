#pragma once
// The web view of window "main", as the Windows host uses it. Its implementation is the one piece
// that this tree does not build: the runtime's SDK is not available to the build.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "host/app_context.h"
#include "host/events.h"
#include "host/invoke.h"

namespace win32 {

// One call from the page: the command, its body and the resolver that answers it exactly once.
using InvokeSink = std::function<void(std::string command, std::variant<json::Value, host::RawBytes> body,
                                      host::Resolver resolver)>;

class WebView {
 public:
  virtual ~WebView() = default;
  // True while the page shown was served from the program's own origin.
  virtual bool shows_own_page() const = 0;
  virtual host::EventListeners& listeners() = 0;
  virtual void deliver(std::string_view event, std::string_view payload_json) = 0;
  // Fills the window's client area.
  virtual void resize(const RECT& bounds) = 0;
  // Ignored by a runtime without the setting.
  virtual void disable_browser_accelerator_keys() = 0;
};

// The web view in `parent`, loading the packaged page; the error says why there is none.
std::expected<std::unique_ptr<WebView>, std::string> create_webview(HWND parent, const host::AppContext& context,
                                                                    InvokeSink on_invoke);

}  // namespace win32
