// A stand-in for the web view's loader library, built from the SDK's own declarations: its
// environment, controller and web view answer the program as the runtime does (completions called
// back from the main thread's message loop), and it plays a page from a script that a test writes,
// so that the program's side of the web view can be watched under Wine, which has no runtime.
//
// VELLORIN_STANDIN_DIR names the folder of the run: the stand-in reads page.txt there, one step a
// line, and plays it as the program loads its page, and appends to log.txt what the program did;
// the body of each response it was given goes to body-N. Steps:
//   request PATH        a request of the page for PATH on the page's own origin
//   message JSON        a message from the page
//   navigate URI        the page asks to go to URI
//   new-window URI      the page asks for a new window
//   permission          the page asks for the microphone
//   signal NAME         {"signal": NAME} from the page
//   context-menu NAMES  the runtime's context menu with these items ("-" a separator)
//   crash browser       the browser process ends: the web view is closed for good
//   crash render        the page's render process ends: a blank page stands in the web view
// A load of the page plays the steps up to the next crash; the load after it plays on from there.
// An ask of the program's for the page's drawn word is answered at once, with the background that
// VELLORIN_STANDIN_BACKGROUND names.
// VELLORIN_STANDIN_FAIL makes one step of the making fail: "no-runtime", "environment" or
// "controller"; VELLORIN_STANDIN_WITHHOLD makes the runtime never call the program back at one:
// "environment" or "controller".
//
// As the runtime's in windowed hosting, the controller has a child window of the program's window
// over the web view's bounds, which takes every mouse hit test there as the page's own. The page
// has a header along its top, as the program's page does, marked as the window's drag region:
// a press there asks the program to drag the window, a second press soon after at the same place
// to maximise or restore it.

#define CINTERFACE
#define COBJMACROS
#include <windows.h>
#include <WebView2.h>
#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every slot that the program has no business calling answers E_NOTIMPL.
HRESULT STDMETHODCALLTYPE not_implemented() { return E_NOTIMPL; }
// AddRef and Release both answer a fixed count of 1, because no object here is ever freed; the
// void* parameter lets this one function be cast into the slot of any interface's table.
ULONG STDMETHODCALLTYPE one(void*) { return 1; }

// Treats a vtable struct as an array of function pointers and writes not_implemented into every
// slot, so any slot an object does not set later answers E_NOTIMPL instead of holding null. The
// slot count is sizeof(Vtbl) / sizeof(Stub): a 24-byte table of 8-byte pointers gets 3 writes.
template <class Vtbl>
void fill(Vtbl& table) {
  using Stub = HRESULT(STDMETHODCALLTYPE*)();
  const Stub stub = &not_implemented;
  // memcpy copies the pointer's bits into slots whose declared types all differ from Stub, which
  // plain assignment would not allow.
  auto* slots = reinterpret_cast<unsigned char*>(&table);
  for (std::size_t i = 0; i < sizeof(Vtbl) / sizeof(Stub); ++i)
    std::memcpy(slots + i * sizeof(Stub), &stub, sizeof stub);
}

// A variable that is unset or empty gives length 0. A value of 2048 characters or more makes the
// call return the size it needs, which is at least 2048. Both cases come back as an empty string,
// so an over-long VELLORIN_STANDIN_DIR acts as if it were unset.
std::wstring environment_value(const wchar_t* name) {
  wchar_t buffer[2048];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 2048);
  return length > 0 && length < 2048 ? std::wstring(buffer, length) : std::wstring();
}

// Converts UTF-16 to UTF-8 in two passes: the first, with no output buffer, returns the byte count
// and the second fills a string of exactly that size. For example, L"café" (4 units) becomes 5
// bytes. Empty input returns early because a zero-length conversion returns 0, the same value as
// failure.
std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

// Converts UTF-8 to UTF-16 with the same two-pass sizing as narrow; for example, the 5 bytes of
// "café" become 4 units.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

// Strings handed out through the interfaces' LPWSTR* out-parameters are freed by the caller with
// CoTaskMemFree, so each one is a CoTaskMemAlloc copy with its own terminating zero. If allocation
// fails, the function returns nullptr.
LPWSTR task_text(std::wstring_view text) {
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy == nullptr) return nullptr;
  text.copy(copy, text.size());
  copy[text.size()] = L'\0';
  return copy;
}

// Read anew at every call. An empty result means there is no run folder: log writes nothing, and
// page.txt and body-N resolve against a bare backslash path.
std::wstring folder() { return environment_value(L"VELLORIN_STANDIN_DIR"); }

// Opens, appends and closes for each line, so every line is on disk by the time log returns and a
// test can read log.txt at any moment. Binary mode keeps '\n' from being turned into CRLF.
void log(const std::string& line) {
  if (folder().empty()) return;
  std::ofstream out(std::filesystem::path(folder() + L"\\log.txt"),
                    std::ios::app | std::ios::binary);
  out << line << '\n';
}

// The whole variable must equal the step's name. An unset variable reads as empty and matches none
// of the names passed in.
bool failing(const wchar_t* step) { return environment_value(L"VELLORIN_STANDIN_FAIL") == step; }
bool withheld(const wchar_t* step) {
  return environment_value(L"VELLORIN_STANDIN_WITHHOLD") == step;
}

// Work for the main thread's message loop, in the order posted, as the runtime calls back.
class Loop {
 public:
  // The message-only window is created by the first call, on the calling thread. Posted WM_APP
  // messages reach only that thread's queue, so the work runs only while that thread serves its
  // messages.
  static Loop& get() {
    static Loop loop;
    return loop;
  }
  // Queues the work and posts one WM_APP for it. Each message runs exactly one item, in FIFO
  // order, so other window messages can come between items, as they do between the runtime's
  // callbacks.
  void post(std::function<void()> work) {
    work_.push_back(std::move(work));
    PostMessageW(window_, WM_APP, 0, 0);
  }

 private:
  // HWND_MESSAGE makes the window invisible and not enumerable; it only receives the WM_APP
  // messages that post sends.
  Loop() {
    WNDCLASSW type{};
    type.lpfnWndProc = &Loop::procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = L"vellorin-standin-loop";
    RegisterClassW(&type);
    window_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              type.hInstance, nullptr);
  }
  // Pops the item before running it, so work that posts more work, or that serves messages
  // re-entrantly inside its call, never runs the same item twice. A WM_APP that arrives while the
  // queue is empty does nothing.
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != WM_APP) return DefWindowProcW(hwnd, message, wparam, lparam);
    Loop& loop = get();
    if (loop.work_.empty()) return 0;
    auto work = std::move(loop.work_.front());
    loop.work_.pop_front();
    work();
    return 0;
  }
  HWND window_ = nullptr;
  // Work waiting to run. It has one entry for each WM_APP that is still unhandled.
  std::deque<std::function<void()>> work_;
};

