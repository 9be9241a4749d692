/*
 * Wraps a Win32 window whose messages go to a std::function, and builds on it a message-only
 * window that runs posted functions on its own thread. create registers the class, then passes the
 * new object as the creation parameter so procedure can store it in the window's user data at
 * WM_NCCREATE and route each later message to the handler. Messages the handler leaves unanswered
 * go to DefWindowProcW. MainThreadQueue heap-allocates each function and posts its pointer in
 * lparam; the queue window's handler takes ownership back, runs the function and frees it.
 */
#include "backends/win32/message_window.h"

#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

// Private message whose lparam carries a heap-allocated std::function pointer; it lies in the
// WM_APP range, so it cannot collide with system messages.
constexpr UINT kRunPosted = WM_APP + 0x100;

}  // namespace

std::expected<std::unique_ptr<MessageWindow>, std::string> MessageWindow::create(
    const Options& options, Handler handler) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = options.class_name;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  window_class.hIcon = options.icon;
  // A class that exists already (a second window of the same kind in this process) is reused.
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    return std::unexpected("cannot register a window class: " + os::win32::last_error_text());

  // The object must exist before CreateWindowExW, because messages sent during creation already
  // find it through the pointer passed as the last argument.
  std::unique_ptr<MessageWindow> window(new MessageWindow(std::move(handler)));
  window->class_name_ = options.class_name;
  const RECT& b = options.bounds;
  HWND hwnd = CreateWindowExW(options.ex_style, options.class_name, options.title, options.style,
                              b.left, b.top, b.right - b.left, b.bottom - b.top, options.parent,
                              nullptr, instance, window.get());
  if (hwnd == nullptr)
    return std::unexpected("cannot create a window: " + os::win32::last_error_text());
  window->hwnd_ = hwnd;
  return window;
}

MessageWindow::~MessageWindow() {
  // DestroyWindow delivers WM_NCDESTROY, which clears the stored pointer, so no message after this
  // one reaches the object being destroyed.
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
  // Fails while another window of the class lives; the last one's owner unregisters it.
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

LRESULT CALLBACK MessageWindow::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // Messages that arrive before WM_NCCREATE find no pointer yet and get only the default handling.
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // The pointer is cleared before the handler sees WM_NCDESTROY, so no later message reaches the
  // object; self still holds it for this last call.
  if (message == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  if (self != nullptr && self->handler_) {
    if (auto answer = self->handler_(hwnd, message, wparam, lparam)) return *answer;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

std::expected<std::unique_ptr<MainThreadQueue>, std::string> MainThreadQueue::create() {
  auto window = MessageWindow::create(
      {.class_name = L"com.vellorin.app-queue", .parent = HWND_MESSAGE},
      [](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
        if (message != kRunPosted) return std::nullopt;
        // Takes back the ownership that post gave up, so each function is freed right after it has
        // run.
        std::unique_ptr<std::function<void()>> work(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*work)();
        return 0;
      });
  if (!window) return std::unexpected(window.error());
  return std::unique_ptr<MainThreadQueue>(new MainThreadQueue(std::move(*window)));
}

bool MainThreadQueue::post(std::function<void()> work) {
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  // If posting fails, owned still frees the function; it is released only once the message is
  // queued.
  if (!PostMessageW(window_->hwnd(), kRunPosted, 0, reinterpret_cast<LPARAM>(owned.get())))
    return false;
  owned.release();  // the message owns it until it is run
  return true;
}

}  // namespace win32_backend
