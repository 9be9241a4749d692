/*
 * Embeds a WebView2 browser in a parent window, serves the program's page from its bundled assets
 * under kPageOrigin, and carries JSON messages both ways between page and host. create_webview
 * loads the loader next to the executable, checks that a runtime is installed and creates the data
 * folder. start then chains the runtime's completions: environment, controller, settings and event
 * handlers, bridge script, then navigation, and finally hands the view to done. Requests under the
 * origin are answered by serve. Page messages go to receive, as signals or as calls whose replies
 * travel through Runtime, which replies hold only weakly.
 */
#include "backends/win32/webview.h"

#include <WebView2.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "backends/win32/com.h"
#include "backends/win32/facilities.h"
#include "backends/win32/page_background.h"
#include "backends/win32/webview_channel.h"
#include "backends/win32/webview_context_menu.h"
#include "host/assets.h"
#include "host/invoke_router.h"
#include "json/json.h"
#include "os/private_files.h"
#include "os/win32/system_error.h"
#include "text/base64.h"

namespace win32_backend {
namespace {

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

using EnvironmentCreated = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>;
using ControllerCreated = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>;
using ScriptAdded = Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler>;
using ContentLoading =
    Handler<ICoreWebView2ContentLoadingEventHandler, IID_ICoreWebView2ContentLoadingEventHandler>;
using NewWindowRequested = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                   IID_ICoreWebView2NewWindowRequestedEventHandler>;
using PermissionRequested = Handler<ICoreWebView2PermissionRequestedEventHandler,
                                    IID_ICoreWebView2PermissionRequestedEventHandler>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler>;

// A text that the runtime allocated.
class RuntimeText {
 public:
  RuntimeText() = default;
  RuntimeText(const RuntimeText&) = delete;
  RuntimeText& operator=(const RuntimeText&) = delete;
  ~RuntimeText() { CoTaskMemFree(text_); }
  // A runtime getter writes a newly allocated string through this pointer; each RuntimeText is
  // meant for one such call.
  LPWSTR* out() { return &text_; }
  std::wstring_view view() const {
    // A getter that failed or returned nothing reads as an empty view.
    return text_ != nullptr ? std::wstring_view(text_) : std::wstring_view();
  }