// A handler of the program's, held as the runtime holds it.
template <class Interface>
struct Held {
  // The program's handler gets an AddRef at construction and a Release at destruction, so it stays
  // alive as long as any Held refers to it.
  Interface* handler = nullptr;
  // Set by the event add slots so that a later remove can check it is removing this registration
  // and not a newer one.
  INT64 token = 0;
  explicit Held(Interface* h) : handler(h) {
    if (handler) handler->lpVtbl->AddRef(handler);
  }
  // Copies delegate to the main constructor, so each copy takes its own reference. Posted lambdas
  // capture a Held, and std::function needs copyable captures; without this a copy would release a
  // reference it never took.
  Held(const Held& other) : Held(other.handler) {}
  // Assignment is deleted because copying a pointer over another would lose one reference and
  // double-release the other.
  Held& operator=(const Held&) = delete;
  ~Held() {
    if (handler) handler->lpVtbl->Release(handler);
  }
};

// Objects of the stand-in live as long as the process: reference counts are not kept.
template <class Interface, class Vtbl>
struct Object {
  // iface must be the first member so that an Interface* equals the address of its Object; of()
  // and the QueryInterface lambda cast one into the other on that basis.
  Interface iface{};
  // Each object has its own table, so objects of one interface type can answer differently;
  // several later set slots on a static instance just before use.
  Vtbl vtbl{};
  std::vector<const IID*> iids;
  // The base constructor runs before any derived body, so fill and the IUnknown slots are set
  // first and a derived constructor's own slot assignments overwrite the E_NOTIMPL stubs.
  Object(std::initializer_list<const IID*> ids) : iids(ids) {
    fill(vtbl);
    vtbl.AddRef = reinterpret_cast<decltype(vtbl.AddRef)>(&one);
    vtbl.Release = reinterpret_cast<decltype(vtbl.Release)>(&one);
    // Answers the same pointer for IUnknown and for every listed IID; one table serves a whole
    // chain such as Settings, Settings2 and Settings3, because each later interface begins with
    // the earlier one's slots. No AddRef is made, because counts are not kept.
    vtbl.QueryInterface = [](Interface* self, REFIID iid, void** out) -> HRESULT {
      auto* object = reinterpret_cast<Object*>(self);
      if (out == nullptr) return E_POINTER;
      if (IsEqualIID(iid, IID_IUnknown)) {
        *out = self;
        return S_OK;
      }
      for (const IID* id : object->iids)
        if (IsEqualIID(iid, *id)) {
          *out = self;
          return S_OK;
        }
      *out = nullptr;
      return E_NOINTERFACE;
    };
    iface.lpVtbl = &vtbl;
  }
  // Valid only for a pointer that came from an Object of this exact type; it casts the interface
  // pointer back to its containing object.
  static Object& of(Interface* self) { return *reinterpret_cast<Object*>(self); }
};

// Holds what the program passed to CreateWebResourceResponse so that request() can read the
// status, headers and body back.
struct Response : Object<ICoreWebView2WebResourceResponse, ICoreWebView2WebResourceResponseVtbl> {
  Response() : Object({&IID_ICoreWebView2WebResourceResponse}) {}
  // AddRef'd in CreateWebResourceResponse and read from its current position by body_of.
  IStream* content = nullptr;
  int status = 0;
  std::wstring reason;
  std::wstring headers;
};

// Reads in 64 KiB chunks until a Read fails or returns zero bytes. For example, a 150000-byte
// stream reads 65536, 65536, 18928 and then 0. Reading starts at the stream's current position,
// and a failing Read keeps whatever was read before it.
std::string body_of(IStream* stream) {
  std::string body;
  if (stream == nullptr) return body;
  char buffer[65536];
  ULONG read = 0;
  while (SUCCEEDED(stream->lpVtbl->Read(stream, buffer, sizeof buffer, &read)) && read > 0)
    body.append(buffer, read);
  return body;
}

class WebView;

// Each put_ slot logs "setting NAME 1" or "setting NAME 0" so a test can check what the program
// chose. Every other slot, getters included, answers E_NOTIMPL.
struct Settings : Object<ICoreWebView2Settings3, ICoreWebView2Settings3Vtbl> {
  Settings()
      : Object({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                &IID_ICoreWebView2Settings3}) {
// Expands to a captureless lambda for one BOOL setter slot; it ignores self and logs the name with
// the value.
#define VELLORIN_SETTING(slot, name)                                 \
  vtbl.slot = [](ICoreWebView2Settings3*, BOOL value) -> HRESULT {   \
    log(std::string("setting ") + name + " " + (value ? "1" : "0")); \
    return S_OK;                                                     \
  }
    VELLORIN_SETTING(put_IsScriptEnabled, "script");
    VELLORIN_SETTING(put_IsWebMessageEnabled, "web-messages");
    VELLORIN_SETTING(put_AreDefaultScriptDialogsEnabled, "dialogs");
    VELLORIN_SETTING(put_IsStatusBarEnabled, "status-bar");
    VELLORIN_SETTING(put_AreDevToolsEnabled, "dev-tools");
    VELLORIN_SETTING(put_AreDefaultContextMenusEnabled, "context-menus");
    VELLORIN_SETTING(put_AreHostObjectsAllowed, "host-objects");
    VELLORIN_SETTING(put_IsZoomControlEnabled, "zoom");
    VELLORIN_SETTING(put_IsBuiltInErrorPageEnabled, "error-page");
    VELLORIN_SETTING(put_AreBrowserAcceleratorKeysEnabled, "accelerator-keys");
#undef VELLORIN_SETTING
  }
};

const std::wstring kOrigin = L"https://vellorin.localhost";

// A single process-wide web view. Every vtable slot is a captureless lambda, so the slots ignore
// their self pointer and reach this state through get().
class WebView {
 public:
  struct View : Object<ICoreWebView2, ICoreWebView2Vtbl> {
    View() : Object({&IID_ICoreWebView2}) {}
    WebView* owner = nullptr;
  };

