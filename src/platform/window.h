#pragma once
// The program's window as the window control needs it. Every call is made on the main thread.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct Rect {
  PhysicalPosition position;
  PhysicalSize size;
};
struct Monitor {
  std::optional<std::string> name;
  PhysicalSize size;
  PhysicalPosition position;
  Rect work_area;
  double scale_factor = 1.0;
};
struct CursorPosition {
  double x = 0;
  double y = 0;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string_view label() const = 0;

  virtual std::expected<CursorPosition, std::string> cursor_position() = 0;
  // The monitor containing the point; nothing when the point is on no monitor.
  virtual std::expected<std::optional<Monitor>, std::string> monitor_from_point(double x,
                                                                                double y) = 0;
  virtual std::expected<PhysicalSize, std::string> outer_size() = 0;
  virtual std::expected<bool, std::string> is_visible() = 0;
  virtual std::expected<bool, std::string> is_focused() = 0;

  // Requests; their results are of no interest to the program.
  virtual void set_position(PhysicalPosition position) = 0;
  virtual void center() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void set_focus() = 0;
  // Turns the web view's own browser accelerator keys off where it has any; nothing elsewhere.
  virtual void disable_browser_accelerator_keys() {}
};

// A window's own event.
struct WindowEvent {
  enum class Kind { CloseRequested, FocusChanged, Other };
  Kind kind = Kind::Other;
  bool focused = false;                 // FocusChanged: the new state
  std::function<void()> prevent_close;  // CloseRequested: cancels the close
};

}  // namespace platform
