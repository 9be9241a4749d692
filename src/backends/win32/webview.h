#pragma once
// The web view of window "main": the runtime's controller filling the window, the page served
// from the program's own origin out of the embedded assets, and the page's calls and events over
// the runtime's messages. Main thread only.

#include <windows.h>

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "host/app_context.h"
#include "host/events.h"
#include "host/invoke.h"

namespace win32_backend {

// The origin the page is served from.
inline constexpr std::wstring_view kPageOrigin = L"https://vellorin.localhost";

// One call from the page, with the origin it came from (window "main" and whether its page is the
// program's own, as it stands when the call arrives); the router answers it exactly once, so the
// resolver only sends the reply.
using InvokeSink = host::PageCallSink;

class WebView {
 public:
  virtual ~WebView() = default;
  // True while the page shown was served from the program's own origin.
  virtual bool shows_own_page() const = 0;
  virtual host::EventListeners& listeners() = 0;
  virtual void deliver(std::string_view event, std::string_view payload_json) = 0;
  // Fills `bounds` of the parent's client area.
  virtual void resize(const RECT& bounds) = 0;
  virtual void set_visible(bool visible) = 0;
  // Gives the keyboard focus to the page.
  virtual void focus() = 0;
  // The parent window moved (pop-ups and the page's screen position follow it).
  virtual void parent_moved() = 0;
  // Turns the runtime's own browser keys off; ignored by a runtime without the setting.
  virtual void disable_browser_accelerator_keys() = 0;
  // Asks the page to tell, with the number `frame`, once it has drawn a frame after everything
  // sent to it so far: the page gets the host's messages in the order they were sent.
  virtual void ask_drawn(unsigned frame) = 0;
  // The colour that the web view shows where the page has not drawn.
  virtual void set_background(COLORREF color) = 0;
};

struct WebViewOptions {
  HWND parent = nullptr;
  const host::AppContext* context = nullptr;
  // The runtime's user-data folder; made private to the user when missing.
  std::filesystem::path user_data_folder;
  InvokeSink on_invoke;
  // The page stands complete (its start-up calls answered, fonts and images ready).
  std::function<void()> on_page_ready;
  // The page has drawn a frame after the ask numbered `frame`.
  std::function<void(unsigned frame)> on_page_drawn;
  // The page's background, which it tells with each of its words.
  std::function<void(COLORREF)> on_page_background;
  // The runtime's browser process ended: the web view is closed for good and a new one must be
  // made. Called from the runtime's event; the web view must not be destroyed from within it.
  std::function<void()> on_browser_gone;
};

// Why there is no web view, as the start-up failure tells it.
using WebViewResult = std::expected<std::unique_ptr<WebView>, std::string>;

// Starts making the web view; `done` is called once, from the message loop (or at once when the
// runtime cannot even be asked), with the web view loading the packaged page or the error.
void create_webview(WebViewOptions options, std::function<void(WebViewResult)> done);

}  // namespace win32_backend