 private:
  LPWSTR text_ = nullptr;
};

// A missing export gives null, which the caller checks.
template <class Function>
Function entry_point(HMODULE module, const char* name) {
  // Through the one function type that converts to every other without a warning.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// The origin must be followed by the end, '/', '?' or '#', so an address that only begins with the
// origin's text, such as origin + "x/", is refused while origin + "/index.html" is accepted.
bool is_own_origin(std::wstring_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  if (uri.size() == kPageOrigin.size()) return true;
  const wchar_t next = uri[kPageOrigin.size()];
  return next == L'/' || next == L'?' || next == L'#';
}

// The path of a request to the program's own origin, without its query and fragment.
std::string request_path(std::wstring_view uri) {
  // Callers pass only URIs that is_own_origin accepted; origin + "/app/main.js?v=2" gives
  // "/app/main.js", with its leading slash kept.
  std::wstring_view path = uri.substr(kPageOrigin.size());
  if (const auto end = path.find_first_of(L"?#"); end != std::wstring_view::npos)
    path = path.substr(0, end);
  return os::win32::utf8(path);
}

// JSON replies are sent as they are, bytes as "b" followed by base64, and errors as "e" followed
// by the message; neither letter can begin JSON text, so the three cannot be confused.
std::string reply_text(host::Reply reply) {
  if (auto* json_reply = std::get_if<host::JsonReply>(&reply)) return std::move(json_reply->text);
  if (auto* bytes = std::get_if<host::BytesReply>(&reply)) return "b" + text::base64(bytes->data);
  return "e" + std::get<host::ErrorReply>(reply).message;
}

// The web view's own objects, shared with the replies still to be sent: a reply that comes after
// the web view went is dropped.
struct Runtime {
  // Set one after another by start's completions and cleared by the destructor; post() sends
  // nothing once view is empty.
  ComPtr<ICoreWebView2Environment> environment;
  ComPtr<ICoreWebView2Controller> controller;
  ComPtr<ICoreWebView2> view;
  void post(const std::string& json_text) const {
    if (!view) return;
    if (const HRESULT posted = view->PostWebMessageAsJson(os::win32::wide(json_text).c_str());
        FAILED(posted))
      std::fprintf(stderr, "vellorin: cannot send to the page: %s\n", hresult_text(posted).c_str());
  }
};

// Owned by start's chain of completions until it succeeds, then by whoever receives done's result.
// It keeps every event registration so the destructor can undo them.
class RuntimeWebView final : public WebView {
 public:
  explicit RuntimeWebView(WebViewOptions options)
      : options_(std::move(options)), runtime_(std::make_shared<Runtime>()) {}
  ~RuntimeWebView() override;

  // Steps of the making, each from the runtime's completion of the one before.
  void start(CreateEnvironment create, std::function<void(WebViewResult)> done);

  bool shows_own_page() const override;
  host::EventListeners& listeners() override { return listeners_; }
  void deliver(std::string_view event, std::string_view payload_json) override;
  // These calls do nothing until the controller exists.
  void resize(const RECT& bounds) override {
    if (runtime_->controller) runtime_->controller->put_Bounds(bounds);
  }
  void set_visible(bool visible) override {
    if (runtime_->controller) runtime_->controller->put_IsVisible(visible ? TRUE : FALSE);
  }
  void focus() override {
    if (runtime_->controller)
      runtime_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  void parent_moved() override {
    if (runtime_->controller) runtime_->controller->NotifyParentWindowPositionChanged();
  }
  void disable_browser_accelerator_keys() override;
  void ask_drawn(unsigned frame) override;
  void set_background(COLORREF color) override;

 private:
  void page_signal(const json::Value& message);
  std::expected<void, std::string> configure();
  // Recovery from the runtime's own processes ending under it.
  std::expected<void, std::string> watch_process_failures();
  HRESULT process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  std::wstring start_uri() const;
  HRESULT serve(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT receive(ICoreWebView2WebMessageReceivedEventArgs* args);

  WebViewOptions options_;
  // Shared so that a pending reply can hold it weakly and find it empty after destruction.
  std::shared_ptr<Runtime> runtime_;
  host::EventListeners listeners_;
  std::unique_ptr<ContextMenuFilter> context_menus_;
  // Each registered event's remove method with its token, undone one by one by the destructor.
  std::vector<std::pair<HRESULT (STDMETHODCALLTYPE ICoreWebView2::*)(EventRegistrationToken),
                        EventRegistrationToken>>
      registrations_;
};

// The context-menu filter goes first, then the handlers come off while the view is still held,
// then the controller closes, and last the references are dropped, so a reply that locks Runtime
// afterwards finds no view.
RuntimeWebView::~RuntimeWebView() {
  context_menus_.reset();
  // Handlers are registered only once a view exists, so without a view there are none to remove.
  if (runtime_->view)
    for (const auto& [remove, token] : registrations_) (runtime_->view.Get()->*remove)(token);
  if (runtime_->controller) runtime_->controller->Close();
  runtime_->view.Reset();
  runtime_->controller.Reset();
  runtime_->environment.Reset();
}

// this must come from new, since owner adopts it. On any failure fail deletes the view and calls
// done once with the reason; on success done receives the view itself.
void RuntimeWebView::start(CreateEnvironment create, std::function<void(WebViewResult)> done) {
  // The chain of completions owns the web view until the last step hands it over.
  auto shared_done = std::make_shared<std::function<void(WebViewResult)>>(std::move(done));
  auto owner = std::make_shared<std::unique_ptr<RuntimeWebView>>(this);
  // Deletes the view, whose destructor removes what was registered, then calls done only if it has
  // not been called yet.
  auto fail = [shared_done, owner](std::string why) {
    owner->reset();
    if (*shared_done) std::exchange(*shared_done, nullptr)(std::unexpected(std::move(why)));
  };
  auto script_added = ScriptAdded::make([shared_done, owner, fail](HRESULT result,
                                                                   LPCWSTR) -> HRESULT {
    if (FAILED(result)) {
      fail("cannot add the page's bridge script: " + hresult_text(result));
      return S_OK;
    }
    RuntimeWebView& self = **owner;
    // With url "index.html" this is origin + "/index.html", the same address start_uri() builds.
    const std::wstring start =
        std::wstring(kPageOrigin) + L"/" + os::win32::wide(self.options_.context->main_window.url);
    if (const HRESULT navigated = self.runtime_->view->Navigate(start.c_str()); FAILED(navigated)) {
      fail("cannot load the page: " + hresult_text(navigated));
      return S_OK;
    }
    // done is emptied before it runs, so a later fail cannot call it again, and owner gives up the
    // view to the result.
    std::exchange(*shared_done, nullptr)(WebViewResult(std::move(*owner)));
    return S_OK;
  });
  auto controller_created = ControllerCreated::make(
      [owner, fail, script_added](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
        if (FAILED(result) || controller == nullptr) {
          fail("cannot create the web view's controller: " +
               hresult_text(FAILED(result) ? result : E_POINTER));
          return S_OK;
        }
        RuntimeWebView& self = **owner;
        // Stored before the next checks, so the destructor closes the controller even when a later
        // step fails.
        self.runtime_->controller = controller;
        if (const HRESULT got = controller->get_CoreWebView2(&self.runtime_->view);
            FAILED(got) || !self.runtime_->view) {
          fail("cannot reach the web view: " + hresult_text(FAILED(got) ? got : E_POINTER));
          return S_OK;
        }
        // configure and watch_process_failures stop at the first failure; fail then deletes the
        // view, and its destructor removes the handlers registered so far.
        if (auto configured = self.configure(); !configured) {
          fail(configured.error());
          return S_OK;
        }
        if (auto watched = self.watch_process_failures(); !watched) {
          fail(watched.error());
          return S_OK;
        }
        // The page's bridge first: the page loads once the runtime has it.
        const std::wstring script = os::win32::wide(page_channel_script()) + L"\n" +
                                    os::win32::wide(self.options_.context->assets.host_script);
        // The channel script and the host script, joined by a newline, run in each new document
        // before its own scripts; navigation waits in script_added until the runtime has taken
        // them.
        if (const HRESULT added = self.runtime_->view->AddScriptToExecuteOnDocumentCreated(
                script.c_str(), script_added.Get());
            FAILED(added))
          fail("cannot add the page's bridge script: " + hresult_text(added));
        return S_OK;
      });
  auto environment_created = EnvironmentCreated::make(
      [owner, fail, controller_created](HRESULT result,
                                        ICoreWebView2Environment* environment) -> HRESULT {
        if (FAILED(result) || environment == nullptr) {
          fail("cannot create the web view's environment: " +
               hresult_text(FAILED(result) ? result : E_POINTER));
          return S_OK;
        }
        RuntimeWebView& self = **owner;
        self.runtime_->environment = environment;
        // The controller's window is made inside options_.parent.
        if (const HRESULT made = environment->CreateCoreWebView2Controller(
                self.options_.parent, controller_created.Get());
            FAILED(made))
          fail("cannot create the web view's controller: " + hresult_text(made));
        return S_OK;
      });
  // Null for the browser folder and the options, with the data folder from the options; the
  // runtime's completion then calls environment_created.
  const HRESULT started =
      create(nullptr, options_.user_data_folder.c_str(), nullptr, environment_created.Get());
  // A failure here deletes the view and calls done before start returns, so the caller must not
  // touch the view after calling start.
  if (FAILED(started)) fail("cannot create the web view's environment: " + hresult_text(started));
}

std::expected<void, std::string> RuntimeWebView::configure() {
  ICoreWebView2* view = runtime_->view.Get();
  ComPtr<ICoreWebView2Settings> settings;
  if (const HRESULT got = view->get_Settings(&settings); FAILED(got) || !settings)
    return std::unexpected("cannot read the web view's settings: " +
                           hresult_text(FAILED(got) ? got : E_POINTER));
  // No developer tools, no zoom keys, no status bar, no host objects and no dialogs of the
  // runtime's own; of the context menu only what text editing needs.
  const HRESULT set[] = {
      settings->put_AreDevToolsEnabled(FALSE),
      settings->put_IsZoomControlEnabled(FALSE),
      settings->put_IsStatusBarEnabled(FALSE),
      settings->put_AreHostObjectsAllowed(FALSE),
      settings->put_IsBuiltInErrorPageEnabled(FALSE),
      settings->put_IsWebMessageEnabled(TRUE),
      settings->put_IsScriptEnabled(TRUE),
  };
  for (const HRESULT result : set)
    if (FAILED(result))
      return std::unexpected("cannot set the web view's settings: " + hresult_text(result));
  // The filter is kept for the view's life and dropped first in the destructor.
  auto menus = ContextMenuFilter::attach(view, settings.Get());
  if (!menus) return std::unexpected(menus.error());
  context_menus_ = std::move(*menus);

  // A handler is recorded only when it was added, so the destructor removes exactly those that
  // were.
  auto keep = [this](HRESULT result,
                     HRESULT (STDMETHODCALLTYPE ICoreWebView2::*remove)(EventRegistrationToken),
                     EventRegistrationToken token,
                     const char* what) -> std::expected<void, std::string> {
    if (FAILED(result))
      return std::unexpected(std::string("cannot watch the web view's ") + what + ": " +
                             hresult_text(result));
    registrations_.emplace_back(remove, token);
    return {};
  };
  EventRegistrationToken token{};
  // Every request under the origin, of any resource type, is passed to serve.
  const std::wstring filter = std::wstring(kPageOrigin) + L"/*";
  if (const HRESULT added = view->AddWebResourceRequestedFilter(
          filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
      FAILED(added))
    return std::unexpected("cannot serve the page: " + hresult_text(added));
  auto served =
      keep(view->add_WebResourceRequested(
               ResourceRequested::make([this](ICoreWebView2*,
                                              ICoreWebView2WebResourceRequestedEventArgs* args) {
                 return serve(args);
               }).Get(),
               &token),
           &ICoreWebView2::remove_WebResourceRequested, token, "requests");
  if (!served) return served;
  auto messages =
      keep(view->add_WebMessageReceived(
               MessageReceived::make([this](ICoreWebView2*,
                                            ICoreWebView2WebMessageReceivedEventArgs* args) {
                 return receive(args);
               }).Get(),
               &token),
           &ICoreWebView2::remove_WebMessageReceived, token, "messages");
  if (!messages) return messages;
  // Only the program's own page: every other address is refused, and so are new windows and
  // every permission the page might ask for.
  auto navigation =
      keep(view->add_NavigationStarting(
               NavigationStarting::make([](ICoreWebView2*,
                                           ICoreWebView2NavigationStartingEventArgs* args) {
                 RuntimeText uri;
                 // A URI that cannot be read is refused as well.
                 if (FAILED(args->get_Uri(uri.out())) || !is_own_origin(uri.view()))
                   args->put_Cancel(TRUE);
                 return S_OK;
               }).Get(),
               &token),
           &ICoreWebView2::remove_NavigationStarting, token, "navigations");
  if (!navigation) return navigation;
  auto loading =
      keep(view->add_ContentLoading(
               ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
                 // A new document has no handlers yet; the old one's are gone with it.
                 listeners_.clear();
                 return S_OK;
               }).Get(),
               &token),
           &ICoreWebView2::remove_ContentLoading, token, "documents");
  if (!loading) return loading;
  auto windows =
      keep(view->add_NewWindowRequested(
               NewWindowRequested::make([](ICoreWebView2*,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) {
                 args->put_Handled(TRUE);  // handled, and no window given: none opens
                 return S_OK;
               }).Get(),
               &token),
           &ICoreWebView2::remove_NewWindowRequested, token, "new windows");
  if (!windows) return windows;
  return keep(view->add_PermissionRequested(
                  PermissionRequested::make([](ICoreWebView2*,
                                               ICoreWebView2PermissionRequestedEventArgs* args) {
                    // Every permission is denied, whatever its kind.
                    args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                    return S_OK;
                  }).Get(),
                  &token),
              &ICoreWebView2::remove_PermissionRequested, token, "permission requests");
}

std::expected<void, std::string> RuntimeWebView::watch_process_failures() {
  EventRegistrationToken token{};
  if (const HRESULT added = runtime_->view->add_ProcessFailed(
          ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            return process_failed(args);
          }).Get(),
          &token);
      FAILED(added))
    return std::unexpected("cannot watch the web view's processes: " + hresult_text(added));
  registrations_.emplace_back(&ICoreWebView2::remove_ProcessFailed, token);
  return {};
}

// An event whose kind cannot be read is ignored.
HRESULT RuntimeWebView::process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
  if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view has moved to its closed state: only a new one shows the page again.
      if (options_.on_browser_gone) options_.on_browser_gone();
      return S_OK;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED: {
      // A new render process stands ready, on a blank page since the runtime's error page is off.
      std::fprintf(stderr, "vellorin: the page's render process ended; loading the page again\n");
      // Loads the start page again, as in start's last step.
      if (const HRESULT navigated = runtime_->view->Navigate(start_uri().c_str());
          FAILED(navigated))
        std::fprintf(stderr, "vellorin: cannot load the page again: %s\n",
                     hresult_text(navigated).c_str());
      return S_OK;
    }
    default:
      // Frames, helpers and the GPU process are restarted by the runtime; an unresponsive page is
      // told again every few seconds until it answers.
      return S_OK;
  }
}