  // serve_context_menus replaces the QueryInterface that Object installed; that works only because
  // the base constructor has already run.
  WebView() {
    view_.owner = this;
    serve_context_menus();
    auto& v = view_.vtbl;
    // Hands out the Settings3 object as its base interface. No AddRef is made.
    v.get_Settings = [](ICoreWebView2*, ICoreWebView2Settings** out) -> HRESULT {
      *out = reinterpret_cast<ICoreWebView2Settings*>(&get().settings_.iface);
      return S_OK;
    };
    v.get_Source = [](ICoreWebView2*, LPWSTR* out) -> HRESULT {
      *out = task_text(get().source_);
      return S_OK;
    };
    // After close() or a browser crash the view refuses navigation. Otherwise navigate only queues
    // the work, so the program's NavigationStarting handler runs later from the loop and never
    // inside this call.
    v.Navigate = [](ICoreWebView2*, LPCWSTR uri) -> HRESULT {
      if (get().closed_) return E_FAIL;
      get().navigate(uri);
      return S_OK;
    };
    v.AddScriptToExecuteOnDocumentCreated =
        [](ICoreWebView2*, LPCWSTR script,
           ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) -> HRESULT {
      // A null script is treated as empty, so it counts as no bridge.
      const std::wstring text(script != nullptr ? script : L"");
      // The script counts as a bridge only if it mentions chrome.webview before its first
      // __VELLORIN_HOST__. For example, "chrome.webview.x; __VELLORIN_HOST__" gives 1, and
      // "__VELLORIN_HOST__; chrome.webview" gives 0.
      const bool bridge = text.find(L"chrome.webview") != std::wstring::npos &&
                          text.find(L"__VELLORIN_HOST__") != std::wstring::npos &&
                          text.find(L"chrome.webview") < text.find(L"__VELLORIN_HOST__");
      log(std::string("script bridge=") + (bridge ? "1" : "0"));
      get().scripts_ = true;
      // The completion is called back from the loop with the fixed id "script-1". The captured
      // Held keeps the handler alive until the lambda is destroyed.
      Loop::get().post(
          [held = Held(done)] { held.handler->lpVtbl->Invoke(held.handler, S_OK, L"script-1"); });
      return S_OK;
    };
    // Only logs the filter. Request steps are played to the handler whatever filters were added.
    v.AddWebResourceRequestedFilter = [](ICoreWebView2*, LPCWSTR uri,
                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT) -> HRESULT {
      log("filter " + narrow(uri));
      return S_OK;
    };
    v.PostWebMessageAsJson = [](ICoreWebView2*, LPCWSTR json) -> HRESULT {
      if (get().closed_) return E_FAIL;
      log("posted " + narrow(json));
      get().answer_drawn_ask(narrow(json));
      return S_OK;
    };
// Each event keeps one handler. A new add replaces and releases the one before it, and tokens
// count up from tokens_, so the first registration on the view gets token 1. Remove clears the
// slot only when the token matches, so removing a stale registration leaves the newer one in
// place.
#define VELLORIN_EVENT(add, remove, Interface, member)                                       \
  v.add = [](ICoreWebView2*, Interface* handler, EventRegistrationToken* token) -> HRESULT { \
    if (get().closed_) return E_FAIL;                                                        \
    get().member = std::make_shared<Held<Interface>>(handler);                               \
    token->value = get().member->token = ++get().tokens_;                                    \
    return S_OK;                                                                             \
  };                                                                                         \
  v.remove = [](ICoreWebView2*, EventRegistrationToken token) -> HRESULT {                   \
    if (get().member && get().member->token == token.value) get().member.reset();            \
    return S_OK;                                                                             \
  }
    VELLORIN_EVENT(add_WebResourceRequested, remove_WebResourceRequested,
                   ICoreWebView2WebResourceRequestedEventHandler, on_request_);
    VELLORIN_EVENT(add_WebMessageReceived, remove_WebMessageReceived,
                   ICoreWebView2WebMessageReceivedEventHandler, on_message_);
    VELLORIN_EVENT(add_NavigationStarting, remove_NavigationStarting,
                   ICoreWebView2NavigationStartingEventHandler, on_navigation_);
    VELLORIN_EVENT(add_ContentLoading, remove_ContentLoading,
                   ICoreWebView2ContentLoadingEventHandler, on_loading_);
    VELLORIN_EVENT(add_NewWindowRequested, remove_NewWindowRequested,
                   ICoreWebView2NewWindowRequestedEventHandler, on_new_window_);
    VELLORIN_EVENT(add_PermissionRequested, remove_PermissionRequested,
                   ICoreWebView2PermissionRequestedEventHandler, on_permission_);
    VELLORIN_EVENT(add_ProcessFailed, remove_ProcessFailed, ICoreWebView2ProcessFailedEventHandler,
                   on_process_failed_);
#undef VELLORIN_EVENT
  }

  // The web view is constructed on first use, which is either the first slot call that reaches it
  // or a Controller's make.
  static WebView& get() {
    static WebView view;
    return view;
  }
  ICoreWebView2* view() { return &view_.iface; }
  // Set when the environment completion runs, even when that completion reports failure.
  ICoreWebView2Environment* environment = nullptr;
  // The program's window, as given to CreateCoreWebView2Controller. answer_drawn_ask checks
  // whether it is visible.
  HWND parent = nullptr;

  // The page answers an ask for its drawn word from the loop, as a page that draws does, with the
  // background that VELLORIN_STANDIN_BACKGROUND names; the log tells whether the program's
  // window was on the screen when the ask came.
  void answer_drawn_ask(const std::string& json) {
    const std::string head = "{\"drawn\":";
    // Accepts only JSON that starts exactly with {"drawn": and ends with }. The frame is taken
    // unparsed from between them: {"drawn":7} gives the frame "7".
    if (!json.starts_with(head) || json.back() != '}') return;
    const std::string frame = json.substr(head.size(), json.size() - head.size() - 1);
    log("asked drawn " + frame + " window=" + (IsWindowVisible(parent) ? "shown" : "hidden"));
    // The background is read when the ask arrives, not when the answer runs.
    const std::string background = narrow(environment_value(L"VELLORIN_STANDIN_BACKGROUND"));
    // The answer is posted so it reaches the program after PostWebMessageAsJson has returned. For
    // example, it arrives as {"signal":"drawn","frame":7,"background":"…"}.
    Loop::get().post([this, frame, background] {
      message("{\"signal\":\"drawn\",\"frame\":" + frame + ",\"background\":\"" + background +
              "\"}");
    });
  }

