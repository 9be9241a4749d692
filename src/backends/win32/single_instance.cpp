// One instance per user: a named mutex, and a hidden window that a second start finds by class
// and title and hands its command line to with WM_COPYDATA.

#include <windows.h>

#include "backends/win32/facilities.h"
#include "backends/win32/message_window.h"
#include "os/win32/handles.h"
#include "os/win32/system_error.h"

namespace win32_backend {
namespace {

constexpr DWORD kHandOverTimeoutMs = 10'000;

class Guard final : public SingleInstanceGuard {
 public:
  Guard(os::win32::UniqueHandle mutex, std::unique_ptr<MessageWindow> window)
      : mutex_(std::move(mutex)), window_(std::move(window)) {}
  ~Guard() override {
    window_.reset();
    ReleaseMutex(mutex_.get());  // fails harmlessly when this process never owned it
  }

 private:
  os::win32::UniqueHandle mutex_;
  std::unique_ptr<MessageWindow> window_;
};

void hand_over(HWND running, const std::string& working_dir, const std::vector<std::string>& args) {
  DWORD process = 0;
  GetWindowThreadProcessId(running, &process);
  // Lets the running instance bring its window to the front.
  AllowSetForegroundWindow(process);
  std::string data = host::encode_handover(working_dir, args);
  COPYDATASTRUCT copy{};
  copy.dwData = host::kHandoverCopyDataId;
  copy.cbData = static_cast<DWORD>(data.size());
  copy.lpData = data.data();
  DWORD_PTR ignored = 0;
  // Whether it arrived or not, this start is done.
  SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_NORMAL,
                      kHandOverTimeoutMs, &ignored);
}

}  // namespace

std::expected<SingleInstance, std::string> acquire_single_instance(
    std::string_view identifier, const std::string& working_dir,
    const std::vector<std::string>& args, PostToMain post,
    std::function<void(host::HandoverMessage)> on_second_start) {
  const std::wstring id = os::win32::wide(identifier);
  const std::wstring mutex_name = id + L"-sim";
  const std::wstring class_name = id + L"-sic";
  const std::wstring title = id + L"-siw";

  os::win32::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, mutex_name.c_str()));
  if (!mutex)
    return std::unexpected("cannot create the single-instance mutex: " +
                           os::win32::last_error_text());
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    if (HWND running = FindWindowW(class_name.c_str(), title.c_str())) {
      hand_over(running, working_dir, args);
      return SecondInstance{};
    }
    // The other instance has no window yet (it is still starting): go on as if it did not run.
  }

  auto window = MessageWindow::create(
      {.class_name = class_name.c_str(),
       .title = title.c_str(),
       .ex_style = WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
       .style = WS_POPUP | WS_VISIBLE},
      [post, on_second_start](HWND, UINT message, WPARAM, LPARAM lparam) -> std::optional<LRESULT> {
        if (message != WM_COPYDATA) return std::nullopt;
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (copy == nullptr || copy->dwData != host::kHandoverCopyDataId) return FALSE;
        const std::string_view data(static_cast<const char*>(copy->lpData),
                                    copy->lpData ? copy->cbData : 0);
        // Answered at once, so the other start can end; the handler runs from the loop.
        post([on_second_start, message = host::decode_handover(data)]() mutable {
          on_second_start(std::move(message));
        });
        return TRUE;
      });
  if (!window) return std::unexpected(window.error());
  return std::unique_ptr<SingleInstanceGuard>(
      std::make_unique<Guard>(std::move(mutex), std::move(*window)));
}

}  // namespace win32_backend