std::wstring RuntimeWebView::start_uri() const {
  return std::wstring(kPageOrigin) + L"/" + os::win32::wide(options_.context->main_window.url);
}

void RuntimeWebView::disable_browser_accelerator_keys() {
  // Runtimes without the setting keep their keys; nothing else changes.
  ComPtr<ICoreWebView2Settings> settings;
  // Without a view or its settings nothing changes.
  if (!runtime_->view || FAILED(runtime_->view->get_Settings(&settings)) || !settings) return;
  ComPtr<ICoreWebView2Settings3> settings3;
  if (FAILED(settings->QueryInterface(IID_ICoreWebView2Settings3,
                                      reinterpret_cast<void**>(settings3.GetAddressOf()))) ||
      !settings3)
    return;
  // Settings3 comes from QueryInterface; a runtime without it is left as it is.
  settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

bool RuntimeWebView::shows_own_page() const {
  RuntimeText uri;
  // False before the view exists, when the source cannot be read, or on another origin.
  return runtime_->view && SUCCEEDED(runtime_->view->get_Source(uri.out())) &&
         is_own_origin(uri.view());
}

HRESULT RuntimeWebView::serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
  ComPtr<ICoreWebView2WebResourceRequest> request;
  RuntimeText uri;
  if (FAILED(args->get_Request(&request)) || !request || FAILED(request->get_Uri(uri.out())) ||
      !is_own_origin(uri.view()))
    return S_OK;  // not ours: the runtime goes on without an answer of ours
  const host::AppContext& context = *options_.context;
  // With no asset for the path, the answer is 404 with an empty body and no headers.
  auto asset = host::serve_asset(context.assets.entries, request_path(uri.view()),
                                 context.content_security_policy);
  ComPtr<IStream> body;
  // The stream frees its memory when released.
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &body)) || !body) return E_OUTOFMEMORY;
  std::wstring headers;
  int status = 404;
  const wchar_t* reason = L"Not Found";
  if (asset) {
    ULONG written = 0;
    // Empty bodies skip Write; a write shorter than the body counts as a failure.
    if (!asset->body.empty() &&
        (FAILED(
             body->Write(asset->body.data(), static_cast<ULONG>(asset->body.size()), &written)) ||
         written != asset->body.size()))
      return E_OUTOFMEMORY;
    // Rewound, so the runtime reads the body from its start.
    if (FAILED(body->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr))) return E_FAIL;
    status = 200;
    reason = L"OK";
    // Headers are separated by CRLF; the policy header is added only when the asset carries one.
    headers = L"Content-Type: " + os::win32::wide(asset->content_type);
    if (asset->content_security_policy)
      headers +=
          L"\r\nContent-Security-Policy: " + os::win32::wide(*asset->content_security_policy);
  }
  ComPtr<ICoreWebView2WebResourceResponse> response;
  // The response is made by the environment that start stored.
  if (FAILED(runtime_->environment->CreateWebResourceResponse(body.Get(), status, reason,
                                                              headers.c_str(), &response)) ||
      !response)
    return E_FAIL;
  return args->put_Response(response.Get());
}