  // A new controller's web view: nothing of the one before it is left.
  void renew() {
    // Clears only the view's own state. next_step_, read_ and the list of steps are kept, so the
    // next load plays on after the crash that ended the last one. Handlers are cleared only by a
    // browser crash.
    closed_ = false;
    scripts_ = false;
    source_.clear();
  }
  // From here on, Navigate, PostWebMessageAsJson and every add_ answer E_FAIL; handlers that are
  // already held stay held.
  void close() { closed_ = true; }

  // A press on the page at `at`: in its header, the page asks the program
  // to drag the window, or at a second press soon after, to maximise or restore it.
  void pressed(POINT at) {
    // Coordinates are in the child window's client area, so the header is its top 40 pixels;
    // presses lower on the page are ignored.
    constexpr int kHeaderHeight = 40;
    if (closed_ || at.y >= kHeaderHeight) return;
    // By the presses' own times, as the engine counts them, not by when they are handled.
    const DWORD now = static_cast<DWORD>(GetMessageTime());
    // A press counts as second when it follows a counted press within the double-click time and
    // lies within half the double-click rectangle on each axis. For example, with 500 ms and a
    // 4-pixel rectangle, (100,10) then (101,12) 300 ms later is second. The unsigned subtraction
    // stays correct when the tick count wraps.
    const bool second = presses_ > 0 && now - last_press_ <= GetDoubleClickTime() &&
                        std::abs(at.x - last_at_.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                        std::abs(at.y - last_at_.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // A second press resets the count, so a third press in the same spot starts a drag again
    // rather than toggling twice.
    presses_ = second ? 0 : 1;
    last_press_ = now;
    last_at_ = at;
    const char* command = second ? "host:window.toggle_maximize" : "host:window.start_dragging";
    log(std::string("page asks ") + command);
    // Page call ids start at 1001 and rise by one with each press.
    message("{\"id\":" + std::to_string(++page_calls_) + ",\"command\":\"" + command +
            "\",\"args\":{}}");
  }

 private:
  // Asks the program's navigation handler; true when it let the navigation go on.
  bool navigation_allowed(const std::wstring& uri) {
    // The static args object is reused by every call; uri and cancel are reset and the slots are
    // set again each time.
    struct Args : Object<ICoreWebView2NavigationStartingEventArgs,
                         ICoreWebView2NavigationStartingEventArgsVtbl> {
      Args() : Object({&IID_ICoreWebView2NavigationStartingEventArgs}) {}
      std::wstring uri;
      BOOL cancel = FALSE;
    };
    static Args args;
    args.uri = uri;
    args.cancel = FALSE;
    args.vtbl.get_Uri = [](ICoreWebView2NavigationStartingEventArgs* self, LPWSTR* out) -> HRESULT {
      *out = task_text(static_cast<Args&>(Args::of(self)).uri);
      return S_OK;
    };
    args.vtbl.put_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self,
                              BOOL cancel) -> HRESULT {
      static_cast<Args&>(Args::of(self)).cancel = cancel;
      return S_OK;
    };
    args.vtbl.get_Cancel = [](ICoreWebView2NavigationStartingEventArgs* self,
                              BOOL* cancel) -> HRESULT {
      *cancel = static_cast<Args&>(Args::of(self)).cancel;
      return S_OK;
    };
    // The handler is copied first so it stays alive even if the program removes it during Invoke.
    // Without a handler the navigation is allowed.
    if (auto handler = on_navigation_)
      handler->handler->lpVtbl->Invoke(handler->handler, view(), &args.iface);
    return !args.cancel;
  }

  void navigate(const std::wstring& uri) {
    // scripts_ is read at the time of the call, so the log tells whether
    // AddScriptToExecuteOnDocumentCreated came before this Navigate.
    log(std::string("navigate ") + narrow(uri) + (scripts_ ? " after-script" : " before-script"));
    Loop::get().post([this, uri] {
      // A cancelled navigation stops before source_ changes, before ContentLoading and before any
      // step is played.
      if (!navigation_allowed(uri)) {
        log("navigation " + narrow(uri) + " cancelled");
        return;
      }
      // From now on get_Source, the source of each message and the URI of each permission ask all
      // report this URI.
      source_ = uri;
      struct Loading
          : Object<ICoreWebView2ContentLoadingEventArgs, ICoreWebView2ContentLoadingEventArgsVtbl> {
        Loading() : Object({&IID_ICoreWebView2ContentLoadingEventArgs}) {}
      };
      // Its args have no slots beyond IUnknown; any other call answers E_NOTIMPL.
      static Loading loading;
      if (auto handler = on_loading_)
        handler->handler->lpVtbl->Invoke(handler->handler, view(), &loading.iface);
      // page.txt is read only on the first allowed load. CR is stripped so CRLF files work, blank
      // lines are skipped, and a missing or empty file leaves no steps, so "done" is logged at
      // once.
      if (!read_) {
        read_ = true;
        std::ifstream page(std::filesystem::path(folder() + L"\\page.txt"), std::ios::binary);
        for (std::string line; std::getline(page, line);) {
          if (!line.empty() && line.back() == '\r') line.pop_back();
          if (!line.empty()) steps_.push_back(line);
        }
        if (steps_.empty()) Loop::get().post([] { log("done"); });
      }
      // This load's steps: up to the next crash, which ends it.
      bool crash = false;
      // Posts the steps up to and including the first crash, each as its own loop item, so work
      // the program posts in answer to one step can run before the next. For example, the steps
      // "request /", "crash render" and "signal ready" give the first load two items and the next
      // load "signal ready".
      while (next_step_ < steps_.size() && !crash) {
        const std::string line = steps_[next_step_++];
        // Any line starting with "crash " ends the load here, even one that play will later log as
        // an unknown step.
        crash = line.starts_with("crash ");
        Loop::get().post([this, line] { play(line); });
      }
      // When a load ends on a crash, "done" is held back. A later load with no steps left, no
      // crash and done_ still false logs it then, and done_ keeps it from being logged again on
      // the loads after.
      if (next_step_ == steps_.size() && !crash && !done_) {
        done_ = true;
        Loop::get().post([] { log("done"); });
      }
    });
  }

  // The context menu's event lives on the web view's eleventh interface, an object of its own.
  struct View11 : Object<ICoreWebView2_11, ICoreWebView2_11Vtbl> {
    View11() : Object({&IID_ICoreWebView2_11}) {}
  };
  void serve_context_menus() {
    // ICoreWebView2_11 is answered with the separate View11 object, and IUnknown and ICoreWebView2
    // with the view itself; any other IID gives E_NOINTERFACE with a null out.
    view_.vtbl.QueryInterface = [](ICoreWebView2* self, REFIID iid, void** out) -> HRESULT {
      if (out == nullptr) return E_POINTER;
      *out = IsEqualIID(iid, IID_ICoreWebView2_11) ? static_cast<void*>(&get().view11_.iface)
             : IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2)
                 ? static_cast<void*>(self)
                 : nullptr;
      return *out != nullptr ? S_OK : E_NOINTERFACE;
    };
    // Unlike the other events, the token is not kept in the Held, and remove clears the handler
    // whatever token it is given.
    view11_.vtbl.add_ContextMenuRequested =
        [](ICoreWebView2_11*, ICoreWebView2ContextMenuRequestedEventHandler* handler,
           EventRegistrationToken* token) -> HRESULT {
      if (get().closed_) return E_FAIL;
      get().on_context_menu_ =
          std::make_shared<Held<ICoreWebView2ContextMenuRequestedEventHandler>>(handler);
      token->value = ++get().tokens_;
      return S_OK;
    };
    view11_.vtbl.remove_ContextMenuRequested = [](ICoreWebView2_11*,
                                                  EventRegistrationToken) -> HRESULT {
      get().on_context_menu_.reset();
      return S_OK;
    };
  }

