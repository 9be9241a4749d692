#pragma once
// The in-memory platform: every facility records what it was asked and answers what the test
// scripted. Fakes that the watcher or a paste thread reach are safe to use from other threads.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/backend.h"
#include "platform/clipboard.h"
#include "platform/keyboard.h"
#include "platform/launch_at_login.h"
#include "platform/paths.h"
#include "platform/shortcut.h"
#include "platform/tray.h"
#include "platform/window.h"

namespace fakes {

// Window "main". Queries answer what the test set; requests are appended to `calls` as short
// texts ("move 550,208", "center", "unminimize", "show", "hide", "focus") and also change the
// visible and focused answers as a real window would.
class FakeWindow : public platform::Window {
 public:
  std::string_view label() const override { return "main"; }

  std::expected<platform::CursorPosition, std::string> cursor_position() override { return cursor; }
  std::expected<std::optional<platform::Monitor>, std::string> monitor_from_point(
      double x, double y) override;
  std::expected<platform::PhysicalSize, std::string> outer_size() override { return size; }
  std::expected<bool, std::string> is_visible() override { return visible; }
  std::expected<bool, std::string> is_focused() override { return focused; }

  void set_position(platform::PhysicalPosition position) override;
  void center() override { calls.push_back("center"); }
  void unminimize() override { calls.push_back("unminimize"); }
  void show() override;
  void hide() override;
  void set_focus() override;

  std::expected<platform::CursorPosition, std::string> cursor = platform::CursorPosition{100, 100};
  // The monitor that every point is on; nothing means the point is on no monitor.
  std::expected<std::optional<platform::Monitor>, std::string> monitor =
      std::optional<platform::Monitor>{};
  std::expected<platform::PhysicalSize, std::string> size = platform::PhysicalSize{820, 520};
  // The size that a move gives the window, as on a monitor of another scale.
  std::optional<platform::PhysicalSize> size_after_move;
  std::expected<bool, std::string> visible = false;
  std::expected<bool, std::string> focused = false;

  std::vector<std::string> calls;
  std::vector<std::pair<double, double>> monitor_queries;
};

// The system clipboard. Reads answer the scripted outcomes; writes replace the content (text
// or image), bump the sequence number and then run `after_write`, which a test uses to put a
// watcher poll between the write and the rest of the command.
class FakeClipboard : public platform::Clipboard {
 public:
  std::uint32_t sequence_number() override;
  // Returns at once with `reports_changes`; records what it was asked to wait for.
  bool wait_for_change(std::uint32_t seen) override;
  bool reports_changes = false;
  platform::ClipboardRead<std::string> read_text(std::size_t max_bytes) override;
  platform::ClipboardRead<platform::ClipboardImageData> read_image() override;
  std::expected<void, platform::WriteFailure> write_text(std::string_view utf8) override;
  std::expected<void, std::string> write_image(const image::RgbaImage& image) override;

  // What another program copied: the content changes and the sequence number moves on.
  void copy_text(std::string text);
  void copy_image(platform::ClipboardImageData data);
  // Replaces the read outcomes without moving the sequence number.
  void set_text(platform::ClipboardRead<std::string> text);
  void set_image(platform::ClipboardRead<platform::ClipboardImageData> image);
  void bump_sequence();

  // Scripted write failures; none by default.
  std::optional<platform::WriteFailure> text_write_failure;
  std::optional<std::string> image_write_failure;
  std::function<void()> after_write;

  struct Written {
    std::optional<std::string> text;
    std::optional<image::RgbaImage> image;
  };
  // Every successful write, oldest first; forgotten by clear_writes.
  std::vector<Written> writes() const;
  void clear_writes();
  int read_count() const;
  // The `seen` of every wait_for_change, oldest first.
  std::vector<std::uint32_t> waits() const;

 private:
  mutable std::mutex mutex_;
  std::uint32_t sequence_ = 1;
  platform::ClipboardRead<std::string> text_ = platform::ReadFailure::NotAvailable;
  platform::ClipboardRead<platform::ClipboardImageData> image_ =
      platform::ReadFailure::NotAvailable;
  std::vector<Written> writes_;
  int reads_ = 0;
  std::vector<std::uint32_t> waits_;
};

// Keystrokes of every simulator made, as "press modifier", "click key", "release modifier", and
// "discard" when a simulator is destroyed.
class KeyLog {
 public:
  void add(std::string entry);
  std::vector<std::string> entries() const;
  // Waits until `count` simulators were discarded; false when that did not happen in `limit`.
  bool wait_for_discards(int count, std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
  int discards_ = 0;
};

class FakeKeyboard : public platform::KeyboardSimulator {
 public:
  using Rule = std::function<std::optional<std::string>(platform::PasteKey, platform::Direction)>;
  FakeKeyboard(std::shared_ptr<KeyLog> log, Rule reject)
      : log_(std::move(log)), reject_(std::move(reject)) {}
  ~FakeKeyboard() override;
  std::expected<void, std::string> send(platform::PasteKey key,
                                        platform::Direction direction) override;