HRESULT RuntimeWebView::receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
  RuntimeText source;
  RuntimeText message;
  // Only the program's own page reaches the program.
  if (FAILED(args->get_Source(source.out())) || !is_own_origin(source.view()) ||
      FAILED(args->get_WebMessageAsJson(message.out())))
    return S_OK;
  // Only a JSON object is taken; anything else is dropped without an answer.
  auto parsed = json::parse(os::win32::utf8(message.view()));
  if (!parsed || !parsed->is_object()) return S_OK;
  if (parsed->find("signal") != nullptr) {
    page_signal(*parsed);
    return S_OK;
  }
  const json::Value* id = parsed->find("id");
  if (id == nullptr || !id->is_number() || !id->as_number()->is_integer) return S_OK;
  // The id's own text is echoed back, so id 7 gives {"id":7,"reply":...}, with the reply text then
  // quoted as a JSON string.
  const std::string head = "{\"id\":" + id->as_number()->text + ",\"reply\":";
  // Holds Runtime weakly, so a reply resolved after the view is gone is dropped.
  auto send = [runtime = std::weak_ptr<Runtime>(runtime_), head](host::Reply reply) {
    if (auto alive = runtime.lock())
      alive->post(head + json::quote(reply_text(std::move(reply))) + "}");
  };
  const json::Value* command = parsed->find("command");
  const json::Value* body = parsed->find("args");
  if (command == nullptr || !command->is_string() || body == nullptr || !body->is_object()) {
    // A usable id with a bad command or args still gets an error under that id.
    send(host::ErrorReply{"The page sent a message the host cannot read"});
    return S_OK;
  }
  // The origin as the call arrives: window "main", its page the program's own (checked above).
  host::InvokeOrigin origin{.window_label = std::string(options_.context->main_window.label),
                            .local = true};
  // on_invoke receives the resolver, which owns send.
  options_.on_invoke(host::InvokeRequest{.command = *command->as_string(),
                                         .body = *body,
                                         .app = nullptr,
                                         .resolver = host::Resolver(std::move(send))},
                     std::move(origin));
  return S_OK;
}

