/*
 * Hosts the program's page in a WebKitGTK web view and serves its files from a custom scheme.
 * create builds the web context with that scheme marked secure and CORS-enabled, injects the host
 * script at document start, registers a reply-capable message channel and two one-way page
 * signals, then makes the view. Scheme requests pass through serve, which answers only the
 * program's own origin from embedded assets; page messages pass through receive, which turns them
 * into host::InvokeRequest values whose resolver answers the page. deliver runs script in the page
 * for listeners, which are forgotten on each committed load, and a page whose process ends is
 * reloaded from page_uri_.
 */
#include "backends/linux/webview.h"

#include <libsoup/soup.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "backends/linux/page_reply.h"
#include "backends/linux/webview_context_menu.h"
#include "backends/linux/webview_tuning.h"
#include "host/invoke_router.h"

namespace linux_backend {
namespace {

// How long a page reloaded after its process ended runs before a further end reloads it at once.
constexpr guint kReloadSpacingMs = 10000;

// Deleter so a referenced WebKitScriptMessageReply is unreferenced when its last owner goes.
struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};
using ReplyPtr = std::unique_ptr<WebKitScriptMessageReply, ReplyUnref>;

// Empty when JavaScriptCore cannot produce a string.
std::string text_of(JSCValue* value) {
  GCharPtr text(jsc_value_to_string(value));
  return text ? std::string(text.get()) : std::string();
}

// A page value as JSON sees it: what JSON.stringify would drop (undefined, functions) is
// nothing; numbers without a fraction that fit 64 bits are integers.
std::optional<json::Value> to_json(JSCValue* value, int depth = 0) {
  // Nesting deeper than 64 levels fails the conversion, which keeps cyclic or very deep values
  // from recursing without end; inside an array the failing element becomes null, inside an object
  // it fails the whole object.
  if (depth > 64) return std::nullopt;
  if (jsc_value_is_null(value)) return json::Value{json::Null{}};
  if (jsc_value_is_boolean(value))
    return json::Value{static_cast<bool>(jsc_value_to_boolean(value))};
  if (jsc_value_is_string(value)) return json::Value{text_of(value)};
  if (jsc_value_is_number(value)) {
    const double number = jsc_value_to_double(value);
    // NaN and infinities become null, as JSON.stringify writes them.
    if (!std::isfinite(number)) return json::Value{json::Null{}};
    char buffer[64];
    // Whole numbers below 9.2e18 in size fit int64 and print without a fraction: 3.0 gives "3";
    // 2.5 and 1e19 take the double branch as "2.5" and "1e+19", flagged non-integral.
    const bool integral = std::trunc(number) == number && std::fabs(number) < 9.2e18;
    auto [end, ec] =
        integral ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(number))
                 : std::to_chars(buffer, buffer + sizeof buffer, number);
    if (ec != std::errc()) return std::nullopt;
    return json::Value{json::Number{std::string(buffer, end), integral}};
  }
  if (jsc_value_is_array(value)) {
    // A missing length counts as zero; elements that do not convert, such as undefined or
    // functions, become null, as JSON.stringify writes them in arrays.
    GObjectPtr<JSCValue> length(jsc_value_object_get_property(value, "length"));
    const double count = length ? jsc_value_to_double(length.get()) : 0;
    json::Array array;
    for (guint i = 0; i < count; ++i) {
      GObjectPtr<JSCValue> item(jsc_value_object_get_property_at_index(value, i));
      auto converted = item ? to_json(item.get(), depth + 1) : std::nullopt;
      array.push_back(converted ? std::move(*converted) : json::Value{json::Null{}});
    }
    return json::Value{std::move(array)};
  }
  if (jsc_value_is_object(value) && !jsc_value_is_function(value)) {
    json::Object object;
    // Undefined and function members are left out; any other member that cannot be converted fails
    // the whole object, with the name list freed first.
    gchar** names = jsc_value_object_enumerate_properties(value);
    for (gchar** name = names; name && *name; ++name) {
      GObjectPtr<JSCValue> member(jsc_value_object_get_property(value, *name));
      if (!member || jsc_value_is_undefined(member.get()) || jsc_value_is_function(member.get()))
        continue;
      auto converted = to_json(member.get(), depth + 1);
      if (!converted) {
        g_strfreev(names);
        return std::nullopt;
      }
      object.emplace_back(*name, std::move(*converted));
    }
    g_strfreev(names);
    return json::Value{std::move(object)};
  }
  // Anything else, such as undefined or a function at this level, has no JSON value.
  return std::nullopt;
}

}  // namespace

// create passes the Token; the constructor only stores the context and the invoke sink.
WebView::WebView(Token, const host::AppContext& context, InvokeSink on_invoke)
    : context_(context), on_invoke_(std::move(on_invoke)) {}

// A pending reload timeout would otherwise call on_reload_due with this object's address, so it is
// removed; handlers connected with that address are disconnected from the content manager and the
// view.
WebView::~WebView() {
  if (reload_due_) g_source_remove(reload_due_);
  if (content_manager_) g_signal_handlers_disconnect_by_data(content_manager_.get(), this);
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
}