  // A context menu of the runtime's with the items NAMES (comma-separated, "-" a separator); the
  // log has what the program left of it, or "none" when it showed no menu.
  void context_menu(const std::string& names) {
    // Items are held by shared_ptr, so RemoveValueAtIndex can erase an entry while the items after
    // it keep their addresses; GetValueAtIndex hands out a pointer without AddRef.
    struct Item : Object<ICoreWebView2ContextMenuItem, ICoreWebView2ContextMenuItemVtbl> {
      Item() : Object({&IID_ICoreWebView2ContextMenuItem}) {
        vtbl.get_Name = [](ICoreWebView2ContextMenuItem* self, LPWSTR* out) -> HRESULT {
          *out = task_text(widen(static_cast<Item&>(Item::of(self)).name));
          return S_OK;
        };
        vtbl.get_Kind = [](ICoreWebView2ContextMenuItem* self,
                           COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* out) -> HRESULT {
          *out = static_cast<Item&>(Item::of(self)).name == "-"
                     ? COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR
                     : COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
          return S_OK;
        };
      }
      std::string name;
    };
    struct Items : Object<ICoreWebView2ContextMenuItemCollection,
                          ICoreWebView2ContextMenuItemCollectionVtbl> {
      Items() : Object({&IID_ICoreWebView2ContextMenuItemCollection}) {
        vtbl.get_Count = [](ICoreWebView2ContextMenuItemCollection* self, UINT32* out) -> HRESULT {
          *out = static_cast<UINT32>(static_cast<Items&>(Items::of(self)).items.size());
          return S_OK;
        };
        vtbl.GetValueAtIndex = [](ICoreWebView2ContextMenuItemCollection* self, UINT32 i,
                                  ICoreWebView2ContextMenuItem** out) -> HRESULT {
          auto& items = static_cast<Items&>(Items::of(self)).items;
          // Out-of-range indexes answer E_INVALIDARG; for three items, index 3 is refused.
          if (i >= items.size()) return E_INVALIDARG;
          *out = &items[i]->iface;
          return S_OK;
        };
        vtbl.RemoveValueAtIndex = [](ICoreWebView2ContextMenuItemCollection* self,
                                     UINT32 i) -> HRESULT {
          auto& items = static_cast<Items&>(Items::of(self)).items;
          if (i >= items.size()) return E_INVALIDARG;
          items.erase(items.begin() + i);
          return S_OK;
        };
      }
      std::vector<std::shared_ptr<Item>> items;
    };
    struct Args : Object<ICoreWebView2ContextMenuRequestedEventArgs,
                         ICoreWebView2ContextMenuRequestedEventArgsVtbl> {
      Args() : Object({&IID_ICoreWebView2ContextMenuRequestedEventArgs}) {
        vtbl.get_MenuItems = [](ICoreWebView2ContextMenuRequestedEventArgs* self,
                                ICoreWebView2ContextMenuItemCollection** out) -> HRESULT {
          *out = &static_cast<Args&>(Args::of(self)).items.iface;
          return S_OK;
        };
        vtbl.put_Handled = [](ICoreWebView2ContextMenuRequestedEventArgs* self,
                              BOOL handled) -> HRESULT {
          static_cast<Args&>(Args::of(self)).handled = handled;
          return S_OK;
        };
      }
      Items items;
      BOOL handled = FALSE;
    };
    static Args args;
    args.handled = FALSE;
    args.items.items.clear();
    std::istringstream list(names);
    // Splits the names on commas. "Copy,-,Paste" gives three items, the middle one a separator; an
    // empty NAMES gives none; "a,,b" gives an empty middle item; a trailing comma adds nothing.
    for (std::string name; std::getline(list, name, ',');) {
      auto item = std::make_shared<Item>();
      item->name = name;
      args.items.items.push_back(item);
    }
    if (auto handler = on_context_menu_)
      handler->handler->lpVtbl->Invoke(handler->handler, view(), &args.iface);
    std::string left;
    // Joins the items that remain after the handler ran. If the program removes index 1 from
    // "Copy,-,Paste", the log reads "context-menu Copy,Paste"; if it sets Handled, it reads
    // "context-menu none".
    for (const auto& item : args.items.items) left += (left.empty() ? "" : ",") + item->name;
    log("context-menu " + (args.handled ? std::string("none") : left));
  }