// The page's words: "ready" once it stands complete, "drawn" with the number of the host's ask,
// "background" when its theme changed; each with the page's background.
void RuntimeWebView::page_signal(const json::Value& message) {
  // The background is applied before the signal name is checked, so any signal may carry one; a
  // colour parse_page_color rejects is ignored.
  const json::Value* background = message.find("background");
  if (background != nullptr && background->as_string() && options_.on_page_background)
    if (auto color = parse_page_color(*background->as_string()))
      options_.on_page_background(*color);
  // Not null: receive calls this only when "signal" is present.
  const std::string* name = message.find("signal")->as_string();
  if (name == nullptr) return;
  if (*name == "ready" && options_.on_page_ready) {
    options_.on_page_ready();
  } else if (*name == "drawn" && options_.on_page_drawn) {
    const json::Value* frame = message.find("frame");
    unsigned number = 0;
    if (frame == nullptr || !frame->is_number() || !frame->as_number()->is_integer) return;
    const std::string& text = frame->as_number()->text;
    // Parsing into an unsigned value refuses "-1" and anything above its range, such as
    // "4294967296" for 32 bits.
    if (std::from_chars(text.data(), text.data() + text.size(), number).ec != std::errc()) return;
    options_.on_page_drawn(number);
  }
}

void RuntimeWebView::ask_drawn(unsigned frame) {
  // Sends {"drawn":N}; the page's "drawn" signal answers with the same number.
  runtime_->post("{\"drawn\":" + std::to_string(frame) + "}");
}