std::expected<std::unique_ptr<WebView>, std::string> WebView::create(
    const host::AppContext& context, InvokeSink on_invoke) {
  // The object is on the heap before any callback gets its address, so self.get() stays valid
  // after the unique_ptr is handed to the caller.
  auto self = std::make_unique<WebView>(Token{}, context, std::move(on_invoke));

  self->web_context_ = create_web_context();
  if (!self->web_context_) return std::unexpected(std::string("cannot create the web context"));
  // The scheme is registered as secure and CORS-enabled, so WebKit treats its pages as secure and
  // allows CORS requests to it.
  const std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(self->web_context_.get(), scheme.c_str(),
                                         &WebView::on_scheme_request, self.get(), nullptr);
  WebKitSecurityManager* security =
      webkit_web_context_get_security_manager(self->web_context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

  self->content_manager_.reset(webkit_user_content_manager_new());
  if (!self->content_manager_)
    return std::unexpected(std::string("cannot create the user content manager"));
  // The host script runs in the top frame before any of the page's own scripts.
  const std::string runtime(context.assets.host_script);
  GObjectPtr<WebKitUserScript> script;
  {
    WebKitUserScript* raw =
        webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    if (!raw) return std::unexpected(std::string("cannot create the page runtime script"));
    webkit_user_content_manager_add_script(self->content_manager_.get(), raw);
    // The content manager keeps its own reference, so the one from webkit_user_script_new is
    // dropped here.
    webkit_user_script_unref(raw);
  }
  // Messages on the "vellorin" channel expect an answer and go to on_message; the two page signals
  // below are one-way.
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          self->content_manager_.get(), "vellorin", nullptr))
    return std::unexpected(std::string("cannot register the page's message channel"));
  g_signal_connect(self->content_manager_.get(), "script-message-with-reply-received::vellorin",
                   G_CALLBACK(&WebView::on_message), self.get());
  if (auto connected = self->connect_page_signal("vellorinReady", &self->on_ready_); !connected)
    return std::unexpected(connected.error());
  if (auto connected = self->connect_page_signal("vellorinDrawn", &self->on_drawn_); !connected)
    return std::unexpected(connected.error());

  GtkWidget* view =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", self->web_context_.get(),
                              "user-content-manager", self->content_manager_.get(), nullptr));
  if (!view) return std::unexpected(std::string("cannot create the web view"));
  self->view_ = WEBKIT_WEB_VIEW(view);
  self->returned_keys_.emplace(view);

  WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
  // Developer tools are off and scripts cannot open windows on their own; further settings come
  // from apply_page_settings.
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  apply_page_settings(settings);

  filter_context_menus(self->view_);
  // on_load_changed clears listeners for each new document; on_page_process_gone schedules the
  // reload.
  g_signal_connect(self->view_, "load-changed", G_CALLBACK(&WebView::on_load_changed), self.get());
  g_signal_connect(self->view_, "web-process-terminated",
                   G_CALLBACK(&WebView::on_page_process_gone), self.get());
  return self;
}

// Joins the origin and the path with one slash: "index.html" and "/index.html" give the same URI.
// The URI is kept so a reload after a process end loads this page.
void WebView::load(std::string_view app_path) {
  std::string uri(kOrigin);
  if (!app_path.starts_with('/')) uri += '/';
  uri += app_path;
  page_uri_ = std::move(uri);
  webkit_web_view_load_uri(view_, page_uri_.c_str());
}

// True only for the origin itself or a path under it; a longer host that merely begins with the
// origin's text does not count.
bool WebView::shows_own_page() const {
  const gchar* uri = webkit_web_view_get_uri(view_);
  if (!uri) return false;
  const std::string_view current(uri);
  return current.starts_with(kOrigin) &&
         (current.size() == kOrigin.size() || current[kOrigin.size()] == '/');
}

// An empty script means there is nothing to run. The script is evaluated without a callback, so
// its result and any error go unseen.
void WebView::deliver(std::string_view event, std::string_view payload_json) {
  const auto targets = listeners_.for_event(event);
  const std::string script = host::delivery_script(event, payload_json, targets);
  if (script.empty()) return;
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  // A new document has no handlers yet; the old one's are gone with it.
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<WebView*>(self)->listeners_.clear();
}

void WebView::on_page_process_gone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer self_ptr) {
  auto* self = static_cast<WebView*>(self_ptr);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT
                        ? "went over its memory limit"
                        : "was ended";
  std::fprintf(stderr, "vellorin: the page's process %s; the page is loaded again\n", why);
  // Only one reload is pending at a time; a termination while one waits is logged but schedules
  // nothing.
  if (self->reload_due_) return;
  // A page that ends again soon after its reload is not loaded in a tight loop.
  const bool again_soon =
      self->last_reload_us_ != 0 &&
      g_get_monotonic_time() - self->last_reload_us_ < gint64{kReloadSpacingMs} * 1000;
  // Times are in microseconds, hence the × 1000: if the last reload was 3 s ago the new one waits
  // 10 s; if it was 12 s ago, or none happened yet, the timeout of 0 runs at the next main-loop
  // turn.
  self->reload_due_ =
      g_timeout_add(again_soon ? kReloadSpacingMs : 0, &WebView::on_reload_due, self);
}