  void play(const std::string& line) {
    // The step name runs up to the first space; a line without a space has an empty rest.
    const auto space = line.find(' ');
    const std::string step = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (step == "request") return request(rest);
    // A message that contains "signal" is also logged as "page …", so a test can see in log.txt
    // where the page signalled.
    if (step == "message" && rest.find("\"signal\"") != std::string::npos) log("page " + rest);
    if (step == "message") return message(rest);
    if (step == "signal") return message("{\"signal\":\"" + rest + "\"}");
    // A navigate step only asks the handler and logs the answer. It changes no source, raises no
    // ContentLoading and plays no steps.
    if (step == "navigate")
      return log("navigation " + rest +
                 (navigation_allowed(widen(rest)) ? " allowed" : " cancelled"));
    if (step == "new-window") return new_window(rest);
    if (step == "permission") return permission();
    if (step == "context-menu") return context_menu(rest);
    // Only "crash browser" and "crash render" are played; any other crash line falls through to
    // "unknown step".
    if (step == "crash" && (rest == "browser" || rest == "render")) return crash(rest == "browser");
    log("unknown step " + line);
  }

  void request(const std::string& path) {
    struct Request : Object<ICoreWebView2WebResourceRequest, ICoreWebView2WebResourceRequestVtbl> {
      Request() : Object({&IID_ICoreWebView2WebResourceRequest}) {}
      std::wstring uri;
    };
    struct Args : Object<ICoreWebView2WebResourceRequestedEventArgs,
                         ICoreWebView2WebResourceRequestedEventArgsVtbl> {
      Args() : Object({&IID_ICoreWebView2WebResourceRequestedEventArgs}) {}
      Request request;
      ICoreWebView2WebResourceResponse* response = nullptr;
    };
    static Args args;
    // The path is appended unchanged, so it needs its own leading slash.
    args.request.uri = kOrigin + widen(path);
    args.response = nullptr;
    args.request.vtbl.get_Uri = [](ICoreWebView2WebResourceRequest* self, LPWSTR* out) -> HRESULT {
      *out = task_text(static_cast<Request&>(Request::of(self)).uri);
      return S_OK;
    };
    // Every request is a GET.
    args.request.vtbl.get_Method = [](ICoreWebView2WebResourceRequest*, LPWSTR* out) -> HRESULT {
      *out = task_text(L"GET");
      return S_OK;
    };
    args.vtbl.get_Request = [](ICoreWebView2WebResourceRequestedEventArgs*,
                               ICoreWebView2WebResourceRequest** out) -> HRESULT {
      *out = &args.request.iface;
      return S_OK;
    };
    args.vtbl.put_Response = [](ICoreWebView2WebResourceRequestedEventArgs*,
                                ICoreWebView2WebResourceResponse* r) -> HRESULT {
      // Remembers the response the program set; a null response means nothing was served.
      args.response = r;
      return S_OK;
    };
    args.vtbl.get_ResourceContext = [](ICoreWebView2WebResourceRequestedEventArgs*,
                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT* out) -> HRESULT {
      *out = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
      return S_OK;
    };
    if (auto handler = on_request_)
      handler->handler->lpVtbl->Invoke(handler->handler, view(), &args.iface);
    if (args.response == nullptr) return log("served " + path + " nothing");
    // Valid only because responses come from CreateWebResourceResponse, which makes them as
    // Response objects.
    auto& response = static_cast<Response&>(Response::of(args.response));
    // Bodies are numbered across the whole run from 1, so the first served response goes to
    // body-1, whichever load it belongs to.
    const std::wstring name = L"body-" + std::to_wstring(++bodies_);
    std::ofstream(std::filesystem::path(folder() + L"\\" + name), std::ios::binary)
        << body_of(response.content);
    std::string headers = narrow(response.headers);
    // Each CRLF becomes "|" so the headers fit on one log line. For example, "Content-Type:
    // text/html\r\nCache-Control: no-store" becomes "Content-Type: text/html|Cache-Control:
    // no-store".
    for (auto at = headers.find("\r\n"); at != std::string::npos; at = headers.find("\r\n"))
      headers.replace(at, 2, "|");
    log("served " + path + " " + std::to_string(response.status) + " " + narrow(name) + " " +
        headers);
  }

  void message(const std::string& json) {
    struct Args : Object<ICoreWebView2WebMessageReceivedEventArgs,
                         ICoreWebView2WebMessageReceivedEventArgsVtbl> {
      Args() : Object({&IID_ICoreWebView2WebMessageReceivedEventArgs}) {}
      std::wstring json;
    };
    static Args args;
    // The JSON is passed on unchecked, exactly as the step wrote it.
    args.json = widen(json);
    args.vtbl.get_Source = [](ICoreWebView2WebMessageReceivedEventArgs*, LPWSTR* out) -> HRESULT {
      *out = task_text(get().source_);
      return S_OK;
    };
    args.vtbl.get_WebMessageAsJson = [](ICoreWebView2WebMessageReceivedEventArgs*,
                                        LPWSTR* out) -> HRESULT {
      *out = task_text(args.json);
      return S_OK;
    };
    // A message from a step is never a plain string, so this answers E_INVALIDARG.
    args.vtbl.TryGetWebMessageAsString = [](ICoreWebView2WebMessageReceivedEventArgs*,
                                            LPWSTR* out) -> HRESULT {
      *out = nullptr;
      return E_INVALIDARG;
    };
    if (auto handler = on_message_)
      handler->handler->lpVtbl->Invoke(handler->handler, view(), &args.iface);
  }

  void new_window(const std::string& uri) {
    struct Args : Object<ICoreWebView2NewWindowRequestedEventArgs,
                         ICoreWebView2NewWindowRequestedEventArgsVtbl> {
      Args() : Object({&IID_ICoreWebView2NewWindowRequestedEventArgs}) {}
      std::wstring uri;
      BOOL handled = FALSE;
      bool window_given = false;
    };
    static Args args;
    args.uri = widen(uri);
    args.handled = FALSE;
    args.window_given = false;
    args.vtbl.get_Uri = [](ICoreWebView2NewWindowRequestedEventArgs*, LPWSTR* out) -> HRESULT {
      *out = task_text(args.uri);
      return S_OK;
    };
    args.vtbl.put_Handled = [](ICoreWebView2NewWindowRequestedEventArgs*, BOOL handled) -> HRESULT {
      args.handled = handled;
      return S_OK;
    };
    args.vtbl.get_Handled = [](ICoreWebView2NewWindowRequestedEventArgs*,
                               BOOL* handled) -> HRESULT {
      *handled = args.handled;
      return S_OK;
    };
    args.vtbl.put_NewWindow = [](ICoreWebView2NewWindowRequestedEventArgs*,
                                 ICoreWebView2*) -> HRESULT {
      args.window_given = true;
      return S_OK;
    };
    if (auto handler = on_new_window_)
      handler->handler->lpVtbl->Invoke(handler->handler, view(), &args.iface);
    // Unhandled, the runtime would open a window of its own.
    log(std::string("new-window ") + (args.handled && !args.window_given ? "refused" : "opened"));
  }