void RuntimeWebView::set_background(COLORREF color) {
  // Runtimes without the setting show white where the page has not drawn.
  ComPtr<ICoreWebView2Controller2> controller2;
  if (!runtime_->controller ||
      FAILED(runtime_->controller->QueryInterface(
          IID_ICoreWebView2Controller2, reinterpret_cast<void**>(controller2.GetAddressOf()))) ||
      !controller2)
    return;
  // Fully opaque, using the COLORREF's red, green and blue.
  const COREWEBVIEW2_COLOR opaque{
      .A = 255, .R = GetRValue(color), .G = GetGValue(color), .B = GetBValue(color)};
  if (const HRESULT set = controller2->put_DefaultBackgroundColor(opaque); FAILED(set))
    std::fprintf(stderr, "vellorin: cannot set the web view's background: %s\n",
                 hresult_text(set).c_str());
}

void RuntimeWebView::deliver(std::string_view event, std::string_view payload_json) {
  const auto targets = listeners_.for_event(event);
  // Nothing is sent when no listener wants the event.
  if (targets.empty()) return;
  std::string message = "{\"event\":" + json::quote(event) +
                        ",\"payload\":" + std::string(payload_json) + ",\"targets\":[";
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (i > 0) message += ',';
    message += '[' + std::to_string(targets[i].id) + ',' + std::to_string(targets[i].handler) + ']';
  }
  message += "]}";
  runtime_->post(message);
}

}  // namespace

