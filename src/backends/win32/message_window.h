#pragma once
// A window of the layer's own whose messages go to a function: the hidden windows of the
// facilities, the tray's and window "main". Created and used on the main thread.

#include <windows.h>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace win32_backend {

class MessageWindow {
 public:
  // Answers a message, or nothing for the default handling.
  using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;
  struct Options {
    const wchar_t* class_name = nullptr;
    const wchar_t* title = L"";
    DWORD ex_style = 0;
    DWORD style = 0;
    HWND parent = nullptr;  // HWND_MESSAGE for a window that only receives messages
    RECT bounds{};
    HICON icon = nullptr;
  };

  static std::expected<std::unique_ptr<MessageWindow>, std::string> create(const Options& options,
                                                                           Handler handler);
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ~MessageWindow();

  HWND hwnd() const { return hwnd_; }

 private:
  explicit MessageWindow(Handler handler) : handler_(std::move(handler)) {}
  static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

  Handler handler_;
  HWND hwnd_ = nullptr;
  std::wstring class_name_;
};

// Runs functions on the thread that made it, in the order posted; `post` may be called from any
// thread and gives false when the message cannot be queued.
class MainThreadQueue {
 public:
  static std::expected<std::unique_ptr<MainThreadQueue>, std::string> create();
  bool post(std::function<void()> work);

 private:
  explicit MainThreadQueue(std::unique_ptr<MessageWindow> window) : window_(std::move(window)) {}
  std::unique_ptr<MessageWindow> window_;
};

}  // namespace win32_backend
