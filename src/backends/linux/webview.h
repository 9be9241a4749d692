#pragma once
// The web view of window "main": serves the embedded page through its own URI scheme, injects the
// page runtime, receives the page's calls and delivers events to it. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "backends/linux/gobject.h"
#include "backends/linux/webview_keys.h"
#include "host/app_context.h"
#include "host/events.h"
#include "host/invoke.h"

namespace linux_backend {

inline constexpr std::string_view kScheme = "vellorin";
inline constexpr std::string_view kOrigin = "vellorin://localhost";

// One call from the page, with the origin it came from; the router answers it.
using InvokeSink = host::PageCallSink;

class WebView {
 public:
  // `context` must outlive the web view (the host keeps it for the whole run).
  static std::expected<std::unique_ptr<WebView>, std::string> create(
      const host::AppContext& context, InvokeSink on_invoke);
  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  GtkWidget* widget() const { return GTK_WIDGET(view_); }
  // Loads an application path of the embedded page.
  void load(std::string_view app_path);
  // True while the page shown was served from the program's own origin.
  bool shows_own_page() const;
  host::EventListeners& listeners() { return listeners_; }
  // Called each time the page tells that a document of it stands complete (its start-up calls
  // answered, its fonts and images ready).
  void set_on_ready(std::function<void()> on_ready) { on_ready_ = std::move(on_ready); }
  // Called each time the page has drawn its first frames after it became visible.
  void set_on_drawn(std::function<void()> on_drawn) { on_drawn_ = std::move(on_drawn); }
  void deliver(std::string_view event, std::string_view payload_json);

 private:
  struct Token {};

 public:
  WebView(Token, const host::AppContext& context, InvokeSink on_invoke);

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self);
  // The page's channel NAME, which carries no reply, calls `*target` at each message.
  std::expected<void, std::string> connect_page_signal(const char* name,
                                                       std::function<void()>* target);
  static void on_page_signal(WebKitUserContentManager*, gpointer result, gpointer target);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // A page whose process ended shows nothing and answers nothing until it is loaded again.
  static void on_page_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer self);
  static gboolean on_reload_due(gpointer self);
  void serve(WebKitURISchemeRequest* request);
  void receive(JSCValue* value, WebKitScriptMessageReply* reply);

  const host::AppContext& context_;
  InvokeSink on_invoke_;
  std::function<void()> on_ready_;
  std::function<void()> on_drawn_;
  GObjectPtr<WebKitWebContext> web_context_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  WebKitWebView* view_ = nullptr;  // owned by the window it is packed into
  std::optional<ReturnedKeyPresses> returned_keys_;
  host::EventListeners listeners_;
  std::string page_uri_;       // the page that load() was asked for
  guint reload_due_ = 0;       // a GLib source id, 0 for none
  gint64 last_reload_us_ = 0;  // monotonic time of the last reload after a page process ended
};

}  // namespace linux_backend