void create_webview(WebViewOptions options, std::function<void(WebViewResult)> done) {
  // The loader beside the program, never one found elsewhere on the search path.
  auto executable = module_path();
  if (!executable) {
    // On each early failure done runs before create_webview returns.
    done(std::unexpected(executable.error()));
    return;
  }
  const std::filesystem::path loader_path = executable->parent_path() / L"WebView2Loader.dll";
  // It stays loaded for the life of the process, even when nothing could be made: the runtime's
  // callbacks come back through its code, and a completion that fails may still be running there.
  HMODULE module = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    done(std::unexpected("cannot load the web view's loader " +
                         os::win32::utf8(loader_path.native()) + ": " +
                         os::win32::last_error_text()));
    return;
  }
  auto create = entry_point<CreateEnvironment>(module, "CreateCoreWebView2EnvironmentWithOptions");
  auto available =
      entry_point<AvailableVersion>(module, "GetAvailableCoreWebView2BrowserVersionString");
  if (create == nullptr || available == nullptr) {
    done(std::unexpected("the web view's loader " + os::win32::utf8(loader_path.native()) +
                         " lacks its entry points: " + os::win32::last_error_text()));
    return;
  }
  // Without a runtime nothing is made, on disk or elsewhere.
  RuntimeText version;
  if (const HRESULT found = available(nullptr, version.out());
      FAILED(found) || version.view().empty()) {
    done(std::unexpected("no WebView2 runtime is installed" +
                         (FAILED(found) ? ": " + hresult_text(found) : std::string())));
    return;
  }
  // The data folder is made only once a runtime was found.
  if (auto made = os::create_private_dir(options.user_data_folder); !made) {
    done(std::unexpected("cannot create the web view's data folder " +
                         os::win32::utf8(options.user_data_folder.native()) + ": " +
                         made.error().message()));
    return;
  }
  // From new because start hands ownership to its chain of completions.
  auto* view = new RuntimeWebView(std::move(options));
  view->start(create, std::move(done));
}

}  // namespace win32_backend