gboolean WebView::on_reload_due(gpointer self_ptr) {
  auto* self = static_cast<WebView*>(self_ptr);
  // The id is cleared first because the source ends when this returns G_SOURCE_REMOVE, and the
  // destructor must not remove it again.
  self->reload_due_ = 0;
  self->last_reload_us_ = g_get_monotonic_time();
  // The page as first loaded: a process that ended before its document came has nothing to reload.
  webkit_web_view_load_uri(self->view_, self->page_uri_.c_str());
  return G_SOURCE_REMOVE;
}

void WebView::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WebView*>(self)->serve(request);
}

void WebView::serve(WebKitURISchemeRequest* request) {
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  const gchar* path = webkit_uri_scheme_request_get_path(request);
  // A request without a URI is treated as empty and fails the origin check.
  const std::string_view whole = uri ? uri : "";
  // One host only: the program's own origin.
  if (!whole.starts_with(kOrigin) ||
      (whole.size() > kOrigin.size() && whole[kOrigin.size()] != '/')) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The embedded assets and the configured policy give the body, content type and
  // Content-Security-Policy header; when no asset matches, the request ends as not found.
  auto asset = host::serve_asset(context_.assets.entries, path ? path : "",
                                 context_.content_security_policy);
  if (!asset) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page is embedded"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // g_bytes_new copies the body, so the response does not depend on `asset` after serve returns.
  GBytesPtr bytes(g_bytes_new(asset->body.data(), asset->body.size()));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(asset->body.size())));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  // Ownership of the headers passes to the response.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_security_policy)
    soup_message_headers_replace(headers, "Content-Security-Policy",
                                 asset->content_security_policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

std::expected<void, std::string> WebView::connect_page_signal(const char* name,
                                                              std::function<void()>* target) {
  // The channel is one-way: no reply is expected, and the handler reads no payload.
  if (!webkit_user_content_manager_register_script_message_handler(content_manager_.get(), name))
    return std::unexpected(std::string("cannot register the page's channel ") + name);
  const std::string signal = std::string("script-message-received::") + name;
  // The std::function's address is the handler's data, so it must be a member that lives as long
  // as the content manager; it is read when the signal fires, so a callback assigned after create
  // still runs.
  g_signal_connect(content_manager_.get(), signal.c_str(), G_CALLBACK(&WebView::on_page_signal),
                   target);
  return {};
}

void WebView::on_page_signal(WebKitUserContentManager*, gpointer, gpointer target) {
  const auto& call = *static_cast<std::function<void()>*>(target);
  // An empty callback is skipped.
  if (call) call();
}

gboolean WebView::on_message(WebKitUserContentManager*, JSCValue* value,
                             WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WebView*>(self)->receive(value, reply);
  // TRUE tells WebKit this handler takes the message and answers through the reply, which receive
  // keeps.
  return TRUE;
}

void WebView::receive(JSCValue* value, WebKitScriptMessageReply* raw_reply) {
  // The reply and the JavaScript context are referenced and held in shared pointers so the
  // resolver can answer after this signal returns, from any copy of `send`.
  webkit_script_message_reply_ref(raw_reply);
  auto reply = std::make_shared<ReplyPtr>(raw_reply);
  auto context = std::make_shared<GObjectPtr<JSCContext>>(add_ref(jsc_value_get_context(value)));
  auto send = [reply, context](host::Reply answer) {
    send_page_reply(reply->get(), context->get(), std::move(answer));
  };

  JSCValue* command =
      jsc_value_is_object(value) ? jsc_value_object_get_property(value, "command") : nullptr;
  GObjectPtr<JSCValue> command_owner(command);
  GObjectPtr<JSCValue> args(
      jsc_value_is_object(value) ? jsc_value_object_get_property(value, "args") : nullptr);
  std::optional<json::Value> body = args ? to_json(args.get()) : std::nullopt;
  // A message must be an object with a string command and args that convert to a JSON object:
  // {command: "x", args: [1]} fails because the body is an array, and a missing args reads as
  // undefined, which does not convert.
  if (!command || !jsc_value_is_string(command) || !body || !body->is_object()) {
    send(host::ErrorReply{"The page sent a message the host cannot read"});
    return;
  }
  GCharPtr command_text(jsc_value_to_string(command));
  std::string name = command_text ? command_text.get() : "";
  // The origin as it stands when the call arrives: the web view of window "main" and its page.
  host::InvokeOrigin origin{.window_label = std::string(context_.main_window.label),
                            .local = shows_own_page()};
  // The request carries no app pointer; the resolver wraps `send`, so whatever it resolves with
  // goes back to the page.
  on_invoke_(host::InvokeRequest{.command = std::move(name),
                                 .body = std::move(*body),
                                 .app = nullptr,
                                 .resolver = host::Resolver(std::move(send))},
             std::move(origin));
}

}  // namespace linux_backend