  void permission() {
    struct Args : Object<ICoreWebView2PermissionRequestedEventArgs,
                         ICoreWebView2PermissionRequestedEventArgsVtbl> {
      Args() : Object({&IID_ICoreWebView2PermissionRequestedEventArgs}) {}
      COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    };
    static Args args;
    args.state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    // The permission is asked for the page that is loaded at the time of the ask.
    args.vtbl.get_Uri = [](ICoreWebView2PermissionRequestedEventArgs*, LPWSTR* out) -> HRESULT {
      *out = task_text(get().source_);
      return S_OK;
    };
    args.vtbl.get_PermissionKind = [](ICoreWebView2PermissionRequestedEventArgs*,
                                      COREWEBVIEW2_PERMISSION_KIND* out) -> HRESULT {
      *out = COREWEBVIEW2_PERMISSION_KIND_MICROPHONE;
      return S_OK;
    };
    args.vtbl.put_State = [](ICoreWebView2PermissionRequestedEventArgs*,
                             COREWEBVIEW2_PERMISSION_STATE state) -> HRESULT {
      args.state = state;
      return S_OK;
    };
    args.vtbl.get_State = [](ICoreWebView2PermissionRequestedEventArgs*,
                             COREWEBVIEW2_PERMISSION_STATE* out) -> HRESULT {
      *out = args.state;
      return S_OK;
    };
    if (auto handler = on_permission_)
      handler->handler->lpVtbl->Invoke(handler->handler, view(), &args.iface);
    // Only DENY counts as a refusal; ALLOW, or a state left at DEFAULT, logs "not denied".
    log(std::string("permission ") +
        (args.state == COREWEBVIEW2_PERMISSION_STATE_DENY ? "denied" : "not denied"));
  }

  void crash(bool browser) {
    struct Args
        : Object<ICoreWebView2ProcessFailedEventArgs, ICoreWebView2ProcessFailedEventArgsVtbl> {
      Args() : Object({&IID_ICoreWebView2ProcessFailedEventArgs}) {}
      COREWEBVIEW2_PROCESS_FAILED_KIND kind =
          COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    };
    static Args args;
    args.kind = browser ? COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED
                        : COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    args.vtbl.get_ProcessFailedKind = [](ICoreWebView2ProcessFailedEventArgs*,
                                         COREWEBVIEW2_PROCESS_FAILED_KIND* out) -> HRESULT {
      *out = args.kind;
      return S_OK;
    };
    log(std::string("crash ") + (browser ? "browser" : "render"));
    // The browser process gone, the web view is closed and its handlers are let go after this
    // event; a render process gone, the web view stays, on a blank page.
    auto handler = on_process_failed_;
    if (browser) closed_ = true;
    if (handler) handler->handler->lpVtbl->Invoke(handler->handler, view(), &args.iface);
    // After a browser crash every handler is released, so later steps reach no one until a new
    // controller's view is registered again.
    if (browser) {
      on_request_.reset();
      on_message_.reset();
      on_navigation_.reset();
      on_loading_.reset();
      on_new_window_.reset();
      on_permission_.reset();
      on_process_failed_.reset();
      on_context_menu_.reset();
    }
  }

  // The interface pointer that view() hands out points into this member.
  View view_;
  View11 view11_;
  std::shared_ptr<Held<ICoreWebView2ContextMenuRequestedEventHandler>> on_context_menu_;
  Settings settings_;
  std::wstring source_;
  bool scripts_ = false;
  bool closed_ = false;
  bool read_ = false;
  bool done_ = false;
  // Read from page.txt once and kept across loads and controllers; next_step_ indexes into it.
  std::vector<std::string> steps_;
  std::size_t next_step_ = 0;
  // Either 0 or 1: whether the last press counts as a first press for the next one.
  int presses_ = 0;
  DWORD last_press_ = 0;
  POINT last_at_{};
  int page_calls_ = 1000;
  int bodies_ = 0;
  // Shared by every event's add, so no two registrations ever get the same token.
  INT64 tokens_ = 0;
  std::shared_ptr<Held<ICoreWebView2WebResourceRequestedEventHandler>> on_request_;
  std::shared_ptr<Held<ICoreWebView2WebMessageReceivedEventHandler>> on_message_;
  std::shared_ptr<Held<ICoreWebView2NavigationStartingEventHandler>> on_navigation_;
  std::shared_ptr<Held<ICoreWebView2ContentLoadingEventHandler>> on_loading_;
  std::shared_ptr<Held<ICoreWebView2NewWindowRequestedEventHandler>> on_new_window_;
  std::shared_ptr<Held<ICoreWebView2PermissionRequestedEventHandler>> on_permission_;
  std::shared_ptr<Held<ICoreWebView2ProcessFailedEventHandler>> on_process_failed_;
};

// The runtime's child window over the web view's bounds: every mouse hit test there is the page's.
LRESULT CALLBACK view_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // HTCLIENT makes the child take every hit over the view, so the parent never sees a hit test
    // there.
    case WM_NCHITTEST:
      return HTCLIENT;
    // The short casts keep negative coordinates signed. The point is in the child's client area,
    // the same frame the header height is measured in.
    case WM_LBUTTONDOWN:
      // With capture, the matching button-up comes here even if the mouse has left the child.
      SetCapture(hwnd);  // as the page's engine holds the mouse while a button is down
      WebView::get().pressed(
          POINT{static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))});
      return 0;
    case WM_LBUTTONUP:
      if (GetCapture() == hwnd) ReleaseCapture();
      return 0;
    // Claims the background as erased; WM_PAINT fills the area gray instead.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      if (HDC dc = BeginPaint(hwnd, &paint)) {
        FillRect(dc, &paint.rcPaint, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        EndPaint(hwnd, &paint);
      }
      return 0;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

struct Controller : Object<ICoreWebView2Controller2, ICoreWebView2Controller2Vtbl> {
  HWND child = nullptr;