 private:
  std::shared_ptr<KeyLog> log_;
  Rule reject_;
};

std::string describe_key(platform::PasteKey key, platform::Direction direction);

class FakeLaunchAtLogin : public platform::LaunchAtLogin {
 public:
  std::expected<bool, std::string> is_enabled() override;
  std::expected<void, std::string> enable() override;
  std::expected<void, std::string> disable() override;

  bool entry = false;
  std::optional<std::string> check_failure;
  std::optional<std::string> enable_failure;
  std::optional<std::string> disable_failure;
  std::vector<std::string> calls;  // "enable", "disable"
};

class FakeShortcuts : public platform::GlobalShortcuts {
 public:
  std::expected<void, std::string> register_shortcut(const platform::Shortcut& shortcut) override;
  std::optional<std::string> failure;
  std::vector<platform::Shortcut> registered;
};

struct FakeMenuItem : platform::MenuItem {
  std::string kind;  // "item", "check", "separator"
  std::string id;
  std::string text;
  bool enabled = false;
};

class FakeCheckItem : public platform::CheckMenuItem {
 public:
  std::expected<void, std::string> set_checked(bool value) override;
  std::string id;
  std::string text;
  bool enabled = false;
  bool checked = false;
  std::optional<std::string> failure;
  std::vector<bool> marks;  // every set_checked call, also failed ones
};

struct FakeMenu : platform::Menu {
  std::vector<std::shared_ptr<platform::MenuItem>> items;
};

class FakeTray : public platform::Tray {
 public:
  std::expected<std::shared_ptr<platform::MenuItem>, std::string> create_item(
      std::string id, std::string text, bool enabled) override;
  std::expected<std::shared_ptr<platform::CheckMenuItem>, std::string> create_check_item(
      std::string id, std::string text, bool enabled, bool checked) override;
  std::expected<std::shared_ptr<platform::MenuItem>, std::string> create_separator() override;
  std::expected<std::shared_ptr<platform::Menu>, std::string> create_menu(
      std::vector<std::shared_ptr<platform::MenuItem>> items) override;
  std::expected<void, std::string> build_icon(platform::TrayIconDesc desc) override;

  // Fails the operation with this name ("item", "check", "separator", "menu", "icon").
  std::optional<std::string> fail_step;
  std::vector<std::string> steps;
  std::optional<platform::TrayIconDesc> icon;

 private:
  std::optional<std::string> failure(const std::string& step);
};

class FakePaths : public platform::Paths {
 public:
  std::expected<std::filesystem::path, std::string> executable_path() override {
    return executable;
  }
  std::expected<std::filesystem::path, std::string> app_data_dir(std::string_view) override {
    return data_dir;
  }
  std::expected<std::filesystem::path, std::string> executable =
      std::filesystem::path("/opt/vellorin/vellorin");
  std::expected<std::filesystem::path, std::string> data_dir =
      std::filesystem::path("/tmp/vellorin-data");
};

struct EmittedEvent {
  std::string name;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

class FakeBackend : public host::Backend {
 public:
  FakeBackend();

  platform::Window* find_window(std::string_view label) override;
  void emit(std::string_view event, std::string payload_json) override;
  void request_exit(int code) override;
  platform::Clipboard& clipboard() override { return clipboard_; }
  std::expected<std::unique_ptr<platform::KeyboardSimulator>, std::string> create_keyboard()
      override;
  platform::LaunchAtLogin& launch_at_login() override { return login; }
  platform::GlobalShortcuts& global_shortcuts() override { return shortcuts; }
  platform::Tray& tray() override { return tray_; }
  platform::Paths& paths() override { return paths_; }
  std::optional<image::RgbaImage> default_window_icon() override { return window_icon; }

  std::vector<EmittedEvent> events() const;
  void clear_events();
  // The emitted events with that name.
  int count(std::string_view name) const;

  FakeWindow window;
  bool has_main_window = true;
  FakeClipboard clipboard_;
  std::shared_ptr<KeyLog> keys = std::make_shared<KeyLog>();
  std::optional<std::string> keyboard_failure;
  FakeKeyboard::Rule reject_key;
  FakeLaunchAtLogin login;
  FakeShortcuts shortcuts;
  FakeTray tray_;
  FakePaths paths_;
  std::optional<image::RgbaImage> window_icon;
  std::vector<int> exit_requests;

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
};

}  // namespace fakes