  Controller() : Object({&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}) {
    // Logs the colour as R,G,B,A; for example, an opaque dark grey logs "background 32,32,32,255".
    vtbl.put_DefaultBackgroundColor = [](ICoreWebView2Controller2*,
                                         COREWEBVIEW2_COLOR c) -> HRESULT {
      log("background " + std::to_string(c.R) + "," + std::to_string(c.G) + "," +
          std::to_string(c.B) + "," + std::to_string(c.A));
      return S_OK;
    };
    vtbl.get_CoreWebView2 = [](ICoreWebView2Controller2*, ICoreWebView2** out) -> HRESULT {
      *out = WebView::get().view();
      return S_OK;
    };
    // Logs the size and then the position; for example, RECT{0,0,800,600} logs "bounds 800x600 at
    // 0,0". The child is moved only if one exists.
    vtbl.put_Bounds = [](ICoreWebView2Controller2* self, RECT r) -> HRESULT {
      log("bounds " + std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top) +
          " at " + std::to_string(r.left) + "," + std::to_string(r.top));
      if (HWND child = of(self).child)
        SetWindowPos(child, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      return S_OK;
    };
    vtbl.put_IsVisible = [](ICoreWebView2Controller2* self, BOOL visible) -> HRESULT {
      log(std::string("visible ") + (visible ? "1" : "0"));
      // SW_SHOWNA shows the child without activating it, so focus stays where the program put it.
      if (HWND child = of(self).child) ShowWindow(child, visible ? SW_SHOWNA : SW_HIDE);
      return S_OK;
    };
    vtbl.MoveFocus = [](ICoreWebView2Controller2*, COREWEBVIEW2_MOVE_FOCUS_REASON) -> HRESULT {
      log("focus");
      return S_OK;
    };
    vtbl.NotifyParentWindowPositionChanged = [](ICoreWebView2Controller2*) -> HRESULT {
      return S_OK;
    };
    vtbl.Close = [](ICoreWebView2Controller2* self) -> HRESULT {
      log("close");
      WebView::get().close();
      // exchange clears child, so a second Close, or a later make, does not destroy the window
      // again.
      if (HWND child = std::exchange(of(self).child, nullptr)) DestroyWindow(child);
      return S_OK;
    };
  }
  static Controller& of(ICoreWebView2Controller2* self) {
    return static_cast<Controller&>(Object::of(self));
  }

  // A new web view in `parent`, hidden until the program shows it.
  void make(HWND parent) {
    // The view's state is reset before the new child exists, so the new controller never sees the
    // closed state of the one before it.
    WebView::get().renew();
    if (child != nullptr) DestroyWindow(std::exchange(child, nullptr));
    WNDCLASSW type{};
    type.lpfnWndProc = &view_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.lpszClassName = L"vellorin-standin-view";
    // A second registration of the class fails harmlessly because the class is already registered.
    RegisterClassW(&type);  // fails harmlessly once the class is there
    RECT client{};
    GetClientRect(parent, &client);
    // The child is sized to the parent's whole client area and, without WS_VISIBLE, stays hidden
    // until put_IsVisible.
    child = CreateWindowExW(0, type.lpszClassName, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0,
                            client.right, client.bottom, parent, nullptr, type.hInstance, nullptr);
  }
};

struct Environment : Object<ICoreWebView2Environment, ICoreWebView2EnvironmentVtbl> {
  Environment() : Object({&IID_ICoreWebView2Environment}) {
    vtbl.CreateCoreWebView2Controller =
        [](ICoreWebView2Environment*, HWND parent,
           ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) -> HRESULT {
      // The log records whether the program passed a real window; the parent is stored either way.
      log(std::string("controller parent=") + (IsWindow(parent) ? "window" : "none"));
      WebView::get().parent = parent;
      // With this withheld, the call succeeds but the completion is never called.
      if (withheld(L"controller")) return S_OK;
      Loop::get().post([held = Held(done), parent] {
        // One controller for the whole process; a new creation re-makes its child window instead
        // of making a new object.
        static Controller controller;
        // On a failing controller nothing is made, and the program gets ERROR_ACCESS_DENIED with a
        // null controller.
        if (!failing(L"controller")) controller.make(parent);
        if (failing(L"controller"))
          held.handler->lpVtbl->Invoke(held.handler, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED),
                                       nullptr);
        else
          held.handler->lpVtbl->Invoke(
              held.handler, S_OK, reinterpret_cast<ICoreWebView2Controller*>(&controller.iface));
      });
      return S_OK;
    };
    vtbl.CreateWebResourceResponse = [](ICoreWebView2Environment*, IStream* content, int status,
                                        LPCWSTR reason, LPCWSTR headers,
                                        ICoreWebView2WebResourceResponse** out) -> HRESULT {
      // Each response is a separate object that is never freed, so the body stays readable when
      // request() reads it back.
      auto* response = new Response();  // one per request, for the run's short life
      // The response keeps the stream, so it takes a reference for as long as it holds it.
      if (content) content->lpVtbl->AddRef(content);
      response->content = content;
      response->status = status;
      response->reason = reason != nullptr ? reason : L"";
      response->headers = headers != nullptr ? headers : L"";
      *out = &response->iface;
      return S_OK;
    };
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  // With no runtime, the version is null and the call fails with ERROR_FILE_NOT_FOUND.
  if (failing(L"no-runtime")) {
    *version = nullptr;
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }
  *version = task_text(L"1.0.0.0 stand-in");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions*,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  // With no runtime, this fails at once and never calls back.
  if (failing(L"no-runtime")) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  // A null folder, or a path that is not a directory, logs "missing".
  const DWORD attributes =
      user_data_folder != nullptr ? GetFileAttributesW(user_data_folder) : INVALID_FILE_ATTRIBUTES;
  log("environment data=" + narrow(user_data_folder != nullptr ? user_data_folder : L"") +
      ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
           ? " exists"
           : " missing"));
  // With this withheld, the call succeeds but the completion is never called.
  if (withheld(L"environment")) return S_OK;
  // The completion comes from the loop, after this function has returned, as the runtime's does.
  Loop::get().post([held = Held(done)] {
    static Environment environment;
    // The environment is recorded before the completion runs, so WebView::environment is set even
    // when the completion reports failure.
    WebView::get().environment = &environment.iface;
    if (failing(L"environment"))
      held.handler->lpVtbl->Invoke(held.handler, HRESULT_FROM_WIN32(ERROR_INVALID_STATE), nullptr);
    else
      held.handler->lpVtbl->Invoke(held.handler, S_OK, &environment.iface);
  });
  return S_OK;
}
